/*
 * Applies LAYOUT_MAP by decoding the text one code point at a time and appending either the code
 * point's partner or the code point itself, so each output character comes from exactly one input
 * character.
 */
#include "marking/layout_map.hpp"

#include <algorithm>

#include "util/utf.hpp"

namespace marking {

std::string apply_layout_map(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const auto step = util::decode_utf8_step(text, pos);
    pos += step.length;
    const auto pair = std::find_if(LAYOUT_MAP.begin(), LAYOUT_MAP.end(),
                                   [&](const auto& p) { return p.first == step.code_point; });
    // The lookup scans the 74 pairs in order for each code point, and only the first matching pair
    // is used.
    util::append_utf8(pair == LAYOUT_MAP.end() ? step.code_point : pair->second, out);
  }
  return out;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace marking
