#pragma once
// The byte layout of the channels' user areas, and the one check every receiver makes of a
// chunk before it takes it. All integers are little-endian; offsets count from the start of the
// user area (the mapping's own header lies before it, see platform/shared_mapping.hpp).
//
// Channels of protocol versions 2 and 3 (2,097,188 bytes, one lock per region):
//
//   region  offset     length     content
//        0          0          4  protocol version u32 (2 or 3), written by the server
//        1          4  1,048,592  request ChunkArea (client to server)
//        2  1,048,596  1,048,592  reply ChunkArea (server to client)
//
// ChunkArea (1,048,592 bytes):
//
//   +0 total u32 | +4 offset u32 | +8 length u32 | +12 last u8 | +13 read u8 |
//   +14 payload (1,048,576 bytes, `length` of them used) | +1,048,590 reserved (2 bytes)
//
// The legacy channel (1,048,600 bytes, one lock over everything), LegacyArea:
//
//   +0 version u32 (1) | +4 direction u32 (1 client to server, 2 server to client) |
//   +8 total u32 | +12 offset u32 | +16 length u32 | +20 last u8 | +21 read u8 |
//   +22 payload (1,048,576 bytes) | +1,048,598 reserved (2 bytes)
//
// A message travels as chunks of at most kMaxChunkPayload bytes, each naming the message's
// `total`, its own `offset` and `length`, and `last` on the chunk that ends it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessel_shared_memory {

// A message: bytes (the protocols above put UTF-8 text in them).
using Message = std::string;

inline constexpr std::uint32_t kMaxChunkPayload = 1'048'576;
// The longest message either side accepts: an announced `total` above it drops the message, so
// no chunk can make a receiver allocate more.
inline constexpr std::uint32_t kMaxMessage = 64u * 1024 * 1024;

struct ChunkHeader {
  std::uint32_t total = 0;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  std::uint8_t last = 0;
  std::uint8_t read = 0;

  friend bool operator==(const ChunkHeader&, const ChunkHeader&) = default;
};

// The header of the chunk of `message` that starts at `position` (position < size, or 0 for an
// empty message): at most kMaxChunkPayload bytes, `last` when it reaches the end.
ChunkHeader next_chunk(std::size_t message_size, std::size_t position);

// Why a received chunk must be dropped (the debug line's text), or nothing when it may be taken:
// it must lie inside its message (the sum is computed without wrap-around), fit the payload area
// and belong to a message of at most kMaxMessage bytes.
std::optional<std::string> chunk_fault(const ChunkHeader& chunk);

// Takes a chunk that chunk_fault() passed: `message` is resized to `total` (new bytes zero, a
// longer one cut) and the payload copied to `offset`. Requires payload.size() >= chunk.length.
void take_chunk(const ChunkHeader& chunk, std::span<const std::uint8_t> payload, Message& message);

// The receive step every receiver runs on the chunk in its area (the server on a request chunk,
// the client on a reply chunk, on either transport): chunk_fault(), then take_chunk(). Gives
// whether the chunk ends the message, or the fault text of a chunk that must be dropped (then
// `message` is left as it was). Requires payload.size() == kMaxChunkPayload.
std::expected<bool, std::string> receive_chunk(const ChunkHeader& chunk, std::span<const std::uint8_t> payload,
                                               Message& message);

namespace v2 {

inline constexpr std::uint32_t kVersionLength = 4;
inline constexpr std::uint32_t kChunkAreaSize = 1'048'592;
inline constexpr std::uint32_t kRequestAreaOffset = kVersionLength;
inline constexpr std::uint32_t kReplyAreaOffset = kRequestAreaOffset + kChunkAreaSize;
inline constexpr std::uint32_t kUserAreaSize = kReplyAreaOffset + kChunkAreaSize;
static_assert(kReplyAreaOffset == 1'048'596 && kUserAreaSize == 2'097'188);

// Locks, in the order they are added: the three regions, then two that guard no bytes: the lock
// a client holds for its whole exchange, so that clients of different processes never
// interleave, and the one it holds while a request chunk of its own is offered, so that the
// server can tell an offer whose client still waits from one left by a client that ended
// (exchange_state.hpp).
inline constexpr std::size_t kVersionLock = 0;
inline constexpr std::size_t kRequestLock = 1;
inline constexpr std::size_t kReplyLock = 2;
inline constexpr std::size_t kClientLock = 3;
inline constexpr std::size_t kOfferLock = 4;

// Events (auto-reset).
inline constexpr std::size_t kRequestWritten = 0;  // set by the client, awaited by the server
inline constexpr std::size_t kReplyWritten = 1;    // set by the server, awaited by the client
inline constexpr std::size_t kReplyTaken = 2;      // set by the client, awaited by the server
inline constexpr std::size_t kRequestTaken = 3;    // set by the server, awaited by the client
inline constexpr std::uint32_t kEventCount = 4;

// A view of a ChunkArea in memory of at least kChunkAreaSize bytes.
class ChunkArea {
 public:
  static constexpr std::size_t kTotalAt = 0, kOffsetAt = 4, kLengthAt = 8, kLastAt = 12, kReadAt = 13,
                               kPayloadAt = 14;
  static_assert(kPayloadAt + kMaxChunkPayload + 2 == kChunkAreaSize);

  // Requires bytes.size() >= kChunkAreaSize.
  explicit ChunkArea(std::span<std::uint8_t> bytes) : bytes_(bytes) {}

  ChunkHeader header() const;
  // The whole payload area (kMaxChunkPayload bytes).
  std::span<const std::uint8_t> payload() const { return bytes_.subspan(kPayloadAt, kMaxChunkPayload); }
  // Writes the header and `payload` (payload.size() == header.length <= kMaxChunkPayload).
  void write(const ChunkHeader& header, std::string_view payload);
  void mark_read() { bytes_[kReadAt] = 1; }

 private:
  std::span<std::uint8_t> bytes_;
};

}  // namespace v2

namespace v1 {

inline constexpr std::uint32_t kLegacyAreaSize = 1'048'600;
inline constexpr std::uint32_t kDirectionClientToServer = 1;
inline constexpr std::uint32_t kDirectionServerToClient = 2;
inline constexpr std::size_t kAreaLock = 0;
inline constexpr std::size_t kClientWrote = 0;  // a request chunk, or the ack of a reply chunk
inline constexpr std::size_t kServerWrote = 1;  // the ack of a request chunk, or a reply chunk
inline constexpr std::uint32_t kEventCount = 2;

// A view of a LegacyArea in memory of at least kLegacyAreaSize bytes.
class LegacyArea {
 public:
  static constexpr std::size_t kVersionAt = 0, kDirectionAt = 4, kTotalAt = 8, kOffsetAt = 12, kLengthAt = 16,
                               kLastAt = 20, kReadAt = 21, kPayloadAt = 22;
  static_assert(kPayloadAt + kMaxChunkPayload + 2 == kLegacyAreaSize);

  // Requires bytes.size() >= kLegacyAreaSize.
  explicit LegacyArea(std::span<std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint32_t version() const;
  std::uint32_t direction() const;
  ChunkHeader header() const;
  std::span<const std::uint8_t> payload() const { return bytes_.subspan(kPayloadAt, kMaxChunkPayload); }
  // Writes version, direction, the header and `payload` (payload.size() == header.length).
  void write(std::uint32_t version, std::uint32_t direction, const ChunkHeader& header, std::string_view payload);
  void mark_read() { bytes_[kReadAt] = 1; }

 private:
  std::span<std::uint8_t> bytes_;
};

}  // namespace v1

}  // namespace tessel_shared_memory
