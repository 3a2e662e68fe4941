/*
 * Checks the contents of LAYOUT_MAP and its one-pass replacement, and that a fur mark typed under
 * the Russian layout is recognised once repaired.
 */
#include "marking/layout_map.hpp"

#include <gtest/gtest.h>

#include <set>

#include "marking/classify.hpp"

namespace marking {
namespace {

TEST(LayoutMap, ReplacesKeysOnceAndKeepsTheRest) {
  EXPECT_EQ(apply_layout_map("йцу"), "qwe");
  EXPECT_EQ(apply_layout_map("0123456789"), "0123456789");
  EXPECT_EQ(apply_layout_map(";"), "$");   // the semicolon is itself a key
  EXPECT_EQ(apply_layout_map("ж"), ";");   // and its replacement is not replaced again
  EXPECT_EQ(apply_layout_map("Ж"), ":");
  // ',' becomes '?', and that '?' is not then turned into '&', as the key '?' itself would be.
  EXPECT_EQ(apply_layout_map("\"№:?/.,"), "@#^&|/?");
  EXPECT_EQ(apply_layout_map("ёЁхъХЪэЭбюБЮ"), "`~[]{}'\",.<>");
  EXPECT_EQ(apply_layout_map("Latin-text_=!"), "Latin-text_=!");
  EXPECT_EQ(apply_layout_map("ЯЧСМИТЬ"), "ZXCVBNM");
}

TEST(LayoutMap, IsAFunctionFromNonAsciiOrPunctuationKeysToAscii) {
  std::set<char32_t> keys;
  for (const auto& [from, to] : LAYOUT_MAP) {
    EXPECT_TRUE(keys.insert(from).second) << "key repeated: " << static_cast<std::uint32_t>(from);
    EXPECT_LT(to, 0x80u);
    const bool letter = (from >= U'a' && from <= U'z') || (from >= U'A' && from <= U'Z');
    // Keys may not be Latin letters or digits, so a code already typed in Latin passes through
    // unchanged.
    EXPECT_FALSE(letter || (from >= U'0' && from <= U'9'));
  }
  EXPECT_EQ(keys.size(), 74u);
}

TEST(LayoutMap, RepairsAScanTypedUnderTheRussianLayout) {
  // The fur mark "RU-401301-AAA0277031" typed with the Russian layout active.
  const std::string typed = "КГ-401301-ФФФ0277031";
  EXPECT_FALSE(is_ascii(typed));
  const std::string repaired = apply_layout_map(typed);
  EXPECT_TRUE(is_ascii(repaired));
  const auto code = parse_code(repaired);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(code->kind, CodeKind::fur);
  EXPECT_EQ(code->value, "RU-401301-AAA0277031");
}

}  // namespace
}  // namespace marking
