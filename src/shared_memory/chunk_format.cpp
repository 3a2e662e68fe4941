/*
 * Lays out chunk headers as little-endian fields in a shared byte area, and splits and reassembles
 * messages in chunks of at most kMaxChunkPayload bytes. A sender asks next_chunk for each header
 * and writes it, with its payload, through an area's write. A receiver reads the header back and
 * passes it to receive_chunk, which rejects out-of-bounds headers before copying anything into the
 * message. The chunked and legacy areas share one header codec at their own offsets, and the
 * legacy area adds version and direction words ahead of it.
 */
#include "shared_memory/chunk_format.hpp"

#include <algorithm>
#include <cstring>

namespace tessel_shared_memory {
namespace detail_chunk_format {

// Little-endian regardless of host byte order: the byte at `at` is the lowest.
std::uint32_t load_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
         std::uint32_t{bytes[at + 3]} << 24;
}

void store_u32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Three words from total_at (total, offset, length), then the last and read flags as single bytes
// at last_at and last_at + 1.
ChunkHeader load_header(std::span<const std::uint8_t> bytes, std::size_t total_at, std::size_t last_at) {
  return {load_u32(bytes, total_at), load_u32(bytes, total_at + 4), load_u32(bytes, total_at + 8), bytes[last_at],
          bytes[last_at + 1]};
}

void store_header(std::span<std::uint8_t> bytes, std::size_t total_at, std::size_t last_at, const ChunkHeader& header,
                  std::size_t payload_at, std::string_view payload) {
  store_u32(bytes, total_at, header.total);
  store_u32(bytes, total_at + 4, header.offset);
  store_u32(bytes, total_at + 8, header.length);
  bytes[last_at] = header.last;
  bytes[last_at + 1] = header.read;
  // An empty payload copies nothing, so the header alone describes a zero-length chunk.
  if (!payload.empty()) std::memcpy(bytes.data() + payload_at, payload.data(), payload.size());
}

}  // namespace detail_chunk_format

using namespace detail_chunk_format;

ChunkHeader next_chunk(std::size_t message_size, std::size_t position) {
  // Example with cap C: a message of 2C+5 bytes gives chunks at 0, C and 2C, and the third has
  // length 5 and is marked last. An empty message gives one chunk of length 0 marked last. The
  // read flag always starts at 0.
  const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(message_size - position, kMaxChunkPayload));
  return {static_cast<std::uint32_t>(message_size), static_cast<std::uint32_t>(position), length,
          static_cast<std::uint8_t>(position + length >= message_size ? 1 : 0), 0};
}

std::optional<std::string> chunk_fault(const ChunkHeader& chunk) {
  std::string fault = "Приём сообщения: сегмент выходит за пределы буфера; ";
  // Widened to 64 bits so offset + length cannot wrap around. The checks run in order and report
  // only the first that fails.
  if (std::uint64_t{chunk.offset} + chunk.length > chunk.total)
    return fault + std::to_string(chunk.offset) + " + " + std::to_string(chunk.length) + " > " +
           std::to_string(chunk.total);
  if (chunk.length > kMaxChunkPayload)
    return fault + std::to_string(chunk.length) + " > " + std::to_string(kMaxChunkPayload);
  if (chunk.total > kMaxMessage) return fault + std::to_string(chunk.total) + " > " + std::to_string(kMaxMessage);
  return std::nullopt;
}

void take_chunk(const ChunkHeader& chunk, std::span<const std::uint8_t> payload, Message& message) {
  // Every chunk carries the total, so each one sizes the message, and the passed checks ensure
  // offset + length fits in it.
  message.resize(chunk.total);
  if (chunk.length != 0) std::memcpy(message.data() + chunk.offset, payload.data(), chunk.length);
}

std::expected<bool, std::string> receive_chunk(const ChunkHeader& chunk, std::span<const std::uint8_t> payload,
                                               Message& message) {
  // A rejected chunk returns before take_chunk, leaving the message exactly as it was.
  if (auto fault = chunk_fault(chunk)) return std::unexpected(std::move(*fault));
  take_chunk(chunk, payload, message);
  // Only a last byte of exactly 1 ends the message; any other value means more chunks follow.
  return chunk.last == 1;
}

namespace v2 {

ChunkHeader ChunkArea::header() const { return load_header(bytes_, kTotalAt, kLastAt); }

void ChunkArea::write(const ChunkHeader& header, std::string_view payload) {
  store_header(bytes_, kTotalAt, kLastAt, header, kPayloadAt, payload);
}

}  // namespace v2

namespace v1 {

std::uint32_t LegacyArea::version() const { return load_u32(bytes_, kVersionAt); }
std::uint32_t LegacyArea::direction() const { return load_u32(bytes_, kDirectionAt); }
ChunkHeader LegacyArea::header() const { return load_header(bytes_, kTotalAt, kLastAt); }

void LegacyArea::write(std::uint32_t version, std::uint32_t direction, const ChunkHeader& header,
                       std::string_view payload) {
  // The legacy layout puts the version and direction words ahead of the shared header fields.
  store_u32(bytes_, kVersionAt, version);
  store_u32(bytes_, kDirectionAt, direction);
  store_header(bytes_, kTotalAt, kLastAt, header, kPayloadAt, payload);
}

}  // namespace v1

}  // namespace tessel_shared_memory
