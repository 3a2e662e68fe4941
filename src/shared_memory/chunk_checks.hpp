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
  // The images live for the process, and only the bytes the previous input wrote are cleared:
  // clearing whole megabytes each run would slow the fuzzer a hundredfold.
  struct Image {
    std::vector<std::uint8_t> bytes;
    std::size_t dirty = 0;
  };
  auto image = [&](Image& area, std::size_t skip) -> std::span<std::uint8_t> {
    std::fill_n(area.bytes.begin(), area.dirty, 0);
    area.dirty = skip < input.size() ? std::min(area.bytes.size(), input.size() - skip) : 0;
    std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(std::min(skip, input.size())), area.dirty, area.bytes.begin());
    return area.bytes;
  };
  static Image chunk_areas[5] = {{std::vector<std::uint8_t>(v2::kChunkAreaSize)}, {std::vector<std::uint8_t>(v2::kChunkAreaSize)},
                                 {std::vector<std::uint8_t>(v2::kChunkAreaSize)}, {std::vector<std::uint8_t>(v2::kChunkAreaSize)},
                                 {std::vector<std::uint8_t>(v2::kChunkAreaSize)}};
  static Image legacy_area{std::vector<std::uint8_t>(v1::kLegacyAreaSize)};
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
  for (std::size_t i = 0; i < std::size(chunk_areas); ++i) {
    const std::size_t skip = i * v2::ChunkArea::kPayloadAt;
    if (i > 0 && skip > input.size()) break;
    v2::ChunkArea area(image(chunk_areas[i], skip));
    if (auto fault = step(area.header(), area.payload(), message); !fault.empty()) return fault;
  }
  // The legacy area.
  v1::LegacyArea legacy(image(legacy_area, 0));
  Message legacy_message;
  return step(legacy.header(), legacy.payload(), legacy_message);
}

}  // namespace tessel_shared_memory::checks
