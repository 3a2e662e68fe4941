#include "util/utf.hpp"

#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace util {

namespace {

// The UTF-8 form of a valid code point: its length, and its bytes written at `out` (the count
// returned).
constexpr std::size_t utf8_length(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

inline std::size_t write_utf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

}  // namespace

Utf8Step decode_utf8_step(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t need;  // continuation bytes
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // overlong
    if (lead == 0xED) hi = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;  // overlong
    if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return {kReplacementCharacter, 1, false};  // continuation byte, C0, C1 or F5..FF
  }

  std::size_t i = pos + 1;
  for (std::size_t k = 0; k < need; ++k, ++i) {
    if (i >= text.size()) return {kReplacementCharacter, i - pos, false};
    const unsigned char b = byte(i);
    const unsigned char min = k == 0 ? lo : 0x80;
    const unsigned char max = k == 0 ? hi : 0xBF;
    if (b < min || b > max) return {kReplacementCharacter, i - pos, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1, true};
}

namespace {

bool is_valid_utf8_bytewise(std::string_view text) noexcept {
  const std::size_t size = text.size();
  std::size_t pos = 0;
  while (pos < size) {
    // Runs of ASCII, the bulk of most texts, go eight bytes at a time, and two-byte sequences
    // (Cyrillic) are checked in place; the rest takes the decoding step.
    if (size - pos >= 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + pos, sizeof word);
      if ((word & 0x8080808080808080u) == 0) {
        pos += 8;
        continue;
      }
    }
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
      ++pos;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF && pos + 1 < size && (static_cast<unsigned char>(text[pos + 1]) & 0xC0) == 0x80) {
      pos += 2;
      continue;
    }
    const Utf8Step step = decode_utf8_step(text, pos);
    if (!step.valid) return false;
    pos += step.length;
  }
  return true;
}

#if defined(__x86_64__) || defined(__i386__)
#define UTIL_UTF8_BLOCKS 1

// Sixteen bytes at a time with SSSE3 (every x86-64 processor of the last fifteen years has it;
// the program still runs bytewise where it is missing). Each byte is classified with the byte
// before it by three table lookups (the high half of the earlier byte, its low half, the high half
// of this byte); the bits of the three results that survive their AND name an error of that pair
// of bytes:
constexpr std::uint8_t kTooShort = 1 << 0;    // a lead byte, or ASCII, where a continuation must follow
constexpr std::uint8_t kTooLong = 1 << 1;     // ASCII followed by a continuation byte
constexpr std::uint8_t kOverlong3 = 1 << 2;   // E0 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;    // F4 90..BF, F5..FF
constexpr std::uint8_t kSurrogate = 1 << 4;   // ED A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;   // C0, C1
constexpr std::uint8_t kTooLarge1000 = 1 << 6;  // F5..FF 80..8F
constexpr std::uint8_t kOverlong4 = 1 << 6;   // F0 80..8F
constexpr std::uint8_t kTwoContinuations = 1 << 7;  // a continuation after a continuation
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoContinuations;
// kTwoContinuations is no error where the byte two or three back leads a three- or four-byte
// sequence: that is checked apart, by whether those bytes ask for this one.

#define UTIL_SSSE3 __attribute__((target("ssse3")))

UTIL_SSSE3 inline __m128i utf8_high_nibbles(__m128i v) {
  return _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F));
}

