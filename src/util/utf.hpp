#pragma once
// UTF-8 <-> UTF-16 conversion, the UTF-8 decoding step the other text codecs share, and the
// Unicode white space that texts from devices and clients are trimmed of.
//
// Malformed input never fails: each maximal ill-formed subsequence (the longest prefix of a valid
// sequence, or one stray byte) becomes U+FFFD, so a text from a device or a client always converts.

#include <cstddef>
#include <string>
#include <string_view>

namespace util {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// One step of UTF-8 decoding.
struct Utf8Step {
  char32_t code_point;  // the decoded code point; kReplacementCharacter when !valid
  std::size_t length;   // bytes consumed, at least 1
  bool valid;           // false: `length` bytes form an ill-formed subsequence
};

// Decodes the sequence starting at text[pos]. Requires pos < text.size(). Overlong forms,
// surrogates (U+D800..U+DFFF) and values above U+10FFFF are ill-formed.
Utf8Step decode_utf8_step(std::string_view text, std::size_t pos);

// Whether `text` is well-formed UTF-8 throughout (the rules of decode_utf8_step: no overlong
// forms, surrogates, values above U+10FFFF or cut-off sequences). NUL is a character like any
// other. The one check of the program: every reader that refuses text that is not UTF-8 asks it.
bool is_valid_utf8(std::string_view text) noexcept;

// Appends the UTF-8 form of `cp` (cp <= U+10FFFF, not a surrogate; otherwise U+FFFD).
void append_utf8(char32_t cp, std::string& out);

// `text` with every ill-formed UTF-8 subsequence replaced by U+FFFD; well-formed text comes back
// unchanged.
std::string repair_utf8(std::string_view text);

std::u16string utf8_to_utf16(std::string_view utf8);

// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view utf16);

// Whether `cp` has the Unicode White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_white_space(char32_t cp);

// `text` without the Unicode white space at its start and end; white space inside stays. An
// ill-formed UTF-8 subsequence is not white space and is kept as it is.
std::string trim_unicode_space(std::string_view text);

}  // namespace util
