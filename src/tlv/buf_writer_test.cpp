/*
 * Tests for the tag writers, BufWriter's raw puts and TlvBuffer's STLV nesting, compared as hex
 * text. A tag header in the expected bytes is the tag number then the value length, both u16
 * little-endian; for example 1055 = 0x041F gives 1F 04. Each kCases entry writes into a fresh
 * BufWriter. The TlvBuffer tests check that lengths are filled in innermost first and that an
 * end_stlv with no open STLV is ignored.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "tlv/buf_writer.hpp"
#include "tlv/tag_writer.hpp"
#include "tlv/test_hex.hpp"
#include "tlv/tlv_buffer.hpp"

namespace {

using tlv::test::hex;
using tlv::test::to_hex;

// One table row: a label for failure messages, the write to perform, and the expected hex; an
// empty expectation means nothing may be written.
struct Case {
    const char* name;
    std::function<void(tlv::BufWriter&)> write;
    const char* expected;
};

const std::vector<std::uint32_t> kZeroAndTwo{0, 2};
const std::vector<std::uint32_t> kNone{};
// Index 8 is expected to come out as bit 0, the value 01.
const std::vector<std::uint32_t> kWrapsToOne{8};

// Worked values: 1.005 gives decimals 03 and N = 1005 = 0x03ED, written ED 03. 0.1+0.2 needs 17
// decimals (0x11) and N 0x6A94D74F430004 in seven bytes, so the length is 8. 1e20 exceeds 64 bits,
// so N is all FF. Tax system 9 and bitmask index 8 match 1 << (index mod 8). Guillemets become 22
// in write_string_tag but 3F in fixed strings.
const Case kCases[] = {
    // FVLN quantity: decimals byte, then N = quantity * 10^decimals in the fewest bytes.
    {"fvln 1.0", [](auto& w) { tlv::write_fvln_tag(w, 1.0); }, "FF 03 02 00 00 01"},
    {"fvln 0.5", [](auto& w) { tlv::write_fvln_tag(w, 0.5); }, "FF 03 02 00 01 05"},
    {"fvln 1000", [](auto& w) { tlv::write_fvln_tag(w, 1000.0); }, "FF 03 03 00 00 E8 03"},
    {"fvln 1.005", [](auto& w) { tlv::write_fvln_tag(w, 1.005); }, "FF 03 03 00 03 ED 03"},
    {"fvln 256", [](auto& w) { tlv::write_fvln_tag(w, 256.0); }, "FF 03 03 00 00 00 01"},
    {"fvln 0.1+0.2 keeps 17 places", [](auto& w) { tlv::write_fvln_tag(w, 0.1 + 0.2); },
     "FF 03 08 00 11 04 00 43 4F D7 94 6A"},
    {"fvln negative is 0", [](auto& w) { tlv::write_fvln_tag(w, -1.5); }, "FF 03 02 00 01 00"},
    {"fvln NaN is 0", [](auto& w) { tlv::write_fvln_tag(w, std::nan("")); }, "FF 03 02 00 00 00"},
    {"fvln saturates", [](auto& w) { tlv::write_fvln_tag(w, 1e20); },
     "FF 03 09 00 00 FF FF FF FF FF FF FF FF"},
    // Taxation system 1055: 1 << index.
    {"tax system 0", [](auto& w) { tlv::write_tax_system_tag(w, 0); }, "1F 04 01 00 01"},
    {"tax system 5", [](auto& w) { tlv::write_tax_system_tag(w, 5); }, "1F 04 01 00 20"},
    {"tax system 9 wraps", [](auto& w) { tlv::write_tax_system_tag(w, 9); }, "1F 04 01 00 02"},
    // Bit masks.
    {"bitmask 0,2", [](auto& w) { tlv::write_bitmask_tag(w, 1057, kZeroAndTwo); }, "21 04 01 00 05"},
    {"bitmask empty", [](auto& w) { tlv::write_bitmask_tag(w, 1057, kNone); }, ""},
    {"bitmask 8 wraps", [](auto& w) { tlv::write_bitmask_tag(w, 1057, kWrapsToOne); }, "21 04 01 00 01"},
    // VLN.
    {"vln 0", [](auto& w) { tlv::write_vln_tag(w, 1031, 0); }, "07 04 01 00 00"},
    {"vln 255", [](auto& w) { tlv::write_vln_tag(w, 1031, 255); }, "07 04 01 00 FF"},
    {"vln 256", [](auto& w) { tlv::write_vln_tag(w, 1031, 256); }, "07 04 02 00 00 01"},
    {"vln 12345", [](auto& w) { tlv::write_vln_tag(w, 1043, 12345); }, "13 04 02 00 39 30"},
    {"vln max", [](auto& w) { tlv::write_vln_tag(w, 1031, std::numeric_limits<std::uint64_t>::max()); },
     "07 04 08 00 FF FF FF FF FF FF FF FF"},
    // Fixed-size numbers.
    {"u8", [](auto& w) { tlv::write_u8_tag(w, 1209, 2); }, "B9 04 01 00 02"},
    {"u32", [](auto& w) { tlv::write_u32_tag(w, 1038, 0x01020304); }, "0E 04 04 00 04 03 02 01"},
    {"bytes", [](auto& w) { tlv::write_bytes_tag(w, 1275, hex("01 02")); }, "FB 04 02 00 01 02"},
    // Texts.
    {"string with guillemets", [](auto& w) { tlv::write_string_tag(w, 1048, "«Ромашка»"); },
     "18 04 09 00 22 90 AE AC A0 E8 AA A0 22"},
    {"string euro sign", [](auto& w) { tlv::write_string_tag(w, 1030, "€5"); }, "06 04 02 00 3F 35"},
    {"string empty", [](auto& w) { tlv::write_string_tag(w, 1117, ""); }, "5D 04 00 00"},
    {"fixed 12 pads", [](auto& w) { tlv::write_fixed_string_tag(w, 1203, "1234567890", 12); },
     "B3 04 0C 00 31 32 33 34 35 36 37 38 39 30 20 20"},
    {"fixed 4 cuts", [](auto& w) { tlv::write_fixed_string_tag(w, 1203, "1234567890", 4); },
     "B3 04 04 00 31 32 33 34"},
    {"fixed keeps guillemets as ?", [](auto& w) { tlv::write_fixed_string_tag(w, 1230, "«A»", 5); },
     "CE 04 05 00 3F 41 3F 20 20"},
    {"fixed cuts Cyrillic by character", [](auto& w) { tlv::write_fixed_string(w, "Привет", 3); },
     "8F E0 A8"},
    {"fixed without tag", [](auto& w) { tlv::write_fixed_string(w, "Ав", 4); }, "80 A2 20 20"},
    // Raw puts.
    {"uint min 0", [](auto& w) { w.write_uint_min(0); }, "00"},
    {"uint min 255", [](auto& w) { w.write_uint_min(255); }, "FF"},
    {"uint min 256", [](auto& w) { w.write_uint_min(256); }, "00 01"},
    {"uint min 8 bytes", [](auto& w) { w.write_uint_min(0x0102030405060708); }, "08 07 06 05 04 03 02 01"},
    {"u16 le/be", [](auto& w) { w.put_u16_le(0x1234); w.put_u16_be(0x1234); }, "34 12 12 34"},
    {"u32 le/be", [](auto& w) { w.put_u32_le(0x01020304); w.put_u32_be(0x01020304); },
     "04 03 02 01 01 02 03 04"},
    {"u48 be keeps the low 48 bits", [](auto& w) { w.put_u48_be(0xFFFF010203040506); }, "01 02 03 04 05 06"},
    {"patch", [](auto& w) { w.put_slice(hex("AA BB CC DD")); w.patch_u16(1, 0x0201); }, "AA 01 02 DD"},
};

TEST(TagWriters, WriteTheValueCodings) {
    for (const auto& c : kCases) {
        tlv::BufWriter w;
        c.write(w);
        // Both sides go through to_hex, so a mismatch prints readable bytes with the case name.
        EXPECT_EQ(to_hex(w.bytes()), to_hex(hex(c.expected))) << c.name;
    }
}

TEST(TagWriters, LongTextIsCutToTheLargestLength) {
    tlv::BufWriter w;
    tlv::write_string_tag(w, 1030, std::string(70000, 'x'));
    // The length field is cut to 0xFFFF = 65535, so the total is that plus the 4-byte header.
    ASSERT_EQ(w.len(), 4u + 0xFFFF);
    EXPECT_EQ(to_hex(w.bytes().first(4)), "06 04 FF FF");
}

TEST(TlvBuffer, NestedStlvsCloseInnermostFirst) {
    tlv::TlvBuffer b;
    b.begin_stlv(1059);
    tlv::write_u8_tag(b, 1214, 4);
    b.begin_stlv(1224);
    tlv::write_string_tag(b, 1225, "A");
    b.end_stlv();
    b.end_stlv();
    // Outer length 0E = 14, made of 5 bytes for tag 1214, 4 for the inner STLV header and 5 for
    // tag 1225; the inner length is 05.
    EXPECT_EQ(to_hex(b.bytes()), to_hex(hex("23 04 0E 00 | BE 04 01 00 04 | C8 04 05 00 | C9 04 01 00 41")));
    EXPECT_EQ(b.open_stlvs(), 0u);
}

TEST(TlvBuffer, EmptyStlvAndEndWithoutBeginChangesNothing) {
    tlv::TlvBuffer b;
    // end_stlv with nothing open writes nothing.
    b.end_stlv();
    EXPECT_TRUE(b.is_empty());
    b.begin_stlv(1223);
    b.end_stlv();
    // This second end_stlv has no match and leaves the bytes unchanged.
    b.end_stlv();
    EXPECT_EQ(to_hex(b.bytes()), "C7 04 00 00");
    // take() hands back the bytes and leaves the buffer empty.
    EXPECT_EQ(to_hex(b.take()), "C7 04 00 00");
    EXPECT_TRUE(b.is_empty());
}

}  // namespace
