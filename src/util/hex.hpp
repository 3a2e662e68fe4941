#pragma once
// Hexadecimal text of bytes, for logs, identifiers and digests.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace util {

// Lower-case digits, two per byte, no separators: {0x01, 0xAB} -> "01ab".
std::string to_hex(std::span<const std::uint8_t> data);
std::string to_hex(std::string_view data);

// The same with one space between bytes, for log lines: {0x0A, 0x1B} -> "0a 1b".
std::string to_spaced_hex(std::span<const std::uint8_t> data);

}  // namespace util
