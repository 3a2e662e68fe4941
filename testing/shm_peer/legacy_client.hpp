#pragma once
// For tests only: a client of the legacy channel, as the earlier add-ins behave. It writes a
// request chunk with direction 1 under the lock and sets event 0, waits on event 1 for the ack
// before the next chunk, then waits on event 1 for each reply chunk (direction 2), takes it under
// the lock and acks it by setting event 0 with the direction left at 2. Event 1 is cleared before
// each exchange, and a wake that finds no new reply chunk in the area waits again. The low-level steps are
// public so that tests can play the cases a well-behaved client never produces.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/shared_mapping.hpp"
#include "shared_memory/channel.hpp"

namespace shm_peer {

namespace tsm = tessel_shared_memory;

class LegacyClient {
 public:
  static std::expected<LegacyClient, tsm::Error> open(std::string_view name = tsm::v1::kLegacyChannelName,
                                                      tsm::ClientTimings timings = {});

  std::expected<tsm::Message, tsm::Error> exchange(std::string_view request);

  // What the area holds, copied under the lock (the payload only when the chunk is sound).
  struct AreaImage {
    std::uint32_t version = 0;
    std::uint32_t direction = 0;
    tsm::ChunkHeader header;
    std::string payload;
  };
  std::expected<AreaImage, tsm::Error> read_area();
  // Writes a chunk with `direction` under the lock (the version word is left as it is).
  std::expected<void, tsm::Error> write_chunk(std::uint32_t direction, const tsm::ChunkHeader& header,
                                              std::string_view payload);
  // Writes only the direction word under the lock.
  std::expected<void, tsm::Error> write_direction(std::uint32_t direction);
  // Sets event 0 (a request chunk, or the ack of a reply chunk).
  std::expected<void, tsm::Error> signal();
  // Waits on event 1 (the ack of a request chunk, or a reply chunk).
  std::expected<void, tsm::Error> wait(std::chrono::milliseconds limit);

 private:
  LegacyClient(platform::SharedMapping mapping, tsm::ClientTimings timings)
      : mapping_(std::move(mapping)), timings_(timings) {}

  platform::SharedMapping mapping_;
  tsm::ClientTimings timings_;
};

}  // namespace shm_peer
