#pragma once
// The client side of a chunked channel: the add-in opens the channel for each call, makes one
// exchange and drops the client.
//
// An exchange holds the channel's client lock from its first chunk to its last reply chunk, so
// clients in different processes take turns; a lock left by a client that ended mid-exchange is
// taken over. Before it sends, the client clears the reply and request-ack signals, so nothing
// left from an earlier client that gave up counts for this one. Request chunks wait
// `timings.chunk` for their ack, the first reply chunk `timings.first_reply`, each later one
// `timings.chunk`. A reply chunk is checked before anything is copied or allocated: one outside
// its message, longer than the payload area or of a message over kMaxMessage bytes fails the
// exchange with Other "Ошибка формата входящего сообщения.".

#include <cstddef>
#include <expected>
#include <functional>
#include <string_view>

#include "platform/shared_mapping.hpp"
#include "shared_memory/channel.hpp"

namespace tessel_shared_memory::v2 {

class SharedMemoryClient {
 public:
  // Opens (never creates) the channel "ormix_tessel_ext_shared_mem_v3"; Open on failure.
  static std::expected<SharedMemoryClient, Error> open(ClientTimings timings = {});
  // Opens the channel `name` (tests reach the version 2 channel this way).
  static std::expected<SharedMemoryClient, Error> open(std::string_view name, ClientTimings timings = {});

  // One request and its reply. An empty request sends nothing, so the wait for the first reply
  // chunk runs out. A request over kMaxMessage bytes is refused with Other before anything is sent.
  std::expected<Message, Error> exchange(std::string_view request);

  // Called after each request chunk is acked, with the number of chunks acked so far (test
  // peers stop there to play a client that dies mid-request).
  std::function<void(std::size_t)> on_request_chunk_acked;

 private:
  SharedMemoryClient(platform::SharedMapping mapping, ClientTimings timings)
      : mapping_(std::move(mapping)), timings_(timings) {}

  std::expected<Message, Error> receive();

  platform::SharedMapping mapping_;
  ClientTimings timings_;
};

}  // namespace tessel_shared_memory::v2
