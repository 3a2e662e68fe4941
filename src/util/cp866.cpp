/*
 * Converts text between UTF-8 and code page 866 one character at a time. Decoding indexes the
 * 128-entry upper-half table directly by byte minus 0x80. Encoding needs the reverse lookup, so a
 * copy of that table sorted by character is built at compile time and binary-searched. encode and
 * encode_append share encode_each, which walks the UTF-8 with decode_utf8_step and emits exactly
 * one byte per step. encoded_length counts the same steps, so it always equals encode's size.
 */
#include "util/cp866.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "util/utf.hpp"

namespace util::cp866 {
namespace {

// Characters of bytes 0x80..0xFF.
constexpr std::array<char16_t, 128> kUpperHalf = {
    // 80..8F А..П, 90..9F Р..Я
    u'А', u'Б', u'В', u'Г', u'Д', u'Е', u'Ж', u'З', u'И', u'Й', u'К', u'Л', u'М', u'Н', u'О', u'П',
    u'Р', u'С', u'Т', u'У', u'Ф', u'Х', u'Ц', u'Ч', u'Ш', u'Щ', u'Ъ', u'Ы', u'Ь', u'Э', u'Ю', u'Я',
    // A0..AF а..п
    u'а', u'б', u'в', u'г', u'д', u'е', u'ж', u'з', u'и', u'й', u'к', u'л', u'м', u'н', u'о', u'п',
    // B0..DF box drawing and shades
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // E0..EF р..я
    u'р', u'с', u'т', u'у', u'ф', u'х', u'ц', u'ч', u'ш', u'щ', u'ъ', u'ы', u'ь', u'э', u'ю', u'я',
    // F0..FF
    u'Ё', u'ё', u'Є', u'є', u'Ї', u'ї', u'Ў', u'ў', 0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4,
    0x25A0, 0x00A0,
};

using ReverseEntry = std::pair<char16_t, std::uint8_t>;

// Pairs every table character with its byte 0x80 + i (index 0x1F, 'Я', gets 0x9F), then sorts by
// character so that encode_code_point can binary-search.
constexpr std::array<ReverseEntry, 128> make_reverse() {
  std::array<ReverseEntry, 128> table{};
  for (std::size_t i = 0; i < kUpperHalf.size(); ++i) {
    table[i] = {kUpperHalf[i], static_cast<std::uint8_t>(0x80 + i)};
  }
  // The pairs sort by character first, which is the order lower_bound in encode_code_point relies
  // on.
  std::ranges::sort(table);
  return table;
}

constexpr std::array<ReverseEntry, 128> kReverse = make_reverse();

// ASCII passes through unchanged; every other code point is looked up in the sorted reverse table,
// and '?' stands for one that is absent.
std::uint8_t encode_code_point(char32_t cp) {
  if (cp < 0x80) return static_cast<std::uint8_t>(cp);
  // This must come before the narrowing cast; otherwise a code point such as U+1F600 would be cut
  // to 0xF600 and could match an unrelated entry.
  if (cp > 0xFFFF) return '?';
  const auto key = static_cast<char16_t>(cp);
  const auto it = std::ranges::lower_bound(kReverse, key, {}, &ReverseEntry::first);
  // lower_bound returns the first entry not below the key, so a missing character lands on a
  // larger entry or on end(); the equality test turns both cases into '?'.
  return it != kReverse.end() && it->first == key ? it->second : std::uint8_t{'?'};
}

template <class Sink>
void encode_each(std::string_view utf8, Sink&& sink) {
  // Each step yields one output byte whether or not it is valid, and pos advances by the step's
  // length, so an ill-formed subsequence becomes a single '?'.
  for (std::size_t pos = 0; pos < utf8.size();) {
    const Utf8Step step = decode_utf8_step(utf8, pos);
    pos += step.length;
    sink(step.valid ? encode_code_point(step.code_point) : std::uint8_t{'?'});
  }
}

}  // namespace

std::string encode(std::string_view utf8) {
  std::string out;
  // There is one output byte per decode step and each step consumes input, so the UTF-8 size is an
  // upper bound.
  out.reserve(utf8.size());
  encode_each(utf8, [&](std::uint8_t b) { out.push_back(static_cast<char>(b)); });
  return out;
}

// Bytes are pushed after whatever `out` already holds; nothing is cleared.
void encode_append(std::string_view utf8, std::vector<std::uint8_t>& out) {
  encode_each(utf8, [&](std::uint8_t b) { out.push_back(b); });
}

std::string decode(std::string_view cp866_bytes) {
  std::string out;
  // Cyrillic letters take two UTF-8 bytes, but box drawing takes three, so this is a guess that
  // the string may still grow past.
  out.reserve(cp866_bytes.size() * 2);
  for (const char c : cp866_bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      // b is 0x80..0xFF here, so the index is 0..127 and always inside the table.
      append_utf8(kUpperHalf[b - 0x80], out);
    }
  }
  return out;
}

std::size_t encoded_length(std::string_view utf8) {
  std::size_t n = 0;
  // This counts steps, invalid ones included, exactly as encode_each emits one byte for each.
  for (std::size_t pos = 0; pos < utf8.size(); ++n) pos += decode_utf8_step(utf8, pos).length;
  return n;
}

}  // namespace util::cp866
