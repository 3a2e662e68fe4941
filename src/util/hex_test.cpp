#include "util/hex.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Hex, LowerCaseWithoutSeparators) {
  EXPECT_EQ(util::to_hex(std::vector<std::uint8_t>{}), "");
  EXPECT_EQ(util::to_hex(std::vector<std::uint8_t>{0x00, 0x01, 0x7F, 0x80, 0xAB, 0xFF}), "00017f80abff");
  EXPECT_EQ(util::to_hex(std::string_view("\x02\xfe", 2)), "02fe");
}

}  // namespace
