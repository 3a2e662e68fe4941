#include "tlv/buf_reader.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ReadU16At, ReadsLittleEndianWithinBounds) {
    const Bytes b{0x01, 0x34, 0x12};
    EXPECT_EQ(tlv::read_u16_at(b, 1).value(), 0x1234);
    EXPECT_EQ(tlv::read_u16_at(b, 0).value(), 0x3401);
}

TEST(ReadU16At, FailsWhenTheTwoBytesDoNotFit) {
    const Bytes b{0x01, 0x34, 0x12};
    for (std::size_t offset : {2u, 3u, 4u, 1000u}) {
        auto r = tlv::read_u16_at(b, offset);
        ASSERT_FALSE(r) << offset;
        EXPECT_EQ(r.error().kind, tlv::ErrorKind::unexpected_end);
    }
    EXPECT_FALSE(tlv::read_u16_at(Bytes{}, 0));
}

}  // namespace
