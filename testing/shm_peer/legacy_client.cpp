/*
 * Implements the legacy client on a shared mapping with one area lock and two events: each
 * low-level step takes the area lock for a single read or write and releases it on return, and
 * exchange() strings those steps into the chunked protocol. Mapping and configuration failures
 * become tsm::Error kinds: Open, Lock, Signal or Other.
 */
#include "shm_peer/legacy_client.hpp"

#include <algorithm>

namespace shm_peer {
namespace detail_legacy_client {

using tsm::Error;

Error lock_error(const platform::MappingError& error) { return {Error::Kind::Lock, error.message}; }

}  // namespace detail_legacy_client

using namespace detail_legacy_client;

std::expected<LegacyClient, tsm::Error> LegacyClient::open(std::string_view name, tsm::ClientTimings timings) {
  auto config = tsm::v1::channel_config(tsm::v1::kLegacyAreaSize, name);
  if (!config) return std::unexpected(Error{Error::Kind::Open, config.error().text});
  auto mapping = platform::SharedMapping::open(*config);
  if (!mapping) return std::unexpected(Error{Error::Kind::Open, mapping.error().message});
  return LegacyClient(std::move(*mapping), timings);
}

std::expected<LegacyClient::AreaImage, tsm::Error> LegacyClient::read_area() {
  auto guard = mapping_.lock(tsm::v1::kAreaLock);
  if (!guard) return std::unexpected(lock_error(guard.error()));
  tsm::v1::LegacyArea area(guard->bytes());
  AreaImage image{area.version(), area.direction(), area.header(), {}};
  // A faulty header leaves the payload empty and the area not marked read.
  if (!tsm::chunk_fault(image.header)) {
    const auto payload = area.payload().first(image.header.length);
    image.payload.assign(payload.begin(), payload.end());
    area.mark_read();
  }
  return image;
}

std::expected<void, tsm::Error> LegacyClient::write_chunk(std::uint32_t direction, const tsm::ChunkHeader& header,
                                                          std::string_view payload) {
  auto guard = mapping_.lock(tsm::v1::kAreaLock);
  if (!guard) return std::unexpected(lock_error(guard.error()));
  tsm::v1::LegacyArea area(guard->bytes());
  // The version word read from the area is written back unchanged.
  area.write(area.version(), direction, header, payload);
  return {};
}

std::expected<void, tsm::Error> LegacyClient::write_direction(std::uint32_t direction) {
  auto guard = mapping_.lock(tsm::v1::kAreaLock);
  if (!guard) return std::unexpected(lock_error(guard.error()));
  tsm::v1::LegacyArea area(guard->bytes());
  // Rewrites the current header with an empty payload, so only the direction changes.
  area.write(area.version(), direction, area.header(), {});
  return {};
}

std::expected<void, tsm::Error> LegacyClient::signal() {
  if (auto set = mapping_.set(tsm::v1::kClientWrote); !set) return std::unexpected(Error{Error::Kind::Signal, set.error().message});
  return {};
}

std::expected<void, tsm::Error> LegacyClient::wait(std::chrono::milliseconds limit) {
  if (auto waited = mapping_.wait(tsm::v1::kServerWrote, limit); !waited)
    return std::unexpected(Error{Error::Kind::Other, waited.error().message});
  return {};
}

std::expected<tsm::Message, tsm::Error> LegacyClient::exchange(std::string_view request) {
  // The server signals a reply chunk after writing it, so a client may take the chunk before
  // the signal comes: the signal of the last exchange's last chunk may still be set, and would
  // pass for the ack of this exchange's first chunk.
  mapping_.reset(tsm::v1::kServerWrote);
  for (std::size_t position = 0; position < request.size();) {
    const auto chunk = tsm::next_chunk(request.size(), position);
    if (auto written = write_chunk(tsm::v1::kDirectionClientToServer, chunk, request.substr(position, chunk.length));
        !written)
      return std::unexpected(written.error());
    if (auto sent = signal(); !sent) return std::unexpected(sent.error());
    position += chunk.length;
    // No wait after the last chunk: its ack arrives on event 1 together with the reply chunks and
    // is filtered below.
    if (position < request.size())
      if (auto acked = wait(timings_.chunk); !acked) return std::unexpected(acked.error());
  }
  // After the last chunk its ack and the reply chunks share event 1: a wake that finds no new
  // reply chunk in the area waits again.
  tsm::Message reply;
  std::size_t position = 0;
  // Only the first reply chunk gets first_reply; later ones get the chunk limit.
  auto limit = timings_.first_reply;
  for (;;) {
    if (auto woke = wait(limit); !woke) return std::unexpected(woke.error());
    auto area = read_area();
    if (!area) return std::unexpected(area.error());
    // Skips a wake where the area still shows the client's own direction, such as the ack of the
    // last request chunk, or a chunk at another offset.
    if (area->direction != tsm::v1::kDirectionServerToClient || area->header.offset != position) continue;
    if (tsm::chunk_fault(area->header)) return std::unexpected(Error{Error::Kind::Other, "Ошибка формата входящего сообщения."});
    // For a total of 10 sent as 6 + 4 bytes, position goes 0, 6, 10.
    reply.resize(area->header.total);
    std::copy(area->payload.begin(), area->payload.end(), reply.begin() + area->header.offset);
    position += area->header.length;
    if (auto acked = signal(); !acked) return std::unexpected(acked.error());
    // The reply is returned only after its last chunk has been acked.
    if (area->header.last == 1) return reply;
    limit = timings_.chunk;
  }
}

}  // namespace shm_peer
