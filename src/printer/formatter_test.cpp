// Line layout: wrapping at spaces, two-part lines, widths of the fonts, code page 866 bytes.

#include "printer/formatter.hpp"

#include <gtest/gtest.h>

#include "printer/test_support.hpp"

namespace printer::formatter {
namespace {

using test::bytes;

std::vector<std::string> texts(const std::vector<FormattedLine>& lines) {
  std::vector<std::string> out;
  for (const FormattedLine& line : lines) out.emplace_back(line.data.begin(), line.data.end());
  return out;
}

std::vector<std::string> texts(const std::vector<Bytes>& chunks) {
  std::vector<std::string> out;
  for (const Bytes& chunk : chunks) out.emplace_back(chunk.begin(), chunk.end());
  return out;
}

PrintLine line(std::string text, std::string right = {}) {
  PrintLine l;
  l.text = std::move(text);
  l.right = std::move(right);
  return l;
}

using Strings = std::vector<std::string>;

TEST(WrapWords, BreaksAtSpacesAndCutsLongWords) {
  struct Case {
    std::string data;
    unsigned width;
    Strings chunks;
  };
  const Case cases[] = {
      {"", 5, {}},
      {"abc", 5, {"abc"}},
      {"abc  ", 5, {"abc  "}},                      // trailing spaces kept when it fits
      {"aaa bbb ccc", 7, {"aaa", "bbb ccc"}},  // the search starts at the last byte that fits
      {"aaa   bbb", 4, {"aaa", "bbb"}},              // spaces at a break vanish on both sides
      {"  aa bb cc", 6, {"  aa", "bb cc"}},          // leading spaces stay on the first chunk
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},     // a word longer than the line is cut
      {"a    bcdef", 3, {"a", "bcd", "ef"}},         // one letter, then only spaces in reach
      {"      abc", 4, {"    ", "abc"}},             // only spaces in reach of a leading space
      {"ab cd      ", 4, {"ab", "cd"}},              // only spaces remain after a chunk
      {"abcd efgh", 4, {"abcd", "efgh"}},
      {"x", 1, {"x"}},
      {"a b", 0, {"a", "b"}},                        // width 0 is taken as 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texts(wrap_words(bytes(c.data), c.width)), c.chunks) << '"' << c.data << "\" / " << c.width;
  }
}

TEST(LayoutTwoParts, PadsOnlyWhenBothFitWithRoomToSpare) {
  EXPECT_EQ(test::hex(layout_two_parts(bytes("AB"), bytes("12"), 6)), test::hex(bytes("AB  12")));
  EXPECT_EQ(test::hex(layout_two_parts(bytes("ABC"), bytes("123"), 6)), test::hex(bytes("ABC123")));
  EXPECT_EQ(test::hex(layout_two_parts(bytes("ABCD"), bytes("123"), 6)), test::hex(bytes("ABCD123")));
  EXPECT_EQ(test::hex(layout_two_parts(bytes("ABC"), bytes(""), 6)), test::hex(bytes("ABC")));
  EXPECT_EQ(test::hex(layout_two_parts(bytes(""), bytes("12"), 6)), test::hex(bytes("    12")));
}

TEST(Format, PlainLinesWrapAtTheWidthOfTheirFont) {
  const std::string forty = "0123456789 0123456789 0123456789 0123456";
  ASSERT_EQ(forty.size(), 40u);
  EXPECT_EQ(texts(format({line(forty)}, 42)), Strings{forty});
  EXPECT_EQ(texts(format({line(forty)}, 32)), (Strings{"0123456789 0123456789", "0123456789 0123456"}));

  PrintLine wide = line("ABCDEFGHIJ KLMNOPQRST");
  wide.double_width = true;
  const auto wrapped = format({wide}, 32);  // 16 characters per line
  EXPECT_EQ(texts(wrapped), (Strings{"ABCDEFGHIJ", "KLMNOPQRST"}));
  for (const FormattedLine& l : wrapped) EXPECT_TRUE(l.double_width);
  EXPECT_EQ(texts(format({wide}, 42)), Strings{"ABCDEFGHIJ KLMNOPQRST"});  // 21 per line

  EXPECT_EQ(texts(format({line(std::string(70, 'w'))}, 32)),
            (Strings{std::string(32, 'w'), std::string(32, 'w'), std::string(6, 'w')}));
  EXPECT_EQ(texts(format({line("   indented text that goes on and on")}, 16)),
            (Strings{"   indented", "text that goes", "on and on"}));
  EXPECT_EQ(texts(format({line("")}, 32)), Strings{""});
}

TEST(Format, TwoPartLines) {
  struct Case {
    std::string left;
    std::string right;
    unsigned width;
    Strings lines;
  };
  const Case cases[] = {
      {"ИТОГ ", "12.00", 10, {"\x88\x92\x8e\x83 12.00"}},
      {"ABC ", "1234567", 10, {"ABC", "   1234567"}},
      {"ABCDEFGHIJKL", "99", 10, {"ABCDEFGHIJ", "KL      99"}},
      {std::string(20, 'L'), std::string(12, 'R'), 32, {std::string(20, 'L') + std::string(12, 'R')}},
      {std::string(19, 'L'), std::string(12, 'R'), 32, {std::string(19, 'L') + " " + std::string(12, 'R')}},
      {"ABCDEFGHIJ", "99", 10, {"ABCDEFGHIJ", "        99"}},  // a left part of exactly one line
      {"A", "123456789012", 10, {"A123456789", "       012"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texts(format({line(c.left, c.right)}, c.width)), c.lines) << c.left << "|" << c.right;
  }
}

TEST(Format, BarcodesAreNeverWrappedAndAttributesAreCopied) {
  PrintLine barcode = line(std::string(300, '1'), "ignored");
  barcode.barcode = BarcodeType::QR;
  barcode.alignment = Alignment::CENTER;
  const auto out = format({barcode}, 32);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].data, Bytes(300, '1'));
  EXPECT_EQ(out[0].barcode, BarcodeType::QR);
  EXPECT_EQ(out[0].alignment, Alignment::CENTER);

  PrintLine bold = line("aaa bbb");
  bold.bold = true;
  bold.double_height = true;
  bold.alignment = Alignment::RIGHT;
  for (const FormattedLine& l : format({bold}, 4)) {
    EXPECT_TRUE(l.bold);
    EXPECT_TRUE(l.double_height);
    EXPECT_FALSE(l.double_width);
    EXPECT_EQ(l.alignment, Alignment::RIGHT);
  }
}

TEST(Format, EncodesToCodePage866) {
  const auto out = format({line("Жук №5 €")}, 32);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(test::hex(out[0].data), "86 e3 aa 20 fc 35 20 3f");
  // Widths count printer bytes: 32 Cyrillic letters are 64 UTF-8 bytes but fill one line.
  std::string cyrillic;
  for (int i = 0; i < 32; ++i) cyrillic += "я";
  EXPECT_EQ(format({line(cyrillic)}, 32).size(), 1u);
  EXPECT_EQ(format({line(cyrillic + "я")}, 32).size(), 2u);
}

}  // namespace
}  // namespace printer::formatter
