// The emulated drive's side of the exchanges with the fiscal data operator and the marking system,
// in the body layouts it shares with the fake operator, and the test hooks of the emulator: faults
// aimed at one command and edits of the state in place.

#include <gtest/gtest.h>

#include "kkt_emulator/emulator.hpp"
#include "kkt_emulator/loopback_link.hpp"
#include "kkt_session/session.hpp"
#include "ofd_bodies/bodies.hpp"

namespace kkt_emulator::detail_exchange_test {

using Link = testing::LoopbackLink;

// The tests speak to the drive only through these command numbers and Link::ask.
constexpr std::uint16_t kOfdStatus = 0x2002;
constexpr std::uint16_t kTransport = 0x2102;
constexpr std::uint16_t kMessageBegin = 0x2202;
constexpr std::uint16_t kMessageBlock = 0x2302;
constexpr std::uint16_t kMessageEnd = 0x2502;
constexpr std::uint16_t kOperatorReceipt = 0x2602;
constexpr std::uint16_t kNotificationStatus = 0xBA02;
constexpr std::uint16_t kNotificationBegin = 0xBB02;
constexpr std::uint16_t kNotificationBlock = 0xBC02;
constexpr std::uint16_t kNotificationCancel = 0xBD02;
constexpr std::uint16_t kNotificationEnd = 0xBE02;
constexpr std::uint16_t kNotificationReceipt = 0xBF02;

// A drive with two unconfirmed documents, 3 and 4.
State two_unsent_documents() {
    // Each document's TLV ends in its own number, so a message's content shows which document it
    // carries; the last document number matches the highest key.
    State state;
    state.fs.life_phase = 3;
    for (std::uint32_t number : {3u, 4u}) {
        StoredDocument document;
        document.type = 3;
        document.date_time = 1710487800;
        document.tlv = {0x01, 0x02, static_cast<std::uint8_t>(number)};
        state.archive.documents[number] = document;
    }
    state.fs.last_document_number = 4;
    return state;
}

// Reads the message out in one block; its bytes.
Bytes read_message(Link& kkt) {
    // The begin answers the message length in its first two payload bytes; the block range {0, 0,
    // low, high} starts at offset 0 and asks for that whole length. at() throws if fewer bytes
    // come back.
    const auto length = kkt.ask(kMessageBegin);
    EXPECT_EQ(length.code, 0);
    const Bytes range{0, 0, length.payload.at(0), length.payload.at(1)};
    auto block = kkt.ask(kMessageBlock, range).payload;
    EXPECT_EQ(kkt.ask(kMessageEnd).code, 0);
    return block;
}

TEST(EmulatedOperatorExchange, OnlyTheReceiptForTheMessageReadOutConfirmsItsDocument) {
    Link kkt(two_unsent_documents());
    // The transport command comes first; the message then carries document 3, the oldest
    // unconfirmed one.
    ASSERT_EQ(kkt.ask(kTransport, {1}).code, 0);
    const auto message = ofd_bodies::parse_operator_message(read_message(kkt));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->document, 3u);
    EXPECT_EQ(message->content, (Bytes{0x01, 0x02, 0x03}));

    // A receipt for document 4, a notification receipt and a single zero byte all get code 0x09.
    // Document 3 stays unconfirmed and status bit 0x04 stays set.
    for (const Bytes& wrong : {ofd_bodies::operator_receipt(4), ofd_bodies::notification_receipt(3, 0, {}), Bytes{0}}) {
        EXPECT_EQ(kkt.ask(kOperatorReceipt, wrong).code, 0x09);
        EXPECT_FALSE(kkt.emulator.state().archive.documents.at(3).confirmed);
        EXPECT_EQ(kkt.ask(kOfdStatus).payload.at(0) & 0x04, 0x04) << "the answer is still due";
    }
    EXPECT_EQ(kkt.ask(kOperatorReceipt, {}).code, 0x01) << "no receipt at all";

    // Only document 3 is confirmed; a second receipt for it finds nothing due and gets 0x02.
    const auto taken = kkt.ask(kOperatorReceipt, ofd_bodies::operator_receipt(3));
    EXPECT_EQ(taken.code, 0);
    EXPECT_FALSE(taken.payload.empty());
    EXPECT_TRUE(kkt.emulator.state().archive.documents.at(3).confirmed);
    EXPECT_FALSE(kkt.emulator.state().archive.documents.at(4).confirmed);
    EXPECT_EQ(kkt.ask(kOperatorReceipt, ofd_bodies::operator_receipt(3)).code, 0x02) << "nothing is due any more";

    // After the confirmation, the next message carries document 4.
    EXPECT_EQ(ofd_bodies::parse_operator_message(read_message(kkt))->document, 4u);
}

