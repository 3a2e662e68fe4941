#pragma once
// Standard Base64 (alphabet A-Z a-z 0-9 + /, padded with '=' to a multiple of four characters).
//
// Decoding is strict: no line breaks or other whitespace, no missing or extra padding, and the
// unused bits before the padding must be zero, so every accepted text is the one encode() writes.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace util::base64 {

std::string encode(std::span<const std::uint8_t> data);
std::string encode(std::string_view data);

// The bytes of a Base64 text, or an English message naming the first fault and its position
// (0-based character offset).
std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text);

}  // namespace util::base64
