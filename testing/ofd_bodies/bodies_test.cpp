#include "ofd_bodies/bodies.hpp"

#include <gtest/gtest.h>

namespace ofd_bodies {
namespace {

TEST(OfdBodies, OperatorMessageCarriesItsDocumentAndItsReceiptNamesIt) {
    const Bytes content{0x01, 0x02, 0x03};
    const auto message = operator_message(0x01020304, content);
    EXPECT_EQ(message, (Bytes{'O', 'F', 'D', 0x01, 0x04, 0x03, 0x02, 0x01, 0x01, 0x02, 0x03}));
    const auto parsed = parse_operator_message(message);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->document, 0x01020304u);
    EXPECT_EQ(parsed->content, content);

    EXPECT_EQ(parse_operator_receipt(operator_receipt(7)), 7u);
    EXPECT_EQ(parse_operator_receipt(operator_receipt(7)), parse_operator_receipt(Bytes{'R', 'C', 'P', 1, 7, 0, 0, 0}));
}

TEST(OfdBodies, NotificationReceiptCarriesNumberRefusalAndRecords) {
    Bytes records;
    append_record_u8(records, 2006, 1);
    EXPECT_EQ(records, (Bytes{0xD6, 0x07, 0x01, 0x00, 0x01}));
    const auto receipt = parse_notification_receipt(notification_receipt(9, 0, records));
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->number, 9u);
    EXPECT_EQ(receipt->refusal, 0);
    EXPECT_EQ(receipt->records, records);
    EXPECT_EQ(parse_notification_receipt(notification_receipt(9, 5, {}))->refusal, 5);

    const auto notification_bytes = notification(3, records);
    ASSERT_TRUE(parse_notification(notification_bytes));
    EXPECT_EQ(parse_notification(notification_bytes)->number, 3u);
}

TEST(OfdBodies, NoLayoutIsTakenForAnother) {
    const Bytes samples[] = {operator_message(1, {}), operator_receipt(1), notification(1, {}),
                             notification_receipt(1, 0, {}), key_answer(), Bytes{}, Bytes{'O', 'F', 'D'}};
    int messages = 0, receipts = 0, notifications = 0, notification_receipts = 0;
    for (const auto& s : samples) {
        messages += parse_operator_message(s).has_value();
        receipts += parse_operator_receipt(s).has_value();
        notifications += parse_notification(s).has_value();
        notification_receipts += parse_notification_receipt(s).has_value();
    }
    EXPECT_EQ(messages, 1);
    EXPECT_EQ(receipts, 1);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(notification_receipts, 1);
    EXPECT_TRUE(is_key_request(Bytes{'K', 'E', 'Y', '1'}));
    EXPECT_FALSE(is_key_request(key_answer()));
}

}  // namespace
}  // namespace ofd_bodies
