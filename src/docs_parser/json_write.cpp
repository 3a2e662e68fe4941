#include "docs_parser/json_write.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace docs_parser::json_write {
namespace {

// Bytes that a JSON string cannot hold as they are.
constexpr bool escaped(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

std::uint64_t load8(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Whether any of the eight bytes of `word` is escaped(): a byte below 0x20, a quote or a
// backslash. Each test sets the high bit of a byte lane it holds for (bytes of 0x80 and above
// never do); a lane may be set wrongly only above a lane that truly holds, so "any" is exact.
constexpr bool any_escaped(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  const auto below = [&](std::uint64_t v, unsigned char n) { return (v - kOnes * n) & ~v & kHighs; };
  return (below(word, 0x20) | below(word ^ (kOnes * '"'), 1) | below(word ^ (kOnes * '\\'), 1)) != 0;
}

void append_escape(std::string& out, unsigned char c) {
  static constexpr char hex[] = "0123456789abcdef";
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: {
      const char sequence[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
      out.append(sequence, sizeof sequence);
    }
  }
}

}  // namespace

void write_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size();) {
    // Eight plain bytes at a time: large texts (XML packages) are mostly runs without escapes.
    if (text.size() - i >= 8 && !any_escaped(load8(text.data() + i))) {
      i += 8;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (!escaped(c)) {
      ++i;
      continue;
    }
    out.append(text.data() + run, i - run);
    append_escape(out, c);
    run = ++i;
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

namespace detail_quantity {

// The quantity layout of the shortest digits that read back as the same value of type F.
template <class F>
void write_shortest(std::string& out, F value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (value == F{0}) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  // The shortest round-trip digits, in the form [-]d[.ddd]e<sign><exponent>.
  char buffer[40];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  if (text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  }
  const auto e = text.find('e');
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  std::string digits;
  digits.reserve(e);
  for (char c : text.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  const int count = static_cast<int>(digits.size());

  if (exponent >= -5 && exponent < 16) {
    if (exponent >= 0) {
      // Integer part, padded with zeros, then the fraction or ".0".
      if (count <= exponent + 1) {
        out += digits;
        out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
        out += ".0";
      } else {
        out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(exponent + 1));
      }
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
    return;
  }

  out.push_back(digits[0]);
  if (count > 1) {
    out.push_back('.');
    out.append(digits, 1);
  }
  out.push_back('e');
  write_int(out, exponent);
}

}  // namespace detail_quantity

void write_quantity(std::string& out, double value) { detail_quantity::write_shortest(out, value); }

void write_quantity(std::string& out, float value) { detail_quantity::write_shortest(out, value); }

void write_quantity_field(ObjectWriter& object, double quantity) {
  write_quantity(object.plain_key("quantity"), quantity);
}

void write_amount_field(ObjectWriter& object, std::uint64_t amount) { write_uint(object.plain_key("amount"), amount); }

}  // namespace docs_parser::json_write
