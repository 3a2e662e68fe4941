#include "util/utf.hpp"

#include <gtest/gtest.h>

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

}  // namespace
