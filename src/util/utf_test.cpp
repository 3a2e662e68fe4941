#include "util/utf.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

namespace {

TEST(Utf, ValidTextBothWays) {
  const std::pair<std::string, std::u16string> cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\x7F", u"\u007F"},
      {"Чек №1", {0x0427, 0x0435, 0x043A, 0x0020, 0x2116, 0x0031}},
      {"\xC2\x80", {0x0080}},
      {"\xDF\xBF", {0x07FF}},
      {"\xE0\xA0\x80", {0x0800}},
      {"\xED\x9F\xBF", {0xD7FF}},
      {"\xEE\x80\x80", {0xE000}},
      {"\xEF\xBF\xBD", {0xFFFD}},
      {"\xEF\xBF\xBF", {0xFFFF}},
      {"\xF0\x90\x80\x80", {0xD800, 0xDC00}},           // U+10000
      {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},           // U+1F600
      {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},           // U+10FFFF
      {"a\xF0\x9F\x98\x80z", {u'a', 0xD83D, 0xDE00, u'z'}},
  };
  for (const auto& [utf8, utf16] : cases) {
    EXPECT_EQ(util::utf8_to_utf16(utf8), utf16) << utf8;
    EXPECT_EQ(util::utf16_to_utf8(utf16), utf8) << utf8;
  }
}

TEST(Utf, IllFormedUtf8BecomesReplacementPerMaximalSubpart) {
  constexpr char16_t R = 0xFFFD;
  const std::pair<std::string, std::u16string> cases[] = {
      {"\x80", {R}},
      {"\xBF" "a", {R, u'a'}},
      {"\xC0\x80", {R, R}},                 // overlong NUL
      {"\xC1\xBF", {R, R}},
      {"\xE0\x80\x80", {R, R, R}},          // overlong, E0 needs A0..BF next
      {"\xED\xA0\x80", {R, R, R}},          // surrogate U+D800
      {"\xF0\x80\x80\x80", {R, R, R, R}},   // overlong
      {"\xF4\x90\x80\x80", {R, R, R, R}},   // above U+10FFFF
      {"\xF5\x80", {R, R}},
      {"\xFF", {R}},
      {"\xC3", {R}},                        // truncated at the end
      {"\xE2\x82", {R}},
      {"\xF0\x9F\x98", {R}},
      {"\xE2\x82" "a", {R, u'a'}},          // truncated before ASCII
      {"\xF0\x9F" "\xC3\xA9", {R, 0x00E9}},  // truncated before a valid sequence
  };
  for (const auto& [utf8, utf16] : cases) EXPECT_EQ(util::utf8_to_utf16(utf8), utf16);
}

// Long texts mixing runs of every width, pairs and lone surrogates (pieces of differing lengths,
// so each falls at every offset of the four-unit steps) come out as their code points appended one
// by one.
TEST(Utf, LongMixedTextsConvertAsCodePointByCodePoint) {
  const std::u16string pieces[] = {u"abcd", u"x", u"Товар", u"€", {0xD83D, 0xDE00}, {0xD800}, {0xDC00}, u"<a b=\"1\"/>", u"é"};
  std::u16string text;
  std::string expected;
  for (int round = 0; round < 400; ++round) {
    const auto& piece = pieces[(round * 7 + round / 9) % std::size(pieces)];
    text += piece;
    for (std::size_t i = 0; i < piece.size(); ++i) {
      const char16_t unit = piece[i];
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < piece.size()) {
        util::append_utf8(0x10000 + ((static_cast<char32_t>(unit - 0xD800) << 10) | (piece[i + 1] - 0xDC00)), expected);
        ++i;
      } else {
        util::append_utf8(unit, expected);  // a lone surrogate gives U+FFFD
      }
    }
  }
  EXPECT_EQ(util::utf16_to_utf8(text), expected);
}

