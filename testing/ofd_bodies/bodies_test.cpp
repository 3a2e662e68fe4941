/*
 * Round-trips each layout through its builder and parser and pins the exact bytes of several
 * builders. Checks that malformed code check answers and key answers are rejected. Feeds one
 * sample of each layout, plus junk, to every parser to show that each parser accepts exactly one
 * of them.
 */
#include "ofd_bodies/bodies.hpp"

#include <gtest/gtest.h>

namespace ofd_bodies {
namespace {

TEST(OfdBodies, OperatorMessageCarriesItsDocumentAndItsReceiptNamesIt) {
    const Bytes content{0x01, 0x02, 0x03};
    const auto message = operator_message(0x01020304, content);
    // 0x01020304 appears as 04 03 02 01 after the four magic bytes: the document number is
    // little-endian.
    EXPECT_EQ(message, (Bytes{'O', 'F', 'D', 0x01, 0x04, 0x03, 0x02, 0x01, 0x01, 0x02, 0x03}));
    const auto parsed = parse_operator_message(message);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->document, 0x01020304u);
    EXPECT_EQ(parsed->content, content);

    EXPECT_EQ(parse_operator_receipt(operator_receipt(7)), 7u);
    // The hand-built receipt must parse like the built one, which pins the byte layout itself and
    // not only the round trip.
    EXPECT_EQ(parse_operator_receipt(operator_receipt(7)), parse_operator_receipt(Bytes{'R', 'C', 'P', 1, 7, 0, 0, 0}));
}

TEST(OfdBodies, NotificationReceiptCarriesNumberRefusalAndRecords) {
    Bytes records;
    append_record_u8(records, 2006, 1);
    // Tag 2006 is 0x07D6, stored low byte first, then length 1 as 01 00, then the single value
    // byte.
    EXPECT_EQ(records, (Bytes{0xD6, 0x07, 0x01, 0x00, 0x01}));
    const auto receipt = parse_notification_receipt(notification_receipt(9, 0, records));
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->number, 9u);
    EXPECT_EQ(receipt->refusal, 0);
    EXPECT_EQ(receipt->records, records);
    // A refusal with no records still parses, and the refusal byte at offset 8 comes back
    // unchanged.
    EXPECT_EQ(parse_notification_receipt(notification_receipt(9, 5, {}))->refusal, 5);

    const auto notification_bytes = notification(3, records);
    ASSERT_TRUE(parse_notification(notification_bytes));
    EXPECT_EQ(parse_notification(notification_bytes)->number, 3u);
}

TEST(OfdBodies, CodeCheckCarriesTheCodeBothWays) {
    // 0x1D inside the code shows that the code travels as raw bytes, not as text.
    const Bytes code{'0', '1', 0x1D, '9'};
    Bytes records;
    append_record_u8(records, 2003, 1);
    const auto request = code_check_request(code, records);
    // The length byte 4 precedes the code, and the records follow it unchanged.
    EXPECT_EQ(request, (Bytes{'C', 'C', 'Q', 0x01, 0x04, '0', '1', 0x1D, '9', 0xD3, 0x07, 0x01, 0x00, 0x01}));
    EXPECT_EQ(parse_code_check_request(request), (CodeCheckRequest{code, records}));
    EXPECT_EQ(parse_code_check_request(code_check_request(code, {})), (CodeCheckRequest{code, {}}));

    const auto answer = code_check_answer(code, false, records);
    EXPECT_EQ(answer, (Bytes{'C', 'C', 'A', 0x01, 0x04, '0', '1', 0x1D, '9', 0x00, 0xD3, 0x07, 0x01, 0x00, 0x01}));
    EXPECT_EQ(parse_code_check_answer(answer), (CodeCheckAnswer{code, false, records}));
    EXPECT_EQ(code_check_answer(code, true, records), (Bytes{'C', 'C', 'A', 0x01, 0x04, '0', '1', 0x1D, '9', 0x01}))
        << "no data carries no records";
    EXPECT_EQ(parse_code_check_answer(code_check_answer(code, true, {})), (CodeCheckAnswer{code, true, {}}));

    // With length 5 the code swallows the trailing 0x00 and leaves no kind byte; the other three
    // fail the missing-kind, kind-above-1 and no-data-with-records checks.
    for (const Bytes& broken : {Bytes{'C', 'C', 'A', 0x01, 0x05, '0', '1', 0x1D, '9', 0x00},  // code runs past
                                Bytes{'C', 'C', 'A', 0x01, 0x00},                            // no kind byte
                                Bytes{'C', 'C', 'A', 0x01, 0x00, 0x02},                      // unknown kind
                                Bytes{'C', 'C', 'A', 0x01, 0x00, 0x01, 0x00}}) {             // no data and more
        EXPECT_FALSE(parse_code_check_answer(broken));
    }
}

TEST(OfdBodies, KeyAnswerNamesTheDriveOfTheRequest) {
    const Bytes drive{'9', '9', '1'};
    EXPECT_EQ(key_request(drive), (Bytes{'K', 'E', 'Y', '9', '9', '1'}));
    EXPECT_EQ(parse_key_request(key_request(drive)), drive);
    const KeyAnswer refused{KeyOutcome::refused, 5, drive};
    EXPECT_EQ(key_answer(refused), (Bytes{'K', 'A', 'N', 0x01, 0x02, 0x05, '9', '9', '1'}));
    EXPECT_EQ(parse_key_answer(key_answer(refused)), refused);
    EXPECT_EQ(parse_key_answer(key_answer({KeyOutcome::more, 0, {}})), (KeyAnswer{KeyOutcome::more, 0, {}}));
    // Outcome 3 lies above refused, and the second body, only five bytes, lacks the status byte.
    EXPECT_FALSE(parse_key_answer(Bytes{'K', 'A', 'N', 0x01, 0x03, 0x00}));
    EXPECT_FALSE(parse_key_answer(Bytes{'K', 'A', 'N', 0x01, 0x00}));
}

TEST(OfdBodies, NoLayoutIsTakenForAnother) {
    const Bytes code{'c'};
    // One body of each layout, plus an empty body and a bare magic too short for any layout; every
    // parser should accept only its own sample.
    const Bytes samples[] = {operator_message(1, {}),   operator_receipt(1),
                             notification(1, {}),       notification_receipt(1, 0, {}),
                             code_check_request(code, {}), code_check_answer(code, true, {}),
                             key_request(code),         key_answer({}),
                             Bytes{},                   Bytes{'O', 'F', 'D'}};
    int messages = 0, receipts = 0, notifications = 0, notification_receipts = 0, checks = 0, check_answers = 0,
        key_requests = 0, key_answers = 0;
    for (const auto& s : samples) {
        // has_value() adds 0 or 1, so each counter ends up as the number of samples that parser
        // accepted.
        messages += parse_operator_message(s).has_value();
        receipts += parse_operator_receipt(s).has_value();
        notifications += parse_notification(s).has_value();
        notification_receipts += parse_notification_receipt(s).has_value();
        checks += parse_code_check_request(s).has_value();
        check_answers += parse_code_check_answer(s).has_value();
        key_requests += parse_key_request(s).has_value();
        key_answers += parse_key_answer(s).has_value();
    }
    for (const int count : {messages, receipts, notifications, notification_receipts, checks, check_answers,
                            key_requests, key_answers}) {
        EXPECT_EQ(count, 1);
    }
}

}  // namespace
}  // namespace ofd_bodies
