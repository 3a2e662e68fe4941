#pragma once
// What a channel is made of: its name and protocol version, the mapping configuration its
// transport builds, the request handler a server hands every complete request to, and the time
// limits of both sides (parameters so that tests run in milliseconds; the defaults are the
// channel's own).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/shared_mapping.hpp"
#include "shared_memory/chunk_format.hpp"
#include "shared_memory/error.hpp"

namespace tessel_shared_memory {

// Receives each complete request and gives the reply. It never fails at this level: protocol
// errors travel inside the reply. The server owns it and destroys it with itself.
class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  virtual Message handle(Message request) = 0;
};

// A handler that calls `handle` (tests, benchmarks, small adapters).
std::unique_ptr<RequestHandler> handler_from(std::function<Message(Message)> handle);

// How long each side waits. A server tests the stop flag after every wait that ran out.
struct ServerTimings {
  std::chrono::milliseconds wait{1000};  // every server wait
  // An idle server waits for a request in slices of at most this, so that a stop (a shut-down or
  // a failed start) ends its thread within a slice instead of a whole wait.
  std::chrono::milliseconds idle_slice{100};
  constexpr std::chrono::milliseconds idle_wait() const { return std::min(wait, idle_slice); }
  // While the handler runs, the server advances the channel's progress word at least this often
  // (its client gives up when the word stops for ClientTimings::stall).
  std::chrono::milliseconds progress{250};
};
struct ClientTimings {
  std::chrono::milliseconds first_reply{30000};  // the first reply chunk
  std::chrono::milliseconds chunk{1000};         // each request chunk's ack and each later reply chunk
  // Past those waits, a request the server has taken is waited for while the server's progress
  // word advances: the client gives up once the word has stood still for `stall`, or once the
  // whole exchange has lasted `ceiling`. A request the server has not taken when its chunk wait
  // runs out is withdrawn and never runs. The wait for the client lock gives up the same way when
  // neither the state nor the progress word changed for `stall`, with nothing sent.
  std::chrono::milliseconds stall{3000};
  std::chrono::milliseconds ceiling{600000};
};

namespace v2 {

struct ChannelConfig {
  std::uint32_t version;  // the protocol version word written to region 0
  std::string name;       // the mapping name, without the TESSEL_NAMESPACE prefix
};

inline const ChannelConfig kChannelV2{2, "ormix_tessel_ext_shared_mem_v2"};
inline const ChannelConfig kChannelV3{3, "ormix_tessel_ext_shared_mem_v3"};

// The mapping configuration of a chunked channel: `user_size` bytes, the version region
// (0, version_length), the request region (version_length, chunk_length), the reply region after
// it, the client lock and the offer lock, four events. A helper failure becomes Create with its text.
std::expected<platform::MappingConfig, Error> channel_config(std::string_view name, std::uint32_t user_size,
                                                             std::uint32_t version_length, std::uint32_t chunk_length);
// The same with the channel's own sizes.
std::expected<platform::MappingConfig, Error> channel_config(std::string_view name);

}  // namespace v2

namespace v1 {

inline constexpr std::string_view kLegacyChannelName = "ormix_tessel_ext_shared_mem";

struct LegacyConfig {
  std::uint32_t user_size = kLegacyAreaSize;
  std::string name = std::string(kLegacyChannelName);
};

// The mapping configuration of the legacy channel: `user_size` bytes under one lock, two events.
// A helper failure becomes Create with its text.
std::expected<platform::MappingConfig, Error> channel_config(std::uint32_t user_size,
                                                             std::string_view name = kLegacyChannelName);

}  // namespace v1

}  // namespace tessel_shared_memory
