/*
 * Computes CRC-16/CCITT-FALSE and CRC-32 with 256-entry lookup tables built at compile time from
 * each polynomial. CRC-16 shifts the register left, processing high bits first, while CRC-32 uses
 * the reflected form and shifts right. The string_view overloads reinterpret characters as bytes
 * and forward to the span versions.
 */
#include "util/crc.hpp"

#include <array>

namespace util {
namespace {

// Entry i is the register after byte i is placed in the top eight bits and shifted out over eight
// steps, XORing in 0x1021 whenever the top bit leaves.
constexpr std::array<std::uint16_t, 256> make_crc16_table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    auto v = static_cast<std::uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) {
      v = (v & 0x8000) ? static_cast<std::uint16_t>((v << 1) ^ 0x1021) : static_cast<std::uint16_t>(v << 1);
    }
    table[i] = v;
  }
  return table;
}

// This is the reflected form: shift right, and XOR 0xEDB88320 whenever the low bit leaves.
constexpr std::array<std::uint32_t, 256> make_crc32_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t v = i;
    for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
    table[i] = v;
  }
  return table;
}

constexpr auto kCrc16Table = make_crc16_table();
constexpr auto kCrc32Table = make_crc32_table();

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::uint16_t crc16_ccitt_false(std::span<const std::uint8_t> data, std::uint16_t init) {
  std::uint16_t crc = init;
  for (const std::uint8_t b : data) {
    // The register's top byte XOR the input byte selects the entry, and the 16-bit cast drops the
    // old top byte after the shift. Empty data returns init unchanged.
    crc = static_cast<std::uint16_t>((crc << 8) ^ kCrc16Table[((crc >> 8) ^ b) & 0xFF]);
  }
  return crc;
}

// This overload uses the default init of 0xFFFF, so it cannot continue from a previous result.
std::uint16_t crc16_ccitt_false(std::string_view data) { return crc16_ccitt_false(as_bytes(data)); }

std::uint32_t crc32(std::span<const std::uint8_t> data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const std::uint8_t b : data) crc = (crc >> 8) ^ kCrc32Table[(crc ^ b) & 0xFF];
  // The final XOR makes empty data give 0x00000000.
  return crc ^ 0xFFFFFFFFu;
}

std::uint32_t crc32(std::string_view data) { return crc32(as_bytes(data)); }

}  // namespace util
