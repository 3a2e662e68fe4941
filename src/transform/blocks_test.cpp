/*
 * Tests ffd_version against hand-written documents and split_blocks against runs of synthetic
 * records. The split tests check the block sizes, that the blocks rejoin to the input, where
 * blocks begin and which error kind comes back.
 */
#include "transform/blocks.hpp"

#include <gtest/gtest.h>

#include "tlv/test_hex.hpp"

namespace {

using tlv::test::hex;
using Bytes = std::vector<std::uint8_t>;

TEST(FfdVersion, ReadsTag1209OfADocument) {
    struct Case {
        const char* name;
        const char* bytes;
        std::optional<std::uint32_t> version;
    };
    // In "receipt, version 2" the outer tag is 3 with length 5, and the inner header B9 04 01 00
    // is tag 1209 with one value byte, 2.
    const Case cases[] = {
        {"receipt, version 2", "03 00 05 00 B9 04 01 00 02", 2},
        {"after another record", "03 00 0A 00 | 18 04 01 00 41 | B9 04 01 00 04", 4},
        {"first 1209 wins", "0B 00 0A 00 | B9 04 01 00 04 | B9 04 01 00 02", 4},
        {"two-byte value", "01 00 06 00 B9 04 02 00 04 00", 4},
        {"three-byte value reads 0", "29 00 07 00 B9 04 03 00 04 00 00", 0},
        {"outer tag 7 is no document", "07 00 05 00 B9 04 01 00 02", std::nullopt},
        {"fewer than 5 bytes", "03 00 00 00", std::nullopt},
        {"outer length 0", "03 00 00 00 00", std::nullopt},
        {"outer value cut off", "03 00 06 00 B9 04 01 00 02", std::nullopt},
        {"record past the outer value", "03 00 05 00 18 04 09 00 41 | B9 04 01 00 02", std::nullopt},
        {"no 1209", "03 00 05 00 18 04 01 00 41", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(transform::ffd_version(hex(c.bytes)), c.version) << c.name;
}

// A record of `size` bytes in all (header included) whose value bytes are `fill`.
Bytes record(std::size_t size, std::uint8_t fill) {
    // Tag bytes 23 04 read little-endian as 1059. The size must be at least 4 or the length
    // underflows; a size of 425 gives length 421, written A5 01.
    Bytes r(size, fill);
    const std::size_t len = size - 4;
    r[0] = 0x23;
    r[1] = 0x04;
    r[2] = static_cast<std::uint8_t>(len);
    r[3] = static_cast<std::uint8_t>(len >> 8);
    return r;
}

Bytes records(std::initializer_list<std::size_t> sizes) {
    Bytes out;
    // Fill counts up from 1, so the value bytes of each record tell which record it is.
    std::uint8_t fill = 1;
    for (auto s : sizes) {
        auto r = record(s, fill++);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// Besides the sizes, it checks that the blocks joined back equal the input, so no byte is lost or
// repeated; a failed split is flagged and gives an empty list.
std::vector<std::size_t> block_sizes(std::initializer_list<std::size_t> sizes, std::size_t block_size = 1024) {
    const Bytes input = records(sizes);
    auto blocks = transform::split_blocks(input, block_size);
    EXPECT_TRUE(blocks.has_value());
    if (!blocks) return {};
    std::vector<std::size_t> out;
    Bytes joined;
    for (const auto& b : *blocks) {
        out.push_back(b.size());
        joined.insert(joined.end(), b.begin(), b.end());
    }
    EXPECT_EQ(joined, input);
    return out;
}

using Sizes = std::vector<std::size_t>;

TEST(SplitBlocks, CutsBetweenWholeRecords) {
    EXPECT_EQ(block_sizes({}), Sizes{});
    // 500+500 stays below 1024 and a third 500 would pass it, so the cut falls after 1000 and the
    // last 500 fit whole.
    EXPECT_EQ(block_sizes({500, 500, 500}), (Sizes{1000, 500}));
    // 600+424 reaches 1024, so 600 goes alone and the remaining 524 form the last block.
    EXPECT_EQ(block_sizes({600, 424, 100}), (Sizes{600, 524}));
    EXPECT_EQ(block_sizes({600, 424}), (Sizes{1024}));
    EXPECT_EQ(block_sizes({1024}), (Sizes{1024}));
    // 1025 bytes in all cannot be one block, and 600+425 passes 1024, so each record is a block.
    EXPECT_EQ(block_sizes({600, 425}), (Sizes{600, 425}));
    EXPECT_EQ(block_sizes({1020, 4, 100}), (Sizes{1020, 104}));  // 1024 in a block that is not the last
    EXPECT_EQ(block_sizes({1021, 4}), (Sizes{1021, 4}));
    // Three 300s make 900, a fourth would make 1200; the last 300 are left over.
    EXPECT_EQ(block_sizes({300, 300, 300, 300, 300, 300, 300}), (Sizes{900, 900, 300}));
}

TEST(SplitBlocks, BlocksStartAtRecordHeaders) {
    const Bytes input = records({600, 425});
    const auto blocks = transform::split_blocks(input, 1024).value();
    ASSERT_EQ(blocks.size(), 2u);
    // The second block begins with the header of the 425-byte record: tag 1059, length 421.
    EXPECT_EQ(tlv::test::to_hex(std::span(blocks[1]).first(4)), "23 04 A5 01");
    // Fill 2 marks the second record, so the cut fell exactly between records.
    EXPECT_EQ(blocks[1][4], 2);
}

TEST(SplitBlocks, RecordThatCannotFitInABlockFails) {
    // Each input has a record of at least 1024 bytes that must start a block. In {500, 1500} the
    // 500 first becomes a block, then the 1500 fails.
    for (auto sizes : {records({1024, 100}), records({100, 1024, 100}), records({2000}), records({500, 1500})}) {
        auto r = transform::split_blocks(sizes, 1024);
        ASSERT_FALSE(r) << sizes.size();
        EXPECT_EQ(r.error().kind, tlv::ErrorKind::invalid_block);
    }
    auto zero = transform::split_blocks(records({8}), 0);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().kind, tlv::ErrorKind::invalid_block);
}

TEST(SplitBlocks, CutOffRecordHeaderFails) {
    Bytes input = records({8});
    // One 8-byte record plus three bytes is 11 bytes, more than the block of 10. After the first
    // record the length at offset 10 needs bytes 10 and 11, and only byte 10 exists.
    input.insert(input.end(), {0x23, 0x04, 0x00});
    auto r = transform::split_blocks(input, 10);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, tlv::ErrorKind::unexpected_end);
}

}  // namespace
