/*
 * Checks empty input, nibble order at the 0x7F/0x80 and 0xFF edges, the string_view overload, and
 * that separators appear only between bytes.
 */
#include "util/hex.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Hex, LowerCaseWithoutSeparators) {
  EXPECT_EQ(util::to_hex(std::vector<std::uint8_t>{}), "");
  EXPECT_EQ(util::to_hex(std::vector<std::uint8_t>{0x00, 0x01, 0x7F, 0x80, 0xAB, 0xFF}), "00017f80abff");
  EXPECT_EQ(util::to_hex(std::string_view("\x02\xfe", 2)), "02fe");
}

TEST(Hex, SpacedLowercasePairsSeparatedByOneSpace) {
  using Bytes = std::vector<std::uint8_t>;
  EXPECT_EQ(util::to_spaced_hex(Bytes{}), "");
  EXPECT_EQ(util::to_spaced_hex(Bytes{0x0A}), "0a");
  EXPECT_EQ(util::to_spaced_hex(Bytes{0x0A, 0x1B, 0xFF, 0x00}), "0a 1b ff 00");
}

}  // namespace
