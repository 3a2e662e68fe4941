/*
 * Formats bytes as lower-case hex, looking up each nibble in a 16-digit table.
 */
#include "util/hex.hpp"

namespace util {

std::string to_hex(std::span<const std::uint8_t> data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (const std::uint8_t b : data) {
    // The high nibble comes first, so 0xAB gives 'a' and then 'b'.
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::string to_spaced_hex(std::span<const std::uint8_t> data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 3);
  for (std::size_t i = 0; i < data.size(); ++i) {
    // A space goes before every byte but the first, so there is no trailing space; reserving three
    // per byte overshoots by one.
    if (i != 0) out.push_back(' ');
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0x0F]);
  }
  return out;
}

std::string to_hex(std::string_view data) {
  // The chars are reinterpreted as unsigned bytes, so values above 0x7F cannot index with a
  // negative nibble.
  return to_hex(std::span{reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
}

}  // namespace util
