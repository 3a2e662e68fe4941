/*
 * Checks both CRCs against golden values through both the span and the string overloads. It also
 * checks that CRC-16 chained over split input equals the CRC of the whole input.
 */
#include "util/crc.hpp"
#include "util/test_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using util::testing::bytes;

// The bytes 0..255 in order, so that every table entry is used once.
std::vector<std::uint8_t> all_byte_values() {
  std::vector<std::uint8_t> v(256);
  for (int i = 0; i < 256; ++i) v[i] = static_cast<std::uint8_t>(i);
  return v;
}

// Expected values computed with an independent implementation (Python binascii / zlib).
TEST(Crc, GoldenVectors) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> data;
    std::uint16_t crc16;
    std::uint32_t crc32;
  } cases[] = {
      {"check string", bytes("123456789"), 0x29B1, 3421780262u},
      {"empty", {}, 0xFFFF, 0x00000000},
      {"register frame body", {0x01, 0x00, 0x00, 0x30, 0x00, 0x00}, 0x8E15, 0x5EF59796},
      {"all byte values", all_byte_values(), 0x3FBD, 0x29058C73},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::crc16_ccitt_false(c.data), c.crc16) << c.name;
    EXPECT_EQ(util::crc32(c.data), c.crc32) << c.name;
    // The same bytes as a std::string, so that both overloads must agree on each case.
    const std::string text(c.data.begin(), c.data.end());
    EXPECT_EQ(util::crc16_ccitt_false(text), c.crc16) << c.name;
    EXPECT_EQ(util::crc32(text), c.crc32) << c.name;
  }
}

TEST(Crc, Crc16ContinuesFromPreviousResult) {
  const auto head = bytes("1234");
  const auto tail = bytes("56789");
  // Passing the head's result as init for the tail gives the check value of the whole "123456789".
  EXPECT_EQ(util::crc16_ccitt_false(tail, util::crc16_ccitt_false(head)), 0x29B1);
}

}  // namespace