TEST(Utf, UnpairedSurrogatesBecomeReplacement) {
  const std::pair<std::u16string, std::string> cases[] = {
      {{0xD800}, "\xEF\xBF\xBD"},
      {{0xDC00}, "\xEF\xBF\xBD"},
      {{0xD83D, u'a'}, "\xEF\xBF\xBD" "a"},
      {{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const auto& [utf16, utf8] : cases) EXPECT_EQ(util::utf16_to_utf8(utf16), utf8);
}

TEST(Utf, WhiteSpaceIsExactlyTheUnicodeProperty) {
  const char32_t white[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20,   0x85,   0xA0,   0x1680, 0x2000,
                            0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t cp : white) EXPECT_TRUE(util::is_unicode_white_space(cp)) << std::hex << static_cast<std::uint32_t>(cp);
  // Neighbours of the ranges, and look-alikes that are not white space.
  const char32_t other[] = {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x84,   0x86,   0x9F,   0xA1,   0x180E,
                            0x1FFF, 0x200B, 0x200C, 0x2027, 0x202A, 0x202E, 0x2060, 0x2FFF, 0x3001, 0xFEFF};
  for (char32_t cp : other) EXPECT_FALSE(util::is_unicode_white_space(cp)) << std::hex << static_cast<std::uint32_t>(cp);
}

TEST(Utf, TrimRemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" ", ""},
      {"\t\n\v\f\r \xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF"
       "\xE2\x81\x9F\xE3\x80\x80",
       ""},
      {"abc", "abc"},
      {"  abc  ", "abc"},
      {"\xC2\xA0" "12345" "\xE2\x80\x83\t", "12345"},
      {"a b\xC2\xA0" "c", "a b\xC2\xA0" "c"},                // inside stays
      {"\xE3\x80\x80Чек №1\xE3\x80\x80", "Чек №1"},
      {std::string("\0 a \0", 5), std::string("\0 a \0", 5)},  // NUL is not white space
      {"\xE2\x80\x8B" "a" "\xE2\x80\x8B", "\xE2\x80\x8B" "a" "\xE2\x80\x8B"},  // zero width space stays
      {" \xC2 ", "\xC2"},                                     // ill-formed bytes stay as they are
      {"\xA0 x", "\xA0 x"},                                   // a lone continuation byte is no space
      {" \xE2\x80", "\xE2\x80"},                              // a truncated space at the end stays
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(util::trim_unicode_space(text), trimmed) << text;
}

// The one UTF-8 check of the program; the cases of the checks it replaced (the 1C route's, the
// masker's and the database reader's) stand here together.
TEST(Utf, IsValidUtf8AcceptsWellFormedTextOnly) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain ascii", true},
      {"Иванов Иван", true},
      {"Фиксация наличных", true},
      {"\u20AC", true},
      {"\U0001F600", true},
      {"\uFFFD", true},
      {"\xEF\xBB\xBF", true},            // byte order mark
      {"\xF4\x8F\xBF\xBF", true},        // U+10FFFF
      {std::string("a\0b", 3), true},     // NUL is a character
      {"\x80", false},                    // lone continuation byte
      {"\xC0\xAF", false},                // overlong "/"
      {"\xC1\xBF", false},                // overlong
      {"\xE0\x80\xAF", false},            // overlong three-byte form
      {"\xE0\x9F\xBF", false},            // overlong three-byte form
      {"\xED\xA0\x80", false},            // surrogate U+D800
      {"\xF0\x8F\xBF\xBF", false},        // overlong four-byte form
      {"\xF4\x90\x80\x80", false},        // past U+10FFFF
      {"\xF5\x80\x80\x80", false},        // lead byte never used
      {"\xFF", false},
      {"\xD0", false},                    // truncated at the end
      {"\xE2\x82", false},                // truncated at the end
      {"\xD0 ", false},                   // continuation byte missing
      {"ok\xFF", false},                  // after a run of ASCII
      {"\xC8\xE2\xE0\xED\xEE\xE2", false},  // a name in a single-byte Cyrillic code page
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(util::is_valid_utf8(text), valid) << testing::PrintToString(text);
}

// The check reads sixteen bytes at a time where the processor allows: every sequence of up to four
// bytes drawn from the boundary values of the encoding, placed across the edges of those blocks
// and after ASCII or Cyrillic, is judged as decoding step by step judges it.
TEST(Utf, IsValidUtf8AgreesWithTheDecodingStepAcrossBlockEdges) {
  const auto stepwise = [](std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
      const auto step = util::decode_utf8_step(text, pos);
      if (!step.valid) return false;
      pos += step.length;
    }
    return true;
  };
  static constexpr unsigned char kBytes[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2,
                                             0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  // A filler and where the bytes go: across a block's end, at its end, across four blocks' end;
  // the text ends after them or goes on with a run of ASCII and more of the filler.
  const std::string ascii(64, 'a');
  const std::string cyrillic = "абвгдежзийклмнопрстуфхцчшщъыьэюя";
  const std::pair<const std::string*, std::size_t> placements[] = {{&ascii, 13}, {&ascii, 15}, {&ascii, 62}, {&cyrillic, 14}};
  std::size_t disagreements = 0;
  std::string text;
  for (const auto& [filler, offset] : placements) {
    for (std::size_t length = 1; length <= 4; ++length) {
      std::size_t combinations = 1;
      for (std::size_t i = 0; i < length; ++i) combinations *= std::size(kBytes);
      for (std::size_t n = 0; n < combinations; ++n) {
        text.assign(*filler, 0, offset);
        for (std::size_t i = 0, rest = n; i < length; ++i, rest /= std::size(kBytes)) {
          text.push_back(static_cast<char>(kBytes[rest % std::size(kBytes)]));
        }
        for (const bool more : {false, true}) {
          if (more) text.append(ascii).append(*filler, 0, 20);
          if (util::is_valid_utf8(text) != stepwise(text) && ++disagreements <= 10) {
            ADD_FAILURE() << testing::PrintToString(text);
          }
        }
      }
    }
  }
  EXPECT_EQ(disagreements, 0u);
}

}  // namespace
