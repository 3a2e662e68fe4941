#pragma once
// For the firmware tests: the two kept example files and a builder of firmware files whose
// fields can each be spoiled on purpose.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kkt_commands/test_register.hpp"
#include "util/crc.hpp"

namespace backend::firmware::testing {

using Bytes = std::vector<std::uint8_t>;
using kkt_commands::testing::hex;

// Version "1.9", image 02 00 aa bb.
inline Bytes golden_1_9() { return hex("0f 00 04 00 00 00 ad 8d 00 00 00 00 03 00 31 2e 39 02 00 aa bb"); }
// Version "1.10", the same image.
inline Bytes golden_1_10() { return hex("10 00 04 00 00 00 ad 8d 00 00 00 00 04 00 31 2e 31 30 02 00 aa bb"); }

// A firmware file; every field is computed from the version and the image unless overridden.
struct FileBuilder {
  std::string version = "1.0";
  Bytes image = {0x03, 0x00, 0x10, 0x20, 0x30};
  std::optional<std::uint16_t> header_length;  // H
  std::optional<std::uint32_t> image_size;
  std::optional<std::uint16_t> check_value;
  std::optional<std::uint16_t> version_length;  // V

  Bytes build() const {
    const auto v = static_cast<std::uint16_t>(version.size());
    const std::uint16_t h = header_length.value_or(static_cast<std::uint16_t>(v + 12));
    const std::uint32_t size = image_size.value_or(static_cast<std::uint32_t>(image.size()));
    const std::uint16_t crc = check_value.value_or(util::crc16_ccitt_false(image));
    const std::uint16_t vl = version_length.value_or(v);
    Bytes out = {static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8)};
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
    out.push_back(static_cast<std::uint8_t>(crc));
    out.push_back(static_cast<std::uint8_t>(crc >> 8));
    out.insert(out.end(), {0xde, 0xad, 0xbe, 0xef});  // reserved: never looked at
    out.push_back(static_cast<std::uint8_t>(vl));
    out.push_back(static_cast<std::uint8_t>(vl >> 8));
    out.insert(out.end(), version.begin(), version.end());
    out.insert(out.end(), image.begin(), image.end());
    return out;
  }
};

inline Bytes file_of(std::string_view version) { return FileBuilder{.version = std::string(version)}.build(); }

}  // namespace backend::firmware::testing
