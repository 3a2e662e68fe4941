/*
 * Tests parse_registration_data by feeding it records one at a time into a single
 * RegistrationData, the same way the register's block is read. The first test reads a full block
 * and compares every field. Later tests check that a repeated tag overwrites the earlier value,
 * and that listTags records whether a list tag was present without taking part in equality. They
 * also check that a value of an unexpected width still parses, and that a value shorter than its
 * declared length fails and leaves the field unset.
 */
#include "transform/registration_data.hpp"

#include <gtest/gtest.h>

#include "tlv/test_hex.hpp"

namespace {

using tlv::test::hex;
using transform::RegistrationData;

// Applies a block the way the register's reader walks it: record by record while a header fits;
// a record running past the end stops the walk.
RegistrationData walk(const std::vector<std::uint8_t>& block) {
    RegistrationData data;
    tlv::BufReader r(block);
    // Four bytes are the record header: a 16-bit tag, then a 16-bit length.
    while (r.remaining() >= 4) {
        const auto tag = r.read_u16().value();
        const auto len = r.read_u16().value();
        // A record whose length runs past the end is never handed to the parser. This is how the
        // final 1021 record in the first test drops out.
        if (len > r.remaining()) break;
        const auto before = r.position();
        EXPECT_TRUE(transform::parse_registration_data(data, r, tag, len).has_value()) << tag;
        // The parser must consume exactly len bytes even for unknown tags (1290) or odd widths;
        // otherwise the next header would be read from the wrong place.
        EXPECT_EQ(r.position() - before, len) << tag;
    }
    return data;
}

TEST(RegistrationData, ReadsTheRegistersBlock) {
    const auto block = hex(
        "B9 04 01 00 04"                                                  // 1209 FFD version
        "F4 03 04 00 00 CD B0 63"                                         // 1012 2023-01-01T00:00:00Z
        "10 04 04 00 01 00 00 00"                                         // 1040
        "11 04 10 00 39 39 39 39 30 37 38 39 30 30 30 31 32 33 34 35"    // 1041
        "18 04 07 00 90 AE AC A0 E8 AA A0"                                // 1048 Ромашка
        "FA 03 0C 00 37 37 30 31 32 33 34 35 36 37 20 20"                 // 1018 padded
        "26 04 01 00 18"                                                  // 1062 bits 3, 4
        "0D 04 14 00 30 30 30 30 30 30 30 30 30 31 30 31 32 33 34 35 20 20 20 20"  // 1037
        "21 04 01 00 13"                                                  // 1057 bits 0, 1, 4
        "F9 03 0C 00 30 30 30 30 30 30 30 30 30 30 30 30"                 // 1017
        "EA 03 01 00 00"                                                  // 1002 false
        "20 04 01 00 01"                                                  // 1056 true
        "E9 03 01 00 02"                                                  // 1001 non-zero: true
        "6C 32 01 00 01"                                                  // 12908 marking
        "3C 75 01 00 00"                                                  // 30012 lombard
        "3D 75 01 00 05"                                                  // 30013 insurance
        "0A 05 02 00 AA BB"                                               // 1290 unknown
        "A5 04 01 00 04"                                                  // 1189
        "A6 04 01 00 04"                                                  // 1190
        "FB 04 03 00 01 02 03"                                            // 1275
        "FA 04 03 00 61 62 63"                                            // 1274
        "FD 03 05 00 41");                                                // 1021 cut off

    // Only the fields set here may come out set; any other field must stay an empty optional for
    // the equality check to pass.
    RegistrationData expected;
    expected.documentFormatVersion = 4;
    expected.dateTime = "2023-01-01T00:00:00";
    expected.fiscalDocumentNumber = 1;
    expected.fiscalDriveNumber = "9999078900012345";
    expected.user = "Ромашка";
    expected.userInn = "7701234567";
    expected.taxationTypes = {3, 4};
    expected.kktRegId = "0000000001012345";
    expected.paymentAgentTypes = {0, 1, 4};
    expected.ofdInn = "000000000000";
    expected.offlineMode = false;
    expected.encryptionSign = true;
    expected.autoMode = true;
    expected.markingSign = true;
    expected.lombardSign = false;
    expected.insuranceSign = true;
    expected.documentKktVersion = 4;
    expected.documentFdVersion = 4;
    // 1275 arrives as raw bytes 01 02 03 and is stored as their base64 text.
    expected.additionalData = "AQID";
    expected.additionalProperty = "abc";

    const auto data = walk(block);
    EXPECT_EQ(data, expected);
    // No record in the block carries these, so they stay empty.
    EXPECT_FALSE(data.operator_);
    EXPECT_FALSE(data.bsoSign);
}

TEST(RegistrationData, LaterRecordsReplaceEarlierOnes) {
    // The second 1062 carries a zero mask. It replaces the earlier list with an empty one rather
    // than merging with it, and the second 1048 likewise replaces "A" with "B".
    const auto data = walk(hex("26 04 01 00 01 | 26 04 01 00 00 | 18 04 01 00 41 | 18 04 01 00 42"));
    EXPECT_TRUE(data.taxationTypes.empty());
    EXPECT_EQ(data.user, "B");
    // A one-byte mask of 01 has only bit 0 set, so the list becomes {0}.
    EXPECT_EQ(walk(hex("26 04 01 00 01")).taxationTypes, std::vector<std::uint32_t>{0});
}

TEST(RegistrationData, RecordsWhichListTagsWereGiven) {
    struct Case {
        const char* what;
        const char* block;
        bool taxation;
        bool agents;
    };
    // The zero cases show presence is recorded from the tag alone, even when the mask lists
    // nothing.
    const Case cases[] = {
        {"neither", "18 04 01 00 41", false, false},
        {"1062 zero", "26 04 01 00 00", true, false},
        {"1057 zero", "21 04 01 00 00", false, true},
        {"both set", "26 04 01 00 03 | 21 04 01 00 40", true, true},
    };
    for (const auto& c : cases) {
        const auto data = walk(hex(c.block));
        EXPECT_EQ(data.listTags.taxationTypes, c.taxation) << c.what;
        EXPECT_EQ(data.listTags.paymentAgentTypes, c.agents) << c.what;
    }
    // Presence is set, yet the result equals a default object, so equality ignores listTags.
    EXPECT_EQ(walk(hex("26 04 01 00 00")), RegistrationData{}) << "presence takes no part in comparing";
}

TEST(RegistrationData, UnexpectedLengthsReadAsZero) {
    // 1209 and 1056 carry three bytes and read as 0 and false. 1040 carries two bytes, 34 12, and
    // reads little-endian as 0x1234.
    const auto data = walk(hex("B9 04 03 00 04 00 00 | 20 04 03 00 01 00 00 | 10 04 02 00 34 12"));
    EXPECT_EQ(data.documentFormatVersion, 0u);
    EXPECT_EQ(data.encryptionSign, false);
    EXPECT_EQ(data.fiscalDocumentNumber, 0x1234u);
}

TEST(RegistrationData, ValueShorterThanItsLengthFails) {
    const auto value = hex("41 42");
    tlv::BufReader r(value);
    RegistrationData data;
    // The reader holds two bytes but the record claims three, so reading 1048 must fail rather
    // than take a short text.
    auto result = transform::parse_registration_data(data, r, 1048, 3);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, tlv::ErrorKind::unexpected_end);
    EXPECT_FALSE(data.user);
}

}  // namespace
