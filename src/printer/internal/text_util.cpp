/*
 * Measures UTF-8 characters and writes escaped, quoted text for logs; the parser uses char_length
 * to advance one column per character.
 */
#include "printer/internal/text_util.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace printer::internal {

std::size_t char_length(std::string_view s, std::size_t i) {
  const auto lead = static_cast<std::uint8_t>(s[i]);
  std::size_t want = 1;
  // Lead bytes C0, C1 and F5 and above announce no sequence and count alone. For example, E2
  // followed by one continuation byte and then an ASCII byte gives 2.
  if (lead >= 0xF0 && lead <= 0xF4) want = 4;
  else if (lead >= 0xE0 && lead <= 0xEF) want = 3;
  else if (lead >= 0xC2 && lead <= 0xDF) want = 2;
  std::size_t n = 1;
  while (n < want && i + n < s.size() && (static_cast<std::uint8_t>(s[i + n]) & 0xC0) == 0x80) ++n;
  return n;
}

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<std::uint8_t>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint8_t>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace printer::internal
