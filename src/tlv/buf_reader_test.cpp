/*
 * Unit tests of read_u16_at and BufReader, built on byte strings from hex(). Each test checks both
 * the returned values and how far the cursor moved. They cover little- and big-endian layout, the
 * skipping of unknown record lengths, white-space trimming in read_string and the rule that a
 * short read consumes nothing. The date tests assume a UTC+3 zone, so their expected values are a
 * UTC instant minus three hours.
 */
#include "tlv/buf_reader.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tlv/test_hex.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ReadU16At, ReadsLittleEndianWithinBounds) {
    const Bytes b{0x01, 0x34, 0x12};
    EXPECT_EQ(tlv::read_u16_at(b, 1).value(), 0x1234);
    // At offset 0 the pair is 01 34, low byte first, hence 0x3401.
    EXPECT_EQ(tlv::read_u16_at(b, 0).value(), 0x3401);
}

TEST(ReadU16At, FailsWhenTheTwoBytesDoNotFit) {
    const Bytes b{0x01, 0x34, 0x12};
    // Offset 2 leaves one byte and offset 3 none; 4 and 1000 exercise the branch for an offset
    // past the end.
    for (std::size_t offset : {2u, 3u, 4u, 1000u}) {
        auto r = tlv::read_u16_at(b, offset);
        ASSERT_FALSE(r) << offset;
        EXPECT_EQ(r.error().kind, tlv::ErrorKind::unexpected_end);
    }
    EXPECT_FALSE(tlv::read_u16_at(Bytes{}, 0));
}

}  // namespace

namespace {

using tlv::test::hex;

TEST(BufReader, ReadsFixedWidthNumbers) {
    const auto b = hex("01 | 02 01 | 04 03 02 01 | 01 02 03 04 05 06 | AA");
    tlv::BufReader r(b);
    EXPECT_EQ(r.read_u8().value(), 0x01);
    // The bytes 02 01 read little-endian give 0x0102. read_u32 likewise reverses 04 03 02 01.
    EXPECT_EQ(r.read_u16().value(), 0x0102);
    EXPECT_EQ(r.read_u32().value(), 0x01020304u);
    // read_u48_be keeps the written order, so 01..06 gives 0x010203040506.
    EXPECT_EQ(r.read_u48_be().value(), 0x010203040506u);
    EXPECT_EQ(r.remaining(), 1u);
    EXPECT_EQ(r.read_u8().value(), 0xAA);
    EXPECT_TRUE(r.empty());
}

TEST(BufReader, ReadArrayAndBytesBorrowTheInput) {
    auto b = hex("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13");
    tlv::BufReader r(b);
    auto a = r.read_array<18>().value();
    EXPECT_EQ(a[0], 0x00);
    EXPECT_EQ(a[17], 0x11);
    auto rest = r.read_bytes(2).value();
    // read_bytes returns a view into b, not a copy: its data pointer is the byte right after the
    // 18 read into the array.
    EXPECT_EQ(rest.data(), b.data() + 18);
    EXPECT_TRUE(r.empty());
}

TEST(BufReader, ReadUintByRecordLength) {
    struct Case {
        const char* bytes;
        std::size_t len;
        std::uint32_t value;
    };
    // The 3- and 6-byte records are skipped whole and give 0; the empty case is skip(0) on empty
    // input.
    for (const auto& c : {Case{"7F", 1, 0x7F}, Case{"34 12", 2, 0x1234}, Case{"78 56 34 12", 4, 0x12345678},
                          Case{"01 02 03", 3, 0}, Case{"", 0, 0}, Case{"01 02 03 04 05 06", 6, 0}}) {
        const auto b = hex(c.bytes);
        tlv::BufReader r(b);
        EXPECT_EQ(r.read_uint(c.len).value(), c.value) << c.bytes;
        EXPECT_TRUE(r.empty()) << c.bytes;
    }
}

TEST(BufReader, ReadVlnLittleEndian) {
    const auto b = hex("01 02 03 | 01 02 03 04 05 06 07 08 09");
    tlv::BufReader r(b);
    EXPECT_EQ(r.read_vln(0).value(), 0u);
    EXPECT_EQ(r.position(), 0u);
    EXPECT_EQ(r.read_vln(3).value(), 0x030201u);
    // Past eight bytes the value cannot grow; the record is still consumed whole.
    EXPECT_EQ(r.read_vln(9).value(), 0x0807060504030201u);
    EXPECT_TRUE(r.empty());
}

TEST(BufReader, ReadFiscalSign) {
    const auto b = hex("00 00 00 00 01 02 | 01 02 03 04");
    tlv::BufReader r(b);
    // Only the last four bytes 00 00 01 02 count, giving 0x0102 = 258. The following 4-byte record
    // is skipped and gives 0.
    EXPECT_EQ(r.read_fiscal_sign(6).value(), 258u);
    EXPECT_EQ(r.read_fiscal_sign(4).value(), 0u);
    EXPECT_TRUE(r.empty());

    const auto sign = hex("FF FF 89 AB CD EF");
    tlv::BufReader s(sign);
    // The leading FF FF are dropped, so they cannot set high bits of the sign.
    EXPECT_EQ(s.read_fiscal_sign(6).value(), 0x89ABCDEFu);
}

TEST(BufReader, ReadStringDecodesAndTrims) {
    struct Case {
        const char* bytes;
        std::string text;
    };
    // Tab, LF, CR, VT and FF control codes and the trailing FF byte are all trimmed, while the
    // space between A and B stays.
    const Case cases[] = {
        {"41 42 43 20 20", "ABC"},
        {"09 0A 0D 0B 0C 20 41 20 42 FF", "A B"},  // FF is a no-break space
        {"00 41 00", std::string("\0A\0", 3)},     // NUL is no white space
        {"8F E0 A8 A2 A5 E2", "Привет"},
        {"20 20", ""},
        {"", ""},
        {"1F 41 1C", "\x1F" "A\x1C"},  // separators are no white space either
    };
    for (const auto& c : cases) {
        const auto b = hex(c.bytes);
        tlv::BufReader r(b);
        EXPECT_EQ(r.read_string(b.size()).value(), c.text) << c.bytes;
        EXPECT_TRUE(r.empty());
    }
}

TEST(BufReader, EveryReadPastTheEndFailsAndConsumesNothing) {
    const auto b = hex("01 02 03");
    using Read = std::function<bool(tlv::BufReader&)>;
    const std::pair<const char*, Read> reads[] = {
        {"u32", [](tlv::BufReader& r) { return r.read_u32().has_value(); }},
        {"u48", [](tlv::BufReader& r) { return r.read_u48_be().has_value(); }},
        {"array", [](tlv::BufReader& r) { return r.read_array<4>().has_value(); }},
        {"bytes", [](tlv::BufReader& r) { return r.read_bytes(4).has_value(); }},
        {"skip", [](tlv::BufReader& r) { return r.skip(4).has_value(); }},
        {"uint 4", [](tlv::BufReader& r) { return r.read_uint(4).has_value(); }},
        {"uint 5", [](tlv::BufReader& r) { return r.read_uint(5).has_value(); }},
        {"vln", [](tlv::BufReader& r) { return r.read_vln(4).has_value(); }},
        {"fiscal sign", [](tlv::BufReader& r) { return r.read_fiscal_sign(6).has_value(); }},
        {"fiscal sign other", [](tlv::BufReader& r) { return r.read_fiscal_sign(5).has_value(); }},
        {"string", [](tlv::BufReader& r) { return r.read_string(4).has_value(); }},
        {"date", [](tlv::BufReader& r) { return r.read_fs_date_time(5).has_value(); }},
    };
    // After skip(1) two bytes remain, fewer than any of these reads asks for. The position must
    // stay at 1, including for "uint 5" and "fiscal sign other", which fail in skip.
    for (const auto& [name, read] : reads) {
        tlv::BufReader r(b);
        ASSERT_TRUE(r.skip(1).has_value());
        EXPECT_FALSE(read(r)) << name;
        EXPECT_EQ(r.position(), 1u) << name;
    }
    tlv::BufReader r(b);
    // With one byte left, even a two-byte read fails with unexpected_end.
    r.skip(2).value();
    auto e = r.read_u16();
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().kind, tlv::ErrorKind::unexpected_end);
}