// The exchange status is non-zero only while a read is begun (1) or read out and unanswered (2).
TEST(EmulatedNotificationExchange, TheStatusShowsAReadUnderWayOnly) {
    // Two notifications wait; the exchange always hands out the first one in the list.
    State state;
    state.marking.notifications.push_back({5, 1710487800, ofd_bodies::notification(5, Bytes(10, 0xAA))});
    state.marking.notifications.push_back({6, 1710487800, ofd_bodies::notification(6, Bytes(10, 0xBB))});
    Link kkt(state);
    auto exchange_state = [&] {
        const auto status = kkt.ask(kNotificationStatus);
        EXPECT_EQ(status.payload.size(), 13u);
        return status.payload.at(0);
    };
    EXPECT_EQ(exchange_state(), 0) << "notifications wait, no read";
    EXPECT_EQ(kkt.ask(kNotificationBlock, {0, 0, 1, 0}).code, 0x02) << "no block before the begin";
    // The length comes back low byte first: 18 bytes.
    ASSERT_EQ(kkt.ask(kNotificationBegin).payload, (Bytes{18, 0}));
    EXPECT_EQ(exchange_state(), 1);
    ASSERT_EQ(kkt.ask(kNotificationCancel).code, 0);
    EXPECT_EQ(exchange_state(), 0);
    EXPECT_EQ(kkt.ask(kNotificationEnd).code, 0x02) << "a cancelled read cannot end";

    ASSERT_EQ(kkt.ask(kNotificationBegin).code, 0);
    // One block from offset 0, 18 bytes long, reads the whole notification.
    const auto body = kkt.ask(kNotificationBlock, {0, 0, 18, 0}).payload;
    EXPECT_EQ(ofd_bodies::parse_notification(body)->number, 5u);
    ASSERT_EQ(kkt.ask(kNotificationEnd).code, 0);
    EXPECT_EQ(exchange_state(), 2);
    // A receipt for the wrong notification gets 0x09; an operator receipt gets 0x01.
    EXPECT_EQ(kkt.ask(kNotificationReceipt, ofd_bodies::notification_receipt(6, 0, {})).code, 0x09);
    EXPECT_EQ(kkt.ask(kNotificationReceipt, ofd_bodies::operator_receipt(5)).code, 0x01);
    EXPECT_EQ(exchange_state(), 2) << "a refused receipt leaves the answer due";

    // An opaque byte string carried by the receipt; the answer must hand it back unchanged.
    const Bytes records{0xD6, 0x07, 0x01, 0x00, 0x01, 0x3F, 0x08, 0x01, 0x00, 0x00};
    const auto answer = kkt.ask(kNotificationReceipt, ofd_bodies::notification_receipt(5, 0, records));
    EXPECT_EQ(answer.code, 0);
    EXPECT_EQ(answer.payload, records) << "the records from the first byte";
    EXPECT_EQ(exchange_state(), 0);
    EXPECT_EQ(kkt.emulator.state().marking.notifications.size(), 1u);

    ASSERT_EQ(kkt.ask(kNotificationBegin).code, 0);
    ASSERT_EQ(kkt.ask(kNotificationBlock, {0, 0, 18, 0}).code, 0);
    ASSERT_EQ(kkt.ask(kNotificationEnd).code, 0);
    // A receipt carrying refusal code 0x04 is answered with code 0x20 and that byte. The
    // notification is dropped all the same, so the list ends up empty.
    const auto refusal = kkt.ask(kNotificationReceipt, ofd_bodies::notification_receipt(6, 0x04, records));
    EXPECT_EQ(refusal.code, 0x20);
    EXPECT_EQ(refusal.payload, Bytes{0x04});
    EXPECT_TRUE(kkt.emulator.state().marking.notifications.empty());
    EXPECT_EQ(kkt.ask(kNotificationBegin).code, 0x08) << "nothing left";
}

TEST(EmulatorHooks, AFaultAimedAtOneCommandWaitsForItAndLeavesTheQueueAlone) {
    Link kkt;
    // The aimed fault is taken by the first 0x3102; the queued one waits for the next request,
    // 0x3002.
    kkt.emulator.inject_for(0x3102, {.kind = FaultKind::reply, .reply = {0, 0, 0x14, {}}});
    kkt.emulator.inject({.kind = FaultKind::reply, .reply = {0, 0, 0x15, {}}});
    EXPECT_EQ(kkt.ask(0x3102).code, 0x14) << "the aimed fault first, the queue kept";
    EXPECT_EQ(kkt.ask(0x3002).code, 0x15);
    EXPECT_EQ(kkt.ask(0x3102).code, 0) << "each fault once";

    // The aimed fault waits through two requests for other commands before taking effect.
    kkt.emulator.inject_for(0x3102, {.kind = FaultKind::reply, .reply = {0, 0, 0x16, {}}});
    EXPECT_EQ(kkt.ask(0x3002).code, 0) << "other commands pass by";
    EXPECT_EQ(kkt.ask(0x1002).code, 0);
    EXPECT_EQ(kkt.ask(0x3102).code, 0x16);
}

TEST(EmulatorHooks, AnEditChangesTheStateInPlaceAndCountsAsAChange) {
    Link kkt;
    EXPECT_FALSE(kkt.emulator.take_state_changed());
    // The edit counts as a change even before any request, and the next 0x3102 answer shows the
    // new number.
    kkt.emulator.edit([](State& s) { s.fs.number = "1234567890123456"; });
    EXPECT_TRUE(kkt.emulator.take_state_changed());
    const auto number = kkt.ask(0x3102).payload;
    EXPECT_EQ(std::string(number.begin(), number.end()), "1234567890123456");
}

TEST(EmulatorHooks, AddressParametersAsTheServiceWritesThem) {
    State state;
    // Stored under 0xE100 as two records: tag 0xE101 holds the 9-byte host, and tag 0xE102 holds
    // the port as four bytes, low first. 70000 is 0x00011170, sent as 70 11 01 00, which does not
    // fit in 16 bits.
    set_address_parameter(state, kOfdAddressParameter, "127.0.0.1", 70000);
    EXPECT_EQ(state.parameters.at(0xE100), (Bytes{0x01, 0xE1, 9, 0, '1', '2', '7', '.', '0', '.', '0', '.', '1',
                                                 0x02, 0xE1, 4, 0, 0x70, 0x11, 0x01, 0x00}));
}

}  // namespace kkt_emulator::detail_exchange_test
