/*
 * Builds the shared-mapping configurations of the two channel generations. The chunked (v2) layout
 * has a version region, a request region, a reply region and two zero-length locks, plus
 * kEventCount events. The legacy (v1) layout puts the whole user area under one lock, also with
 * kEventCount events. Every failure reported by the platform helper becomes a Create error that
 * keeps the helper's message, and handler_from wraps a plain callable as a RequestHandler.
 */
#include "shared_memory/channel.hpp"


namespace tessel_shared_memory {
namespace detail_channel {

// Adapts a callable to RequestHandler: each request is moved into the callable and its return
// value is the reply.
class FunctionHandler final : public RequestHandler {
 public:
  explicit FunctionHandler(std::function<Message(Message)> handle) : handle_(std::move(handle)) {}
  Message handle(Message request) override { return handle_(std::move(request)); }

 private:
  std::function<Message(Message)> handle_;
};

// Keeps only the helper's message text; the kind is always Create, whichever helper step failed.
Error create_error(const platform::MappingError& error) { return {Error::Kind::Create, error.message}; }

}  // namespace detail_channel

using namespace detail_channel;

std::unique_ptr<RequestHandler> handler_from(std::function<Message(Message)> handle) {
  return std::make_unique<FunctionHandler>(std::move(handle));
}

namespace v2 {

std::expected<platform::MappingConfig, Error> channel_config(std::string_view name, std::uint32_t user_size,
                                                             std::uint32_t version_length, std::uint32_t chunk_length) {
  auto config = platform::MappingConfig::make(name, user_size);
  if (!config) return std::unexpected(create_error(config.error()));
  // The sum is taken in 64 bits so that two 32-bit lengths cannot wrap. With the channel's own
  // sizes it is 4 + 1'048'592 = 1'048'596.
  const std::uint64_t reply_at = std::uint64_t{version_length} + chunk_length;
  if (reply_at > UINT32_MAX)
    return std::unexpected(Error{Error::Kind::Create, "regions beyond a 32-bit offset"});
  // The order of add_lock calls fixes each region's position in locks(): version, request, reply,
  // then two empty regions that guard no bytes and serve only as locks.
  for (const auto& [offset, length] : {std::pair<std::uint32_t, std::uint32_t>{0, version_length},
                                       {version_length, chunk_length},
                                       {static_cast<std::uint32_t>(reply_at), chunk_length},
                                       {0, 0},
                                       {0, 0}}) {
    if (auto added = config->add_lock(offset, length); !added) return std::unexpected(create_error(added.error()));
  }
  // Each add_event call can fail on its own, so the first failure ends the build and no partial
  // config is returned.
  for (std::uint32_t i = 0; i < kEventCount; ++i)
    if (auto added = config->add_event(); !added) return std::unexpected(create_error(added.error()));
  return std::move(*config);
}

std::expected<platform::MappingConfig, Error> channel_config(std::string_view name) {
  return channel_config(name, kUserAreaSize, kVersionLength, kChunkAreaSize);
}

}  // namespace v2

namespace v1 {

// Unlike v2, there is no offset arithmetic to overflow: a single lock spans bytes 0 to user_size.
std::expected<platform::MappingConfig, Error> channel_config(std::uint32_t user_size, std::string_view name) {
  auto config = platform::MappingConfig::make(name, user_size);
  if (!config) return std::unexpected(create_error(config.error()));
  if (auto added = config->add_lock(0, user_size); !added) return std::unexpected(create_error(added.error()));
  for (std::uint32_t i = 0; i < kEventCount; ++i)
    if (auto added = config->add_event(); !added) return std::unexpected(create_error(added.error()));
  return std::move(*config);
}

}  // namespace v1

}  // namespace tessel_shared_memory