TEST(BufReader, ReadFsDateTime) {
    // Tests run in Europe/Moscow, UTC+3 all year.
    const auto b = hex("17 01 01 | 17 01 01 0C 1E | 00 00 00 | 17 02 1D | 18 02 1D 17 3B");
    tlv::BufReader r(b);
    // 17 01 01 is year 0x17 = 23 after 2000, month 1, day 1 in local time; three hours are
    // subtracted for the UTC+3 zone.
    EXPECT_EQ(r.read_fs_date_time(3).value(), 1672531200u - 3 * 3600);
    // The bytes 0C 1E add 12 hours and 30 minutes to the same date.
    EXPECT_EQ(r.read_fs_date_time(5).value(), 1672531200u - 3 * 3600 + 12 * 3600 + 30 * 60);
    EXPECT_EQ(r.read_fs_date_time(3).value(), 0u);
    auto bad = r.read_fs_date_time(3);  // 2023-02-29
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, tlv::ErrorKind::invalid_date);
    // 3 + 5 + 3 + 3 = 14: the invalid date still consumed its three bytes, so the next record
    // starts in the right place.
    EXPECT_EQ(r.position(), 14u);
    // 18 02 1D is 2024-02-29, a leap day, so it is accepted, unlike the 2023 one.
    EXPECT_EQ(r.read_fs_date_time(5).value(), 1709251140u - 3 * 3600);  // 2024-02-29T23:59 local
}

TEST(BufReader, ReadFsDateTimeRefusesOtherLengths) {
    const auto b = hex("17 01 01 00 | 17 01 01 0C 1E 00");
    // None of these lengths is 3 or 5. The ten-byte input fits each one, so the record is stepped
    // over and the position equals len.
    for (std::size_t len : {0u, 1u, 4u, 6u}) {
        tlv::BufReader r(b);
        auto e = r.read_fs_date_time(len);
        ASSERT_FALSE(e) << len;
        EXPECT_EQ(e.error().message, "Cannot parse unix time: unexpected len = " + std::to_string(len));
        EXPECT_EQ(r.position(), len);
    }
}

}  // namespace
