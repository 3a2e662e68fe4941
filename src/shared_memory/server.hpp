#pragma once
// The server side of a chunked channel (protocol versions 2 and 3).
//
// create() makes the channel's mapping (or opens the one left by an earlier server), writes the
// protocol version word and owns the mapping and the handler; dropping the server drops the
// handler and removes the mapping's name, so a client finds no channel until the next create.
//
// serve() runs one request at a time: it takes request chunks (acking each), hands the complete
// request to the handler, and writes the reply in chunks, each acked by the client before the
// next. Every wait lasts at most `timings.wait` (an idle server's, and one for an ack, in slices
// of `timings.idle_slice`); after one runs out the stop flag is tested. A chunk that lies outside
// its message, does not fit the payload area or announces a message over kMaxMessage bytes is
// logged at debug level and dropped with the message so far, without an ack. A reply chunk whose
// ack does not come is waited for until the client acks it, another client offers a request
// (the first one gave up) or the stop flag is set after the last chunk was written or after a
// whole wait: the reply is not sent again and the request is not run again, and when another
// request comes the reply signal is cleared so its client cannot take the stale chunk for its
// own. Stale ack signals are cleared before each reply chunk is written.
//
// A stop seen while idle closes the channel through its state word: a request offered before
// that is still served, a later offer fails at once, so no client is left waiting for a request
// the server will never take.
//
// A request chunk is taken only as exchange_state.hpp tells: a chunk its client withdrew is
// dropped with the message so far and never acked, so a request its client stopped waiting for
// before it was taken never runs. The handler runs on a thread of its own while this thread
// advances the progress word every `timings.progress`, so the client keeps waiting for a handler
// that takes longer than its first-reply wait. Dropping the server marks the channel closed and
// wakes a waiting client.
//
// serve() ends with an error when a lock cannot be taken (one left by a process that ended
// holding it counts), a region is too small, or an event cannot be set; the caller then drops
// the server and makes a fresh one (see channel_thread.hpp).

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>

#include "platform/shared_mapping.hpp"
#include "shared_memory/channel.hpp"

namespace tessel_shared_memory::v2 {

class SharedMemoryServer {
 public:
  // On failure the handler is destroyed and nothing stays open.
  static std::expected<SharedMemoryServer, Error> create(const ChannelConfig& channel,
                                                         std::unique_ptr<RequestHandler> handler,
                                                         ServerTimings timings = {});

  // Serves until `stop` is seen set after a wait that ran out (success) or a transport failure.
  // Only reads `stop`.
  std::expected<void, Error> serve(const std::atomic<bool>& stop);

  SharedMemoryServer(SharedMemoryServer&&) noexcept = default;
  SharedMemoryServer& operator=(SharedMemoryServer&&) = delete;
  ~SharedMemoryServer();

 private:
  SharedMemoryServer(platform::SharedMapping mapping, std::unique_ptr<RequestHandler> handler, ServerTimings timings)
      : mapping_(std::move(mapping)), handler_(std::move(handler)), timings_(timings) {}

  // The handler's reply to `request`, the progress word advancing while it runs.
  Message handle(Message request);
  void advance_progress();

  platform::SharedMapping mapping_;
  std::unique_ptr<RequestHandler> handler_;  // declared after the mapping: it goes first
  ServerTimings timings_;
  Message buffer_;  // the request being assembled, then the reply; reused across requests
  std::uint32_t ticket_ = 0;  // the ticket of the request in buffer_
};

}  // namespace tessel_shared_memory::v2
