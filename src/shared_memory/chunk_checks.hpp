#pragma once
// For the fuzz target and its regression test: bytes as the image of a request or reply area,
// fed to the receive step that every receiver runs. Whatever the bytes, the step reads nothing
// outside the area (the images are exactly as long as the areas, so AddressSanitizer sees any
// read past them), never grows a message past kMaxMessage, and leaves the message as it was when
// it drops a chunk.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "shared_memory/chunk_format.hpp"

namespace tessel_shared_memory::checks {

// "" when every step kept its bounds, else what went wrong.
inline std::string feed_every_reader(std::span<const std::uint8_t> input) {
  auto image = [&](std::size_t size, std::size_t skip) {
    std::vector<std::uint8_t> area(size, 0);
    if (skip < input.size()) std::copy_n(input.begin() + skip, std::min(size, input.size() - skip), area.begin());
    return area;
  };
  auto step = [](const ChunkHeader& header, std::span<const std::uint8_t> payload, Message& message) -> std::string {
    const Message before = message;
    auto received = receive_chunk(header, payload, message);
    if (message.size() > kMaxMessage) return "a message grew past the bound";
    if (!received && message != before) return "a dropped chunk changed the message";
    if (received && message.size() != header.total) return "the message is not as long as its total";
    return "";
  };
  // One message assembled from successive images, each starting one header further on: the
  // server's and the client's step on the chunked channel.
  Message message;
  for (std::size_t skip = 0; skip <= std::min<std::size_t>(input.size(), 4 * v2::ChunkArea::kPayloadAt);
       skip += v2::ChunkArea::kPayloadAt) {
    auto bytes = image(v2::kChunkAreaSize, skip);
    v2::ChunkArea area(bytes);
    if (auto fault = step(area.header(), area.payload(), message); !fault.empty()) return fault;
  }
  // The legacy area.
  auto bytes = image(v1::kLegacyAreaSize, 0);
  v1::LegacyArea legacy(bytes);
  Message legacy_message;
  return step(legacy.header(), legacy.payload(), legacy_message);
}

}  // namespace tessel_shared_memory::checks
