#include "shared_memory/server.hpp"

#include <algorithm>

#include "shared_memory/mapping_steps.hpp"
#include "util/log.hpp"

namespace tessel_shared_memory::v2 {
namespace detail_server {

constexpr std::string_view kTarget = "tessel_shared_memory::v2";

enum class State { WaitRequest, ReadRequest, SendAck, WriteResponse, SendResponse, WaitAck };

void store_version(std::span<std::uint8_t> region, std::uint32_t version) {
  for (int i = 0; i < 4; ++i) region[i] = static_cast<std::uint8_t>(version >> (8 * i));
}

}  // namespace detail_server

using namespace detail_server;

std::expected<SharedMemoryServer, Error> SharedMemoryServer::create(const ChannelConfig& channel,
                                                                    std::unique_ptr<RequestHandler> handler,
                                                                    ServerTimings timings) {
  auto mapping = steps::create_or_open([&] { return channel_config(channel.name); }, kTarget);
  if (!mapping) return std::unexpected(mapping.error());
  {
    auto guard = steps::lock_region(*mapping, kVersionLock, kVersionLength);
    if (!guard) return std::unexpected(guard.error());
    store_version(guard->bytes(), channel.version);
  }
  return SharedMemoryServer(std::move(*mapping), std::move(handler), timings);
}

std::expected<void, Error> SharedMemoryServer::serve(const std::atomic<bool>& stop) {
  auto& log = util::log::get(kTarget);
  State state = State::WaitRequest;
  bool request_complete = false;
  bool last_sent = false;
  std::size_t position = 0;
  buffer_.clear();

  for (;;) {
    switch (state) {
      case State::WaitRequest:
        if (mapping_.wait(kRequestWritten, timings_.idle_wait())) {
          state = State::ReadRequest;
        } else if (stop.load()) {
          log.trace("SharedMemoryServer::serve() shutdown");
          return {};
        }
        break;

      case State::ReadRequest: {
        log.trace("read request");
        auto guard = steps::lock_region(mapping_, kRequestLock, kChunkAreaSize);
        if (!guard) return std::unexpected(guard.error());
        const ChunkArea area(guard->bytes());
        auto received = receive_chunk(area.header(), area.payload(), buffer_);
        if (!received) {
          log.debug("{}", received.error());
          buffer_.clear();
          request_complete = false;
          state = State::WaitRequest;
          break;
        }
        if (*received) request_complete = true;
        state = State::SendAck;
        break;
      }

      case State::SendAck:
        log.trace("send ack");
        if (auto sent = steps::signal(mapping_, kRequestTaken); !sent) return std::unexpected(sent.error());
        state = request_complete ? State::WriteResponse : State::WaitRequest;
        break;

      case State::WriteResponse: {
        if (request_complete) {
          log.trace("create response");
          buffer_ = handler_->handle(std::move(buffer_));
          request_complete = false;
          position = 0;
          log.trace("response created");
        }
        log.trace("write response");
        if (auto holds = steps::region_holds(mapping_, kReplyLock, kChunkAreaSize); !holds)
          return std::unexpected(holds.error());
        // An ack left over from an earlier client must not count for this chunk.
        mapping_.reset(kReplyTaken);
        auto guard = steps::lock(mapping_, kReplyLock);
        if (!guard) return std::unexpected(guard.error());
        const ChunkHeader chunk = next_chunk(buffer_.size(), position);
        ChunkArea(guard->bytes()).write(chunk, std::string_view(buffer_).substr(position, chunk.length));
        last_sent = chunk.last == 1;
        position += chunk.length;
        state = State::SendResponse;
        break;
      }

      case State::SendResponse:
        log.trace("send response");
        if (auto sent = steps::signal(mapping_, kReplyWritten); !sent) return std::unexpected(sent.error());
        state = State::WaitAck;
        break;

      case State::WaitAck:
        log.trace("wait for ack");
        if (mapping_.wait(kReplyTaken, timings_.wait)) {
          if (last_sent) {
            buffer_.clear();
            state = State::WaitRequest;
          } else {
            state = State::WriteResponse;
          }
        } else if (stop.load()) {
          return {};
        } else {
          // The client gave up: its reply is not sent again, and the chunk it left untaken must
          // not be read by the next client as the answer to its own request.
          mapping_.reset(kReplyWritten);
          buffer_.clear();
          state = State::WaitRequest;
        }
        break;
    }
  }
}

}  // namespace tessel_shared_memory::v2
