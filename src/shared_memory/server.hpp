#pragma once
// The server side of a chunked channel (protocol versions 2 and 3).
//
// create() makes the channel's mapping (or opens the one left by an earlier server), writes the
// protocol version word and owns the mapping and the handler; dropping the server drops the
// handler and removes the mapping's name, so a client finds no channel until the next create.
//
// serve() runs one request at a time: it takes request chunks (acking each), hands the complete
// request to the handler, and writes the reply in chunks, each acked by the client before the
// next. Every wait lasts at most `timings.wait`; after one runs out the stop flag is tested.
// A chunk that lies outside its message, does not fit the payload area or announces a message
// over kMaxMessage bytes is logged at debug level and dropped with the message so far, without
// an ack. A reply chunk whose ack does not come in time is not sent again and the request is not
// run again: the server goes back to waiting for a request, with the reply signal cleared so
// the next client cannot take the stale chunk for its own. Stale ack signals are cleared
// before each reply chunk is written.
//
// serve() ends with an error when a lock cannot be taken (one left by a process that ended
// holding it counts), a region is too small, or an event cannot be set; the caller then drops
// the server and makes a fresh one (see channel_thread.hpp).

#include <atomic>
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

 private:
  SharedMemoryServer(platform::SharedMapping mapping, std::unique_ptr<RequestHandler> handler, ServerTimings timings)
      : mapping_(std::move(mapping)), handler_(std::move(handler)), timings_(timings) {}

  platform::SharedMapping mapping_;
  std::unique_ptr<RequestHandler> handler_;  // declared after the mapping: it goes first
  ServerTimings timings_;
  Message buffer_;  // the request being assembled, then the reply; reused across requests
};

}  // namespace tessel_shared_memory::v2
