/*
 * Tests the codec against a UTF-8 listing of the upper half made elsewhere, checks that ASCII
 * passes through both ways unchanged, and runs a table of encode cases. The cases cover characters
 * outside the code page and ill-formed UTF-8. Every case also checks that encoded_length agrees
 * with the size of encode's result.
 */
#include "util/cp866.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Bytes 0x80..0xFF in order, as UTF-8 (taken from an independent IBM866 codec).
constexpr const char* kUpperHalfUtf8 =
    "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
    "абвгдежзийклмноп░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    "рстуфхцчшщъыьэюяЁёЄєЇїЎў°∙·√№¤■\u00A0";

// Every byte from 0x80 to 0xFF in ascending order, the same order as kUpperHalfUtf8.
std::string upper_half_bytes() {
  std::string bytes;
  for (int b = 0x80; b <= 0xFF; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

// Both directions plus a length of 128 show that the table is a one-to-one map with one byte per
// character.
TEST(Cp866, WholeUpperHalfBothWays) {
  EXPECT_EQ(util::cp866::decode(upper_half_bytes()), kUpperHalfUtf8);
  EXPECT_EQ(util::cp866::encode(kUpperHalfUtf8), upper_half_bytes());
  EXPECT_EQ(util::cp866::encoded_length(kUpperHalfUtf8), 128u);
}

TEST(Cp866, AsciiIsIdentity) {
  std::string ascii;
  for (int b = 0; b < 0x80; ++b) ascii.push_back(static_cast<char>(b));
  EXPECT_EQ(util::cp866::encode(ascii), ascii);
  EXPECT_EQ(util::cp866::decode(ascii), ascii);
}

// The ill-formed cases pin down how bytes group into '?': a truncated three-byte prefix is one '?'
// before 'A', while the overlong and the surrogate sequences give one '?' per byte.
TEST(Cp866, EncodeCases) {
  const struct {
    const char* utf8;
    std::string cp866;
  } cases[] = {
      {"", ""},
      {"Итого: 100,00", "\x88\xE2\xAE\xA3\xAE: 100,00"},
      {"АЯаяпрЁё", "\x80\x9F\xA0\xEF\xAF\xE0\xF0\xF1"},
      {"ЕЖЁЖ ежёж", "\x85\x86\xF0\x86 \xA5\xA6\xF1\xA6"},
      {"№ 5", "\xFC 5"},
      {"╔═╗║╚╝", "\xC9\xCD\xBB\xBA\xC8\xBC"},
      {"«Ромашка»", "?\x90\xAE\xAC\xA0\xE8\xAA\xA0?"},
      {"€ ‰ —", "? ? ?"},
      {"ÄÖ", "??"},
      {"a😀b", "a?b"},                       // 4-byte sequence, one character
      {"\xD0", "?"},                          // truncated two-byte sequence
      {"\xE2\x82" "A", "?A"},                 // truncated three-byte sequence is one subpart
      {"\xFF\xFE", "??"},
      {"\xC0\xAF", "??"},                     // overlong '/'
      {"\xED\xA0\x80", "???"},                // encoded surrogate
      {"\x80" "Я", "?\x9F"},                  // stray continuation byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::cp866::encode(c.utf8), c.cp866) << c.utf8;
    // The length is checked against the expected bytes, not against encode's output, so both
    // functions are held to the same result.
    EXPECT_EQ(util::cp866::encoded_length(c.utf8), c.cp866.size()) << c.utf8;
  }
}

// The 0x02 already in the vector must stay first, with the encoded bytes after it.
TEST(Cp866, EncodeAppendKeepsWhatIsThere) {
  std::vector<std::uint8_t> out{0x02};
  util::cp866::encode_append("Чек", out);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0x02, 0x97, 0xA5, 0xAA}));
}

TEST(Cp866, DecodeMixedText) {
  EXPECT_EQ(util::cp866::decode("\x8A\x8A\x92 \xFC" "1"), "ККТ №1");
}

}  // namespace
