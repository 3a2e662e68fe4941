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
// of `timings.idle_slice`). A chunk that lies outside its message, does not fit the payload area
// or announces a message over kMaxMessage bytes is logged at debug level and refused with the
// message so far. A reply chunk whose ack does not come is waited for until the client acks it,
// another client offers a request (the first one gave up) or the stop flag is set after the last
// chunk was written or after a whole wait: the reply is not sent again and the request is not run
// again, and when another request comes the reply signal is cleared so its client cannot take the
// stale chunk for its own. Stale ack signals are cleared before each reply chunk is written.
//
// The stop flag is tested each time the server goes back to wait for a request, so a stop ends
// serve() under back-to-back calls too: the request already offered when the stop is first seen
// is answered, and every later offer is refused at once through the state word (the client is
// told it did not run), so no client is left waiting for a request the server will never take.
//
// A request chunk is taken only as exchange_state.hpp tells: a chunk its client withdrew, or one
// whose client no longer waits for the take (the offer lock free or abandoned), is dropped with
// the message so far and never acked, so it never runs. Before it runs a complete request the
// server takes the reply lock: when a process died holding it, the request is refused unrun (its
// client hears so) and the server goes on with the lock made consistent. The handler runs on
// this thread while a long-lived worker of the server advances the progress word every
// `timings.progress`, so the client keeps waiting for a handler that takes longer than its
// first-reply wait; the worker is started with the first request, and a request whose worker
// cannot start is refused unrun. Dropping the server marks the channel closed and wakes a
// waiting client.
//
// serve() ends with an error when a lock cannot be taken (a request-area lock left by a process
// that ended holding it counts), a region is too small, or an event cannot be set; an exception
// of the handler passes through. The caller then drops the server and makes a fresh one (see
// channel_thread.hpp).

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "platform/shared_mapping.hpp"
#include "shared_memory/channel.hpp"

namespace tessel_shared_memory::v2 {

// Starts a thread that runs `body`.
using ThreadStart = std::function<std::thread(std::function<void()> body)>;

class SharedMemoryServer {
 public:
  // On failure the handler is destroyed and nothing stays open.
  // `start_thread` starts the progress worker (tests give one that fails, as a system that can
  // make no thread does: it throws std::system_error); empty: std::thread.
  static std::expected<SharedMemoryServer, Error> create(const ChannelConfig& channel,
                                                         std::unique_ptr<RequestHandler> handler,
                                                         ServerTimings timings = {}, ThreadStart start_thread = {});

  // Serves until `stop` is seen set (success) or a transport failure. Only reads `stop`.
  std::expected<void, Error> serve(const std::atomic<bool>& stop);

  SharedMemoryServer(SharedMemoryServer&&) noexcept = default;
  SharedMemoryServer& operator=(SharedMemoryServer&&) = delete;
  ~SharedMemoryServer();

 private:
  class ProgressWorker;
  struct WorkerEnd {
    void operator()(ProgressWorker* worker) const;
  };

  SharedMemoryServer(platform::SharedMapping mapping, std::unique_ptr<RequestHandler> handler, ServerTimings timings,
                     ThreadStart start_thread);

  // Whether the chunk offered as `offered` still has a client waiting for its take; an offer
  // whose client is gone is withdrawn here. Lock on a failure of the offer lock itself.
  std::expected<bool, Error> offer_awaited(std::uint32_t offered);
  // Whether the request taken as `ticket_` may run: the reply lock is not abandoned and the
  // progress worker runs. Otherwise the request is refused unrun and its client woken.
  std::expected<bool, Error> may_run();
  // Marks the taken request refused unrun and wakes its client.
  void refuse_taken(std::string_view why);
  void advance_progress();

  platform::SharedMapping mapping_;
  std::unique_ptr<RequestHandler> handler_;  // declared after the mapping: it goes first
  ServerTimings timings_;
  ThreadStart start_thread_;
  std::unique_ptr<ProgressWorker, WorkerEnd> worker_;  // made with the first request; ends before the mapping
  Message buffer_;  // the request being assembled, then the reply; reused across requests
  std::uint32_t ticket_ = 0;  // the ticket of the request in buffer_
};

}  // namespace tessel_shared_memory::v2