UTIL_SSSE3 inline __m128i utf8_block_errors(__m128i input, __m128i previous) {
  const __m128i byte_1_high_table =
      _mm_setr_epi8(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
                    static_cast<char>(kTwoContinuations), static_cast<char>(kTwoContinuations),
                    static_cast<char>(kTwoContinuations), static_cast<char>(kTwoContinuations),
                    kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
                    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
  const __m128i byte_1_low_table = _mm_setr_epi8(
      static_cast<char>(kCarry | kOverlong3 | kOverlong2 | kOverlong4), static_cast<char>(kCarry | kOverlong2),
      static_cast<char>(kCarry), static_cast<char>(kCarry), static_cast<char>(kCarry | kTooLarge),
      static_cast<char>(kCarry | kTooLarge | kTooLarge1000), static_cast<char>(kCarry | kTooLarge | kTooLarge1000),
      static_cast<char>(kCarry | kTooLarge | kTooLarge1000), static_cast<char>(kCarry | kTooLarge | kTooLarge1000),
      static_cast<char>(kCarry | kTooLarge | kTooLarge1000), static_cast<char>(kCarry | kTooLarge | kTooLarge1000),
      static_cast<char>(kCarry | kTooLarge | kTooLarge1000), static_cast<char>(kCarry | kTooLarge | kTooLarge1000),
      static_cast<char>(kCarry | kTooLarge | kTooLarge1000 | kSurrogate),
      static_cast<char>(kCarry | kTooLarge | kTooLarge1000), static_cast<char>(kCarry | kTooLarge | kTooLarge1000));
  const __m128i byte_2_high_table = _mm_setr_epi8(
      kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
      static_cast<char>(kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge1000 | kOverlong4),
      static_cast<char>(kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge),
      static_cast<char>(kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge),
      static_cast<char>(kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge), kTooShort, kTooShort,
      kTooShort, kTooShort);

  const __m128i previous_1 = _mm_alignr_epi8(input, previous, 15);
  const __m128i pair_errors = _mm_and_si128(
      _mm_and_si128(_mm_shuffle_epi8(byte_1_high_table, utf8_high_nibbles(previous_1)),
                    _mm_shuffle_epi8(byte_1_low_table, _mm_and_si128(previous_1, _mm_set1_epi8(0x0F)))),
      _mm_shuffle_epi8(byte_2_high_table, utf8_high_nibbles(input)));
  // The high bit of each byte that the lead two or three back asks to be a continuation.
  const __m128i previous_2 = _mm_alignr_epi8(input, previous, 14);
  const __m128i previous_3 = _mm_alignr_epi8(input, previous, 13);
  const __m128i third_or_fourth =
      _mm_or_si128(_mm_subs_epu8(previous_2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80))),
                   _mm_subs_epu8(previous_3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80))));
  const __m128i must_continue = _mm_and_si128(third_or_fourth, _mm_set1_epi8(static_cast<char>(0x80)));
  return _mm_xor_si128(must_continue, pair_errors);
}

// Non-zero where the block's last bytes start a sequence that runs past it.
UTIL_SSSE3 inline __m128i utf8_block_incomplete(__m128i input) {
  const __m128i last_allowed = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                             static_cast<char>(0xF0 - 1), static_cast<char>(0xE0 - 1),
                                             static_cast<char>(0xC0 - 1));
  return _mm_subs_epu8(input, last_allowed);
}

struct Utf8Blocks {
  __m128i previous = _mm_setzero_si128();
  __m128i incomplete = _mm_setzero_si128();
  __m128i errors = _mm_setzero_si128();

  UTIL_SSSE3 void add(__m128i input) {
    if (_mm_movemask_epi8(input) == 0) {
      // All ASCII: only a sequence left open by the block before is wrong.
      errors = _mm_or_si128(errors, incomplete);
    } else {
      errors = _mm_or_si128(errors, utf8_block_errors(input, previous));
      incomplete = utf8_block_incomplete(input);
    }
    previous = input;
  }
};

