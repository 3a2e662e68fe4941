#pragma once
// The server side of the legacy channel: one area holds either a request chunk or a reply chunk,
// as its direction word says; one lock guards it; the client sets event 0 for a request chunk
// and for the ack of a reply chunk, the server sets event 1 for the ack of a request chunk and
// for a reply chunk.
//
// What differs from the chunked channel (server.hpp): no version word at creation; every reply
// chunk carries version 1 and direction 2; an event 0 while the area shows anything but a
// request is logged at debug level ("Неожиданное направление во время ожидания запроса: " and
// the value) and the server keeps waiting; while it waits for the ack of a reply chunk, a new
// request chunk in the area is read and served; a missing ack keeps it waiting for the ack, a
// new request or the stop flag. Bad chunks are dropped as on the chunked channel.

#include <atomic>
#include <expected>
#include <memory>

#include "platform/shared_mapping.hpp"
#include "shared_memory/channel.hpp"

namespace tessel_shared_memory::v1 {

class SharedMemoryServer {
 public:
  // Creates (or opens) the mapping; Create with the helper's text alone on failure, and the
  // handler is destroyed.
  static std::expected<SharedMemoryServer, Error> create(std::unique_ptr<RequestHandler> handler,
                                                         LegacyConfig config = {}, ServerTimings timings = {});

  // As the chunked server's serve(): success once `stop` is seen set, an error on a transport
  // failure (Lock when the area is shorter than a LegacyArea or its lock cannot be taken).
  std::expected<void, Error> serve(const std::atomic<bool>& stop);

 private:
  SharedMemoryServer(platform::SharedMapping mapping, std::unique_ptr<RequestHandler> handler, ServerTimings timings)
      : mapping_(std::move(mapping)), handler_(std::move(handler)), timings_(timings) {}

  // The direction word, read under the lock.
  std::expected<std::uint32_t, Error> direction();

  platform::SharedMapping mapping_;
  std::unique_ptr<RequestHandler> handler_;  // declared after the mapping: it goes first
  ServerTimings timings_;
  Message buffer_;
};

}  // namespace tessel_shared_memory::v1
