#include "shared_memory/client.hpp"

#include "shared_memory/mapping_steps.hpp"
#include "util/log.hpp"

namespace tessel_shared_memory::v2 {
namespace detail_client {

constexpr std::string_view kClientTarget = "tessel_shared_memory::v2";

}  // namespace detail_client

using namespace detail_client;

std::expected<SharedMemoryClient, Error> SharedMemoryClient::open(ClientTimings timings) {
  return open(kChannelV3.name, timings);
}

std::expected<SharedMemoryClient, Error> SharedMemoryClient::open(std::string_view name, ClientTimings timings) {
  auto config = channel_config(name);
  if (!config) return std::unexpected(Error{Error::Kind::Open, config.error().text});
  auto mapping = platform::SharedMapping::open(*config);
  if (!mapping) return std::unexpected(Error{Error::Kind::Open, mapping.error().message});
  return SharedMemoryClient(std::move(*mapping), timings);
}

std::expected<Message, Error> SharedMemoryClient::exchange(std::string_view request) {
  if (request.size() > kMaxMessage)
    return std::unexpected(Error{Error::Kind::Other, "a message of " + std::to_string(request.size()) +
                                                         " bytes exceeds the limit of " +
                                                         std::to_string(kMaxMessage) + " bytes"});
  auto client_lock = steps::lock_taking_over(mapping_, kClientLock, kClientTarget);
  if (!client_lock) return std::unexpected(client_lock.error());
  mapping_.reset(kReplyWritten);
  mapping_.reset(kRequestTaken);

  std::size_t chunks = 0;
  for (std::size_t position = 0; position < request.size();) {
    if (auto holds = steps::region_holds(mapping_, kRequestLock, kChunkAreaSize); !holds)
      return std::unexpected(holds.error());
    const ChunkHeader chunk = next_chunk(request.size(), position);
    {
      auto guard = steps::lock(mapping_, kRequestLock);
      if (!guard) return std::unexpected(guard.error());
      ChunkArea(guard->bytes()).write(chunk, request.substr(position, chunk.length));
    }
    if (auto sent = steps::signal(mapping_, kRequestWritten); !sent) return std::unexpected(sent.error());
    if (auto acked = steps::await(mapping_, kRequestTaken, timings_.chunk); !acked)
      return std::unexpected(acked.error());
    position += chunk.length;
    if (on_request_chunk_acked) on_request_chunk_acked(++chunks);
  }
  if (auto first = steps::await(mapping_, kReplyWritten, timings_.first_reply); !first)
    return std::unexpected(first.error());
  return receive();
}

std::expected<Message, Error> SharedMemoryClient::receive() {
  Message reply;
  for (;;) {
    if (auto holds = steps::region_holds(mapping_, kReplyLock, kChunkAreaSize); !holds)
      return std::unexpected(holds.error());
    bool last = false;
    {
      auto guard = steps::lock(mapping_, kReplyLock);
      if (!guard) return std::unexpected(guard.error());
      ChunkArea area(guard->bytes());
      auto received = receive_chunk(area.header(), area.payload(), reply);
      if (!received) {
        util::log::get(kClientTarget).debug("{}", received.error());
        return std::unexpected(Error{Error::Kind::Other, "Ошибка формата входящего сообщения."});
      }
      area.mark_read();
      last = *received;
    }
    if (auto taken = steps::signal(mapping_, kReplyTaken); !taken) return std::unexpected(taken.error());
    if (last) return reply;
    if (auto next = steps::await(mapping_, kReplyWritten, timings_.chunk); !next) return std::unexpected(next.error());
  }
}

}  // namespace tessel_shared_memory::v2
