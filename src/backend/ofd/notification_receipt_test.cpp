// The reading of the drive's answer to a notification receipt into the two shift flags, and the
// hex form of the answer's log line.

#include "backend/ofd/notification_receipt.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace backend::ofd::detail_notification_receipt_test {

using Bytes = std::vector<std::uint8_t>;

// One row of the table. Its name becomes the test's suffix through the lambda at the end of the
// instantiation, so it must be a distinct identifier-like string.
struct Case {
  const char* name;
  Bytes answer;
  ReceiptFlags flags;
};

class ReadReceiptFlags : public ::testing::TestWithParam<Case> {};

// Compares both flags at once through the defaulted equality, so a case also fails when the other
// flag is wrongly set.
TEST_P(ReadReceiptFlags, ReadsTheTwoTagsFromTheFirstByte) {
  EXPECT_EQ(read_receipt_flags(GetParam().answer), GetParam().flags);
}

// Braced values follow field order: first the bit from tag 2006, then the one from tag 2111.
constexpr ReceiptFlags kNone{};
constexpr ReceiptFlags k2006{true, false};
constexpr ReceiptFlags k2111{false, true};
constexpr ReceiptFlags kBoth{true, true};

// Traced: in BothAmongOtherTags, tag 0x0010 with length 2 skips 0xAA 0xBB. Then 0xD6 0x07 (2006)
// and 0x3F 0x08 (2111) each carry the one-byte value 1. In RecordRunningPastTheEndStopsTheReading,
// the second head claims 5 bytes with one left, so only the first record counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadReceiptFlags,
    ::testing::Values(
        Case{"Empty", {}, kNone},
        // The drive's answer of the notification exchange's own example.
        Case{"Tag2006One", {0xD6, 0x07, 0x01, 0x00, 0x01}, k2006},
        Case{"Tag2111One", {0x3F, 0x08, 0x01, 0x00, 0x01}, k2111},
        Case{"BothAmongOtherTags",
             {0x10, 0x00, 0x02, 0x00, 0xAA, 0xBB, 0xD6, 0x07, 0x01, 0x00, 0x01, 0x3F, 0x08, 0x01, 0x00, 0x01}, kBoth},
        Case{"ValueTwo", {0xD6, 0x07, 0x01, 0x00, 0x02}, kNone},
        Case{"TwoByteValueLowByteOne", {0xD6, 0x07, 0x02, 0x00, 0x01, 0x01}, k2006},
        Case{"FourByteValue", {0x3F, 0x08, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00}, k2111},
        Case{"ThreeByteValueReadsAsZero", {0xD6, 0x07, 0x03, 0x00, 0x01, 0x00, 0x00}, kNone},
        Case{"EmptyValueReadsAsZero", {0xD6, 0x07, 0x00, 0x00}, kNone},
        Case{"LastRecordOfATagCounts", {0xD6, 0x07, 0x01, 0x00, 0x01, 0xD6, 0x07, 0x01, 0x00, 0x00}, kNone},
        Case{"LaterOneSetsIt", {0xD6, 0x07, 0x01, 0x00, 0x00, 0xD6, 0x07, 0x01, 0x00, 0x01}, k2006},
        Case{"RecordRunningPastTheEndStopsTheReading",
             {0x3F, 0x08, 0x01, 0x00, 0x01, 0xD6, 0x07, 0x05, 0x00, 0x01}, k2111},
        Case{"FewerThanFourBytesLeftAreIgnored", {0xD6, 0x07, 0x01, 0x00, 0x01, 0x3F, 0x08, 0x01}, k2006}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace backend::ofd::detail_notification_receipt_test
