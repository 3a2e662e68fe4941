/*
 * Serves the legacy channel with a single-threaded state machine over one area and one lock.
 * Request chunks are read under the lock and appended to buffer_, and every chunk is acked on
 * kServerWrote. Once the last chunk arrives, the handler replaces buffer_ with its reply. The
 * reply is then written one chunk at a time, each chunk signalled and then acked by the client on
 * kClientWrote before the next is written. The stop flag is read only when a wait times out.
 */
#include "shared_memory/legacy_server.hpp"

#include "shared_memory/mapping_steps.hpp"
#include "util/log.hpp"

namespace tessel_shared_memory::v1 {
namespace detail_legacy_server {

constexpr std::string_view kLegacyTarget = "tessel_shared_memory::v1";
constexpr std::uint32_t kLegacyVersion = 1;

// The usual path is WaitRequest, ReadRequest, SendAck, back to WaitRequest until the last chunk,
// then WriteResponse, SendResponse, WaitAck, looping to WriteResponse until the last reply chunk.
enum class LegacyState { WaitRequest, ReadRequest, SendAck, WriteResponse, SendResponse, WaitAck };

void log_unexpected_direction(spdlog::logger& log, std::uint32_t direction) {
  log.debug("Неожиданное направление во время ожидания запроса: {}", direction);
}

}  // namespace detail_legacy_server

using namespace detail_legacy_server;

std::expected<SharedMemoryServer, Error> SharedMemoryServer::create(std::unique_ptr<RequestHandler> handler,
                                                                    LegacyConfig config, ServerTimings timings) {
  // On failure the helper's error is returned as is, and the handler is destroyed with this frame.
  auto mapping = steps::create_or_open([&] { return channel_config(config.user_size, config.name); }, kLegacyTarget,
                                       steps::CreateFailure::Plain);
  if (!mapping) return std::unexpected(mapping.error());
  return SharedMemoryServer(std::move(*mapping), std::move(handler), timings);
}

std::expected<std::uint32_t, Error> SharedMemoryServer::direction() {
  // lock_region gives Lock when the area is shorter than kLegacyAreaSize or the lock cannot be
  // taken.
  auto guard = steps::lock_region(mapping_, kAreaLock, kLegacyAreaSize);
  if (!guard) return std::unexpected(guard.error());
  return LegacyArea(guard->bytes()).direction();
}

std::expected<void, Error> SharedMemoryServer::serve(const std::atomic<bool>& stop) {
  auto& log = util::log::get(kLegacyTarget);
  LegacyState state = LegacyState::WaitRequest;
  bool request_complete = false;
  bool last_sent = false;
  std::size_t position = 0;
  // Clearing buffer_ drops any partial message left by an earlier serve() on this server.
  buffer_.clear();

  for (;;) {
    switch (state) {
      case LegacyState::WaitRequest: {
        if (!mapping_.wait(kClientWrote, timings_.idle_wait())) {
          // Stop is checked only after a timeout, so a steady stream of events delays the
          // shutdown.
          if (stop.load()) {
            log.trace("SharedMemoryServer::serve() shutdown");
            return {};
          }
          break;
        }
        auto seen = direction();
        if (!seen) return std::unexpected(seen.error());
        if (*seen == kDirectionClientToServer) state = LegacyState::ReadRequest;
        else log_unexpected_direction(log, *seen);
        break;
      }

      case LegacyState::ReadRequest: {
        log.trace("read request");
        auto guard = steps::lock_region(mapping_, kAreaLock, kLegacyAreaSize);
        if (!guard) return std::unexpected(guard.error());
        const LegacyArea area(guard->bytes());
        // The direction is checked again under the lock because it may have changed since the
        // unlocked direction() read.
        if (const auto seen = area.direction(); seen != kDirectionClientToServer) {
          log_unexpected_direction(log, seen);
          state = LegacyState::WaitRequest;
          break;
        }
        auto received = receive_chunk(area.header(), area.payload(), buffer_);
        // A bad chunk discards the whole partial request without an ack, and the server waits for
        // a fresh one.
        if (!received) {
          log.debug("{}", received.error());
          buffer_.clear();
          request_complete = false;
          state = LegacyState::WaitRequest;
          break;
        }
        if (*received) request_complete = true;
        state = LegacyState::SendAck;
        break;
      }

      case LegacyState::SendAck:
        log.trace("send ack");
        if (auto sent = steps::signal(mapping_, kServerWrote); !sent) return std::unexpected(sent.error());
        // Every request chunk gets an ack, but the handler runs only after the last one.
        state = request_complete ? LegacyState::WriteResponse : LegacyState::WaitRequest;
        break;

      case LegacyState::WriteResponse: {
        // This is true only on the first entry after a request; later reply chunks arrive from
        // WaitAck, so the handler runs once per request.
        if (request_complete) {
          log.trace("create response");
          buffer_ = handler_->handle(std::move(buffer_));
          request_complete = false;
          position = 0;
          log.trace("response created");
        }
        log.trace("write response");
        auto guard = steps::lock_region(mapping_, kAreaLock, kLegacyAreaSize);
        if (!guard) return std::unexpected(guard.error());
        const ChunkHeader chunk = next_chunk(buffer_.size(), position);
        LegacyArea(guard->bytes())
            .write(kLegacyVersion, kDirectionServerToClient, chunk, std::string_view(buffer_).substr(position, chunk.length));
        // Position advances by each chunk's length, and last_sent tells WaitAck whether the reply
        // is done.
        last_sent = chunk.last == 1;
        position += chunk.length;
        state = LegacyState::SendResponse;
        break;
      }

      case LegacyState::SendResponse:
        log.trace("send response");
        if (auto sent = steps::signal(mapping_, kServerWrote); !sent) return std::unexpected(sent.error());
        state = LegacyState::WaitAck;
        log.trace("wait for ack");
        break;

      case LegacyState::WaitAck: {
        if (!mapping_.wait(kClientWrote, timings_.wait)) {
          // A timeout without stop loops back to this state, so an unacked chunk is never resent.
          if (stop.load()) return {};
          break;  // keeps waiting for the ack or a new request
        }
        auto seen = direction();
        if (!seen) return std::unexpected(seen.error());
        if (*seen == kDirectionClientToServer) {
          // A new request replaces the reply still being sent.
          buffer_.clear();
          state = LegacyState::ReadRequest;
        } else if (last_sent) {
          buffer_.clear();
          state = LegacyState::WaitRequest;
        } else {
          state = LegacyState::WriteResponse;
        }
        break;
      }
    }
  }
}

}  // namespace tessel_shared_memory::v1