UTIL_SSSE3 bool is_valid_utf8_blocks(std::string_view text) noexcept {
  const char* at = text.data();
  const char* const end = at + text.size();
  Utf8Blocks blocks;
  const auto load = [](const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  for (; end - at >= 64; at += 64) {
    const __m128i a = load(at);
    const __m128i b = load(at + 16);
    const __m128i c = load(at + 32);
    const __m128i d = load(at + 48);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) {
      blocks.errors = _mm_or_si128(blocks.errors, blocks.incomplete);
      blocks.incomplete = _mm_setzero_si128();
      blocks.previous = d;
      continue;
    }
    blocks.add(a);
    blocks.add(b);
    blocks.add(c);
    blocks.add(d);
  }
  for (; end - at >= 16; at += 16) blocks.add(load(at));
  // The rest, padded with zero bytes: a sequence cut off at the end meets a zero, which no
  // sequence continues with; a text ending on a block's end meets a block of zeros.
  alignas(16) char last[16] = {};
  if (at != end) std::memcpy(last, at, static_cast<std::size_t>(end - at));
  const __m128i input = _mm_load_si128(reinterpret_cast<const __m128i*>(last));
  blocks.errors = _mm_or_si128(blocks.errors, utf8_block_errors(input, blocks.previous));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(blocks.errors, _mm_setzero_si128())) == 0xFFFF;
}
#endif

}  // namespace

bool is_valid_utf8(std::string_view text) noexcept {
#if defined(UTIL_UTF8_BLOCKS)
  static const bool blocks = __builtin_cpu_supports("ssse3");
  if (blocks) return is_valid_utf8_blocks(text);
#endif
  return is_valid_utf8_bytewise(text);
}

void append_utf8(char32_t cp, std::string& out) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementCharacter;
  char bytes[4];
  out.append(bytes, write_utf8(cp, bytes));
}

std::string repair_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Step step = decode_utf8_step(text, pos);
    if (step.valid) {
      out.append(text.substr(pos, step.length));
    } else {
      append_utf8(kReplacementCharacter, out);
    }
    pos += step.length;
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const Utf8Step step = decode_utf8_step(utf8, pos);
    pos += step.length;
    const char32_t cp = step.code_point;
    if (cp < 0x10000) {
      out.push_back(static_cast<char16_t>(cp));
    } else {
      const char32_t v = cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
  }
  return out;
}

namespace {

// The code point at unit `i` (a valid pair makes one, an unpaired surrogate U+FFFD) and how many
// units it took.
inline std::pair<char32_t, std::size_t> utf16_code_point(std::u16string_view utf16, std::size_t i) {
  const char16_t unit = utf16[i];
  if (unit < 0xD800 || unit > 0xDFFF) return {unit, 1};
  if (unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF)
    return {0x10000 + ((static_cast<char32_t>(unit - 0xD800) << 10) | (utf16[i + 1] - 0xDC00)), 2};
  return {kReplacementCharacter, 1};
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view utf16) {
  // The exact size first, then every byte written in place, ASCII four units at a time: texts
  // from the 1C host reach a megabyte, and appending byte by byte was most of their cost.
  std::size_t size = 0;
  for (std::size_t i = 0; i < utf16.size();) {
    const auto [cp, units] = utf16_code_point(utf16, i);
    size += utf8_length(cp);
    i += units;
  }
  std::string out;
  out.resize_and_overwrite(size, [&](char* p, std::size_t) {
    const char16_t* units = utf16.data();
    const std::size_t count = utf16.size();
    for (std::size_t i = 0; i < count;) {
      if (count - i >= 4) {
        std::uint64_t four;
        std::memcpy(&four, units + i, sizeof four);
        if ((four & 0xFF80FF80FF80FF80u) == 0) {
          for (std::size_t k = 0; k < 4; ++k) p[k] = static_cast<char>(units[i + k]);
          p += 4;
          i += 4;
          continue;
        }
      }
      const auto [cp, taken] = utf16_code_point(utf16, i);
      i += taken;
      p += write_utf8(cp, p);
    }
    return size;
  });
  return out;
}

bool is_unicode_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::string trim_unicode_space(std::string_view text) {
  // One forward pass: `begin` stops at the first character that is not white space, `end` moves
  // past every such character, so trailing white space is never decoded backwards.
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Step step = decode_utf8_step(text, pos);
    if (!step.valid || !is_unicode_white_space(step.code_point)) {
      if (begin == text.size()) begin = pos;
      end = pos + step.length;
    }
    pos += step.length;
  }
  if (begin >= end) return {};
  return std::string(text.substr(begin, end - begin));
}

}  // namespace util
