/*
 * Encodes bytes as standard Base64 and decodes it strictly. encode packs each three bytes into a
 * 24-bit value and emits four 6-bit alphabet indices, padding a final one- or two-byte group with
 * '='. decode first checks the length, the padding position and every data character against the
 * compile-time reverse table kValues. It then rebuilds bytes with a bit accumulator and rejects
 * non-zero leftover bits, so only texts encode would write are accepted.
 */
#include "util/base64.hpp"

#include <array>

#include <fmt/format.h>

namespace util::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t kInvalid = -1;

// Builds the reverse lookup: each byte in kAlphabet maps to its index, and every other byte, '='
// included, maps to kInvalid.
constexpr std::array<std::int8_t, 256> make_values() {
  std::array<std::int8_t, 256> values{};
  values.fill(kInvalid);
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}

constexpr auto kValues = make_values();

// Printable non-space ASCII is shown quoted, and anything else as hex, e.g. a newline as byte
// 0x0A.
std::string describe(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= 0x21 && b < 0x7F) return fmt::format("'{}'", c);
  return fmt::format("byte 0x{:02X}", b);
}

}  // namespace

std::string encode(std::span<const std::uint8_t> data) {
  std::string out;
  // Each started group of three bytes yields four characters: 5 bytes give (5 + 2) / 3 * 4 = 8.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 0x3F]);
    out.push_back(kAlphabet[(v >> 12) & 0x3F]);
    out.push_back(kAlphabet[(v >> 6) & 0x3F]);
    out.push_back(kAlphabet[v & 0x3F]);
  }
  const std::size_t rest = data.size() - i;
  if (rest > 0) {
    std::uint32_t v = data[i] << 16;
    if (rest == 2) v |= data[i + 1] << 8;
    out.push_back(kAlphabet[(v >> 18) & 0x3F]);
    out.push_back(kAlphabet[(v >> 12) & 0x3F]);
    // One leftover byte gives two characters plus "==", and two leftover bytes give three
    // characters plus "=".
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=');
    out.push_back('=');
  }
  return out;
}

std::string encode(std::string_view data) {
  return encode(std::span{reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
}

std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text) {
  // A 5-character text, for example, reports its last group starting at position 4.
  if (text.size() % 4 != 0) {
    return std::unexpected(fmt::format(
        "Base64 text length {} is not a multiple of 4 (the last group starts at position {})",
        text.size(), text.size() / 4 * 4));
  }
  // Padding: at most two '=' and only at the very end.
  std::size_t padding = 0;
  // The length check guarantees a non-empty text has at least four characters, so size() - 2 is in
  // range; any '=' before the last two falls in the data range and is rejected below.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t data_chars = text.size() - padding;
  for (std::size_t pos = 0; pos < data_chars; ++pos) {
    if (text[pos] == '=') {
      return std::unexpected(
          fmt::format("misplaced Base64 padding '=' at position {}", pos));
    }
    if (kValues[static_cast<unsigned char>(text[pos])] == kInvalid) {
      return std::unexpected(
          fmt::format("invalid Base64 character {} at position {}", describe(text[pos]), pos));
    }
  }

  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t pos = 0; pos < data_chars; ++pos) {
    // Each character adds 6 bits; at 8 or more the top 8 become a byte and only the remainder is
    // kept. Four characters give 24 bits, or three bytes with nothing left, while three characters
    // give two bytes with 2 bits left over.
    acc = (acc << 6) | static_cast<std::uint32_t>(kValues[static_cast<unsigned char>(text[pos])]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  // Leftover bits must be zero, as with the test input "Zh==", or two different texts would decode
  // to the same bytes.
  if (acc != 0) {
    return std::unexpected(fmt::format(
        "Base64 character at position {} has non-zero bits before the padding", data_chars - 1));
  }
  return out;
}

}  // namespace util::base64
