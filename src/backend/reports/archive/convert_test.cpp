// The converters of the reading report on the answer bytes themselves: the value encodings of
// every field, the layouts of the short and the extended form, the registration report's record
// walk, the operator receipt, and the answers that end before their layout does.

#include "backend/reports/archive/convert.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "backend/reports/archive/archive_script.hpp"
#include "backend/reports/archive/convert_fuzz_checks.hpp"
#include "tlv/test_hex.hpp"
#include "util/test_support.hpp"

namespace backend::reports::archive::convert_tests {
namespace {

using Bytes = std::vector<std::uint8_t>;
using tlv::test::hex;

// Copies the characters as bytes with no terminator, so padded strings keep their spaces.
Bytes text(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

// Joins the parts in the order given; answers and expected outputs are assembled from it.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The zone is pinned once before any test of the suite, because the converters turn local
// date-times into seconds: 10:30 Moscow in kHead becomes the 07:30Z of kHeadRecords.
class ConvertTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::pin_moscow_time(); }
};

// 2024-03-15 10:30 Moscow, document 17, fiscal sign bytes 11 22 33 44.
const Bytes kHead = hex("18 03 0f 0a 1e | 11 00 00 00 | 11 22 33 44");
// 1012 = 2024-03-15T07:30:00Z, 1040 = 17, 1077 = 00 00 44 33 22 11.
const Bytes kHeadRecords = hex("f4 03 04 00 f8 f8 f3 65 | 10 04 04 00 11 00 00 00 | 35 04 06 00 00 00 44 33 22 11");

// A failed conversion is reported through EXPECT with the converter's detail, but the writer's
// bytes are still returned so the calling comparison runs.
Bytes short_record(const Bytes& answer) {
  tlv::TlvBuffer writer;
  auto converted = write_short_record(writer, answer);
  EXPECT_TRUE(converted) << (converted ? "" : converted.error().detail);
  return Bytes(writer.bytes().begin(), writer.bytes().end());
}

Bytes extended_record(const Bytes& answer) {
  tlv::TlvBuffer writer;
  auto converted = write_extended_record(writer, answer);
  EXPECT_TRUE(converted) << (converted ? "" : converted.error().detail);
  return Bytes(writer.bytes().begin(), writer.bytes().end());
}

// Every output starts with tag 100 + type and the value length, little-endian. For type 2, 0x66 =
// 102 and 0x22 = 34, which is the 26 bytes of kHeadRecords (8 + 8 + 10) plus the 8-byte 1038
// record. A receipt of amount 0 gives 26 + 5 + 5 = 36 = 0x24. Amounts keep their bytes up to the
// last non-zero one, at least one, so 00 01 00 00 00 becomes 00 01.
TEST_F(ConvertTest, ShortFormOfEachTypeGivesItsRecords) {
  struct Case {
    const char* what;
    Bytes answer;
    Bytes expected;
  };
  // For closing the drive, 1018 is the INN with spaces cut and then padded to 12 bytes, and 1037
  // is padded to 20, giving 66 = 26 + 16 + 24. The unknown type 0x63 and registration type 1 give
  // a header with length 0. An all-zero date gives 1012 = 0 rather than a failure.
  const Case cases[] = {
      {"shift opening: 1038 widened to four bytes", cat({hex("00 02 01"), kHead, hex("05 00")}),
       cat({hex("66 00 22 00"), kHeadRecords, hex("0e 04 04 00 05 00 00 00")})},
      {"shift closing; bytes after the fields ignored", cat({hex("00 05 00"), kHead, hex("05 01 aa bb")}),
       cat({hex("69 00 22 00"), kHeadRecords, hex("0e 04 04 00 05 01 00 00")})},
      {"receipt of amount 0: 1020 is one byte 00", cat({hex("00 03 01"), kHead, hex("01 | 00 00 00 00 00")}),
       cat({hex("67 00 24 00"), kHeadRecords, hex("1e 04 01 00 01 | fc 03 01 00 00")})},
      {"correction receipt of amount 0x0100: 1020 is 00 01", cat({hex("00 1f 01"), kHead, hex("02 | 00 01 00 00 00")}),
       cat({hex("83 00 25 00"), kHeadRecords, hex("1e 04 01 00 02 | fc 03 02 00 00 01")})},
      {"strict reporting form of a five-byte amount", cat({hex("00 04 01"), kHead, hex("01 | 05 04 03 02 01")}),
       cat({hex("68 00 28 00"), kHeadRecords, hex("1e 04 01 00 01 | fc 03 05 00 05 04 03 02 01")})},
      {"correction of a strict reporting form", cat({hex("00 29 00"), kHead, hex("03 | 10 00 00 00 00")}),
       cat({hex("8d 00 24 00"), kHeadRecords, hex("1e 04 01 00 03 | fc 03 01 00 10")})},
      {"closing of the drive: INN and registration number trimmed and padded again",
       cat({hex("00 06 01"), kHead, text(" 7707083893 "), text("  0000000001012345  ")}),
       cat({hex("6a 00 42 00"), kHeadRecords, hex("fa 03 0c 00"), text("7707083893  "), hex("0d 04 14 00"),
            text("0000000001012345    ")})},
      {"state report: 1098 the first unsent day's midnight, local time",
       cat({hex("00 15 01"), kHead, hex("03 00 00 00 | 18 03 0e")}),
       cat({hex("79 00 2a 00"), kHeadRecords, hex("49 04 04 00 03 00 00 00 | 4a 04 04 00 d0 13 f2 65")})},
      {"an unknown type: its STLV stays empty", hex("00 63 01 | 01 02 03"), hex("c7 00 00 00")},
      {"registration report type: not converted either", cat({hex("00 01 01"), kHead}), hex("65 00 00 00")},
      {"all-zero date-time gives 0", hex("00 02 01 | 00 00 00 00 00 | 01 00 00 00 | 00 00 00 01 | 01 00"),
       hex("66 00 22 00 | f4 03 04 00 00 00 00 00 | 10 04 04 00 01 00 00 00 | 35 04 06 00 00 00 01 00 00 00 | "
           "0e 04 04 00 01 00 00 00")},
  };
  // The case text is streamed with each mismatch so the failing row is named.
  for (const auto& c : cases) EXPECT_EQ(short_record(c.answer), c.expected) << c.what;
}

// The type is the answer's second byte whatever its value, and the receipt flag is true only for a
// third byte of 1. Three bytes of an unknown type are enough to succeed.
TEST_F(ConvertTest, ShortFormTellsTypeAndReceiptFlag) {
  struct Case {
    Bytes answer;
    ShortRecord expected;
  };
  const Case cases[] = {
      {cat({hex("00 02 01"), kHead, hex("05 00")}), {2, true}},
      {cat({hex("00 02 00"), kHead, hex("05 00")}), {2, false}},
      {hex("00 63 01"), {99, true}},
      {hex("00 63 02"), {99, false}},  // only 1 says the receipt came
  };
  for (const auto& c : cases) {
    // A new writer per case, since a writer keeps what earlier calls wrote.
    tlv::TlvBuffer writer;
    EXPECT_EQ(write_short_record(writer, c.answer), c.expected);
  }
}

// The eleven sums with 1081 = 0x0100 and 1102 = 1000, the rest 0.
const Bytes kSums = hex("00 00 00 00 00 | 00 01 00 00 00 | 00 00 00 00 00 | 00 00 00 00 00 | 00 00 00 00 00 | "
                        "e8 03 00 00 00 | 00 00 00 00 00 | 00 00 00 00 00 | 00 00 00 00 00 | 00 00 00 00 00 | "
                        "00 00 00 00 00");
// Each sum is written in its fewest bytes: 1081 gives 00 01, 1102 gives e8 03, and each zero sum
// gives one byte 00. That makes 57 bytes in all.
const Bytes kSumRecords = hex("07 04 01 00 00 | 39 04 02 00 00 01 | bf 04 01 00 00 | c0 04 01 00 00 | c1 04 01 00 00 | "
                              "4e 04 02 00 e8 03 | 4f 04 01 00 00 | 50 04 01 00 00 | 51 04 01 00 00 | "
                              "52 04 01 00 00 | 53 04 01 00 00");
// Copied into a 300 record unchanged.
const Bytes kBlock300 = hex("01 02 03 04 05 06 07 08 09 0a 0b 0c");
// Sixteen bytes, the length a 1192 value must have.
const Bytes kAttribute = text("ADDITIONAL-ATTR1");

// The first byte 01 picks the extended form, the second 01 asks for 1192 and the third is the
// type. kHead is followed by the 1020 amount, the 1054 byte, the 300 block, the eleven sums and
// the attribute. The length 0x82 = 130 is 26 + 6 + 5 + 16 + 57 + 20.
TEST_F(ConvertTest, ExtendedFormWithAdditionalAttributeWrites1192) {
  const Bytes answer = cat({hex("01 01 03"), kHead, hex("00 01 00 00 00 | 01"), kBlock300, kSums, kAttribute});
  const Bytes expected = cat({hex("67 00 82 00"), kHeadRecords, hex("fc 03 02 00 00 01 | 1e 04 01 00 01"),
                              hex("2c 01 0c 00"), kBlock300, kSumRecords, hex("a8 04 10 00"), kAttribute});
  EXPECT_EQ(extended_record(answer), expected);
}

// Only a flag of 1 makes a 1192 record. With 2, the sixteen bytes are copied raw along with the
// trailing ff ee: 109 bytes of records (26 + 5 + 5 + 16 + 57) plus 18 makes 127 = 0x7f, under tag
// 100 + 31 = 0x83.
TEST_F(ConvertTest, ExtendedFormWithFlagTwoCopiesTheSixteenBytesWithTheRest) {
  const Bytes answer = cat({hex("01 02 1f"), kHead, hex("00 00 00 00 00 | 02"), kBlock300, kSums, kAttribute,
                            hex("ff ee")});
  const Bytes expected = cat({hex("83 00 7f 00"), kHeadRecords, hex("fc 03 01 00 00 | 1e 04 01 00 02"),
                              hex("2c 01 0c 00"), kBlock300, kSumRecords, kAttribute, hex("ff ee")});
  EXPECT_EQ(extended_record(answer), expected);
  tlv::TlvBuffer writer;
  EXPECT_EQ(write_extended_record(writer, answer), ExtendedRecord{31});
}

// Each answer ends inside its layout. The 80 bytes of the sum case stop inside the sums, which
// occupy bytes 33 to 88. Empty answers fail as EmptyAnswer in either form and the other cuts as
// ShortAnswer. The date bytes 18 02 1e name 30 February, which fails as BadDate.
TEST_F(ConvertTest, AnswersEndingInsideTheirLayoutFail) {
  const Bytes receipt = cat({hex("00 03 01"), kHead, hex("01 | 00 00 00 00 00")});
  const Bytes closing = cat({hex("00 06 01"), kHead, text(" 7707083893 "), text("  0000000001012345  ")});
  const Bytes extended = cat({hex("01 01 03"), kHead, hex("00 01 00 00 00 | 01"), kBlock300, kSums, kAttribute});
  struct Case {
    const char* what;
    Bytes answer;
    bool extended;
    ConvertFailure failure;
  };
  const Case cases[] = {
      {"empty short", {}, false, ConvertFailure::EmptyAnswer},
      {"empty extended", {}, true, ConvertFailure::EmptyAnswer},
      {"form byte alone", hex("00"), false, ConvertFailure::ShortAnswer},
      {"no receipt flag", hex("00 02"), false, ConvertFailure::ShortAnswer},
      {"shift number cut", cat({hex("00 02 01"), kHead, hex("05")}), false, ConvertFailure::ShortAnswer},
      {"date cut", hex("00 05 01 18 03"), false, ConvertFailure::ShortAnswer},
      {"amount cut", Bytes(receipt.begin(), receipt.end() - 1), false, ConvertFailure::ShortAnswer},
      {"registration number cut", Bytes(closing.begin(), closing.end() - 1), false, ConvertFailure::ShortAnswer},
      {"first unsent date cut", cat({hex("00 15 01"), kHead, hex("03 00 00 00 | 18 03")}), false,
       ConvertFailure::ShortAnswer},
      {"no such day", cat({hex("00 02 01 | 18 02 1e 0a 1e"), Bytes(kHead.begin() + 5, kHead.end()), hex("01 00")}),
       false, ConvertFailure::BadDate},
      {"extended form header cut", hex("01 01"), true, ConvertFailure::ShortAnswer},
      {"additional attribute cut", Bytes(extended.begin(), extended.end() - 1), true, ConvertFailure::ShortAnswer},
      {"a sum cut", Bytes(extended.begin(), extended.begin() + 80), true, ConvertFailure::ShortAnswer},
  };
  for (const auto& c : cases) {
    tlv::TlvBuffer writer;
    const auto failure = c.extended ? write_extended_record(writer, c.answer).error().failure
                                    : write_short_record(writer, c.answer).error().failure;
    EXPECT_EQ(failure, c.failure) << c.what;
  }
}

// The 88-byte head converts to 109 bytes of records. Padding it with 0xFFFF - 109 bytes, copied as
// the rest, makes the value exactly 0xFFFF, the most a 16-bit length holds; one byte more must
// fail as TooLong.
TEST_F(ConvertTest, RecordLongerThanATlvLengthFails) {
  const Bytes head = cat({hex("01 02 03"), kHead, hex("00 00 00 00 00 | 02"), kBlock300, kSums});
  Bytes longest = head;
  longest.resize(head.size() + (0xFFFF - 109), 0x5A);  // 109 bytes of records, then the rest
  tlv::TlvBuffer fits;
  ASSERT_TRUE(write_extended_record(fits, longest));
  EXPECT_EQ(fits.len(), 4u + 0xFFFF);

  longest.push_back(0x5A);
  tlv::TlvBuffer too_long;
  EXPECT_EQ(write_extended_record(too_long, longest).error().failure, ConvertFailure::TooLong);

  // close_stlv enforces the same limit on its own body.
  tlv::TlvBuffer writer;
  const auto start = open_stlv(writer, kOnlineContainer);
  writer.put_slice(Bytes(0x10000, 0));
  EXPECT_EQ(close_stlv(writer, start).error().failure, ConvertFailure::TooLong);
}

TEST_F(ConvertTest, OperatorReceiptWritesDateAndSignButNotTheNumber) {
  const Bytes sign = hex("00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11");
  const Bytes ticket = cat({hex("18 03 0f 0a 1e"), sign, hex("11 00 00 00")});
  // The ticket is five date bytes, eighteen sign bytes and the four-byte document number.
  ASSERT_EQ(ticket.size(), kOfdTicketLength);
  tlv::TlvBuffer writer;
  ASSERT_TRUE(write_ofd_receipt(writer, ticket));
  // Only the 8-byte 1012 record and the 1078 sign record (4 + 18) are written, 30 = 0x1e bytes
  // under tag 107; the number 17 at the ticket's end is dropped.
  EXPECT_EQ(Bytes(writer.bytes().begin(), writer.bytes().end()),
            cat({hex("6b 00 1e 00 | f4 03 04 00 f8 f8 f3 65 | 36 04 12 00"), sign}));
}

// Writes the tag and the value length as two little-endian bytes each, then the value.
Bytes rec(std::uint16_t tag, const Bytes& value) {
  Bytes out{static_cast<std::uint8_t>(tag), static_cast<std::uint8_t>(tag >> 8),
            static_cast<std::uint8_t>(value.size()), static_cast<std::uint8_t>(value.size() >> 8)};
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

// A 1040 value of three bytes and a 1002 value of five read as 0, while 1209's 00 01 reads as 256.
// Either 1101 or 1205 marks a change, even with an empty value. A record whose length runs past
// the end stops the walk without failing, so the 1002 after it is never read. Spaces around 1037
// are cut.
TEST_F(ConvertTest, RegistrationWalkReadsItsFields) {
  struct Case {
    const char* what;
    Bytes tlv;
    std::uint32_t ffd = 0;
    std::uint32_t number = 0;
    std::string registration_number;
    bool offline = false;
    bool reregistration = false;
  };
  const Case cases[] = {
      {"a registration report",
       cat({rec(1209, hex("04")), rec(1040, hex("09 00 00 00")), rec(1037, text(" 0000000001012345   ")),
            rec(1002, hex("00")), rec(1018, text("7707083893  "))}),
       4, 9, "0000000001012345", false, false},
      {"a change under 1205, offline",
       cat({rec(1205, hex("40 00 00 00")), rec(1002, hex("01")), rec(1040, hex("0e 00"))}),
       0, 14, "", true, true},
      {"a change under 1101 of an empty value", cat({rec(1101, {}), rec(1209, hex("02"))}), 2, 0, "", false, true},
      {"values of another length than 1, 2 or 4 read as 0",
       cat({rec(1040, hex("01 02 03")), rec(1002, hex("01 00 00 00 00")), rec(1209, hex("00 01"))}), 256, 0, "",
       false, false},
      {"a later 1037 replaces an earlier one", cat({rec(1037, text("AAA")), rec(1037, text(" BBB"))}), 0, 0, "BBB",
       false, false},
      {"a record cut short ends the walk with what was read",
       cat({rec(1040, hex("05 00 00 00")), hex("aa 04 10 00 01 02"), rec(1002, hex("01"))}), 0, 5, "", false, false},
      {"fewer than four bytes left end the walk", cat({rec(1209, hex("04")), hex("02 04 01")}), 4, 0, "", false, false},
      {"a record header alone", hex("ff ff 00 00"), 0, 0, "", false, false},
  };
  for (const auto& c : cases) {
    auto record = read_registration_record(c.tlv);
    ASSERT_TRUE(record) << c.what;
    EXPECT_EQ(record->ffd_version, c.ffd) << c.what;
    EXPECT_EQ(record->document_number, c.number) << c.what;
    EXPECT_EQ(record->registration_number, c.registration_number) << c.what;
    EXPECT_EQ(record->offline, c.offline) << c.what;
    EXPECT_EQ(record->reregistration, c.reregistration) << c.what;
    // The kept bytes must equal the input, cut records included.
    EXPECT_EQ(record->tlv, c.tlv) << c.what << ": the bytes are kept whole";
  }
}

// Only answers too short to hold one four-byte header fail.
TEST_F(ConvertTest, RegistrationAnswerWithoutARecordHeaderFails) {
  EXPECT_EQ(read_registration_record({}).error().failure, ConvertFailure::EmptyAnswer);
  EXPECT_EQ(read_registration_record(hex("02 04 01")).error().failure, ConvertFailure::ShortAnswer);
}

// The record follows a header tagged 101 (0x65), or 111 (0x6f) for a change. A value of 0xFFFF
// bytes fits, while 0x10000 fails as TooLong.
TEST_F(ConvertTest, RegistrationRecordIsCopiedUnderItsTag) {
  RegistrationRecord record;
  record.tlv = rec(1209, hex("04"));
  tlv::TlvBuffer registration;
  ASSERT_TRUE(write_registration_tlv(registration, record));
  EXPECT_EQ(Bytes(registration.bytes().begin(), registration.bytes().end()), hex("65 00 05 00 b9 04 01 00 04"));

  record.reregistration = true;
  tlv::TlvBuffer change;
  ASSERT_TRUE(write_registration_tlv(change, record));
  EXPECT_EQ(Bytes(change.bytes().begin(), change.bytes().end()), hex("6f 00 05 00 b9 04 01 00 04"));

  record.tlv.assign(0xFFFF, 0);
  tlv::TlvBuffer longest;
  EXPECT_TRUE(write_registration_tlv(longest, record));
  record.tlv.push_back(0);
  tlv::TlvBuffer too_long;
  EXPECT_EQ(write_registration_tlv(too_long, record).error().failure, ConvertFailure::TooLong);
}

// Replays each target's kept inputs through the fuzzer's own checks. These trap on a broken rule,
// so a bad input ends the process. The zone is pinned here because this test is outside
// ConvertTest.
TEST(ConvertFuzzRegression, EveryKeptInputPassesTheChecks) {
  testing::pin_moscow_time();
  const std::pair<const char*, int (*)(const std::uint8_t*, std::size_t)> targets[] = {
      {"archive_short_record", fuzz::short_record_one},
      {"archive_extended_record", fuzz::extended_record_one},
      {"registration_record", fuzz::registration_record_one},
  };
  for (const auto& [name, check] : targets) {
    util::testing::for_each_kept_input(std::string("src/backend/reports/archive/fuzz_corpus/") + name,
                                       [check](std::string_view, std::span<const std::uint8_t> input) {
                                         EXPECT_EQ(check(input.data(), input.size()), 0);
                                       });
  }
}

}  // namespace
}  // namespace backend::reports::archive::convert_tests
