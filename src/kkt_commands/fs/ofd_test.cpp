// The fiscal drive's commands of the exchange with the fiscal data operator.

#include "kkt_commands/fs/ofd.hpp"

#include <gtest/gtest.h>

#include "kkt_commands/command.hpp"
#include "kkt_commands/fs/fs_archive.hpp"
#include "kkt_commands/fs/fs_docs.hpp"
#include "kkt_commands/test_register.hpp"
#include "ofd_bodies/bodies.hpp"
#include "transform/ffd105_writer.hpp"

namespace kkt_commands::fs::ofd {
namespace {

using testing::Bytes;
using testing::hex;
using testing::TestRegister;

TEST(GetExchangeStatus, ThirteenBytes) {
    TestRegister kkt;
    // Counters are little-endian: 03 00 is 3 unsent documents and 02 01 00 00 is the first number
    // 0x102. The flag byte 01 sets read_in_progress.
    kkt.reply(0, 0, hex("05 01 03 00 02 01 00 00 18 03 05 0a 1e"));
    EXPECT_EQ(get_exchange_status(kkt.link()).value(), (OfdExchangeStatus{0x05, true, 3, 0x102, 1709623800}));
    // An all-zero date reads as time 0, and a flag byte of 02 is not a read in progress.
    kkt.reply(0, 0, hex("00 02 00 00 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(get_exchange_status(kkt.link()).value(), (OfdExchangeStatus{0, false, 0, 0, 0}));
    // An answer one byte short or one byte long fails on its length before any field is read.
    for (std::size_t length : {12u, 14u}) {
        kkt.reply(0, 0, Bytes(length, 0));
        EXPECT_EQ(get_exchange_status(kkt.link()).error(), KktCommandError(WrongResponseLength{})) << length;
    }
    // A zero in the date's second byte makes it no date, which gives FiscalStorageError 0x07.
    kkt.reply(0, 0, hex("00 00 00 00 00 00 00 00 18 00 05 0a 1e"));
    EXPECT_EQ(get_exchange_status(kkt.link()).error().get<FiscalStorageError>()->code, 0x07);
}

TEST(ReadOfdMessage, BlocksOfAtMost1024Bytes) {
    TestRegister kkt;
    // The length is little-endian: dc 05 is 0x05dc, which is 1500.
    kkt.reply(0, 0, hex("dc 05"));  // 1500 bytes
    kkt.reply(0, 0, Bytes(1024, 1));
    kkt.reply(0, 0, Bytes(476, 2));
    // This is the reply to 0x25, with no payload.
    kkt.reply(0, 0);
    auto message = read_ofd_message(kkt.link());
    ASSERT_TRUE(message) << message.error().debug_string();
    EXPECT_EQ(message->size(), 1500u);
    // Commands are recorded with 02 in the low byte.
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{0x2202, 0x2302, 0x2302, 0x2502}));
    // Each block request carries its offset and its length, 2 bytes each, little-endian: offset 0
    // with 0x400 (1024), then offset 0x400 with 0x1dc (476).
    EXPECT_EQ(kkt.payloads_of(0x2302), (std::vector<Bytes>{hex("00 00 00 04"), hex("00 04 dc 01")}));
}

TEST(ReadOfdMessage, AnEmptyMessageHasNoBlocks) {
    TestRegister kkt;
    // A zero length still ends the read with 0x25.
    kkt.reply(0, 0, hex("00 00"));
    kkt.reply(0, 0);
    EXPECT_EQ(read_ofd_message(kkt.link()).value(), Bytes{});
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{0x2202, 0x2502}));
    // A length answer of one byte is refused before any block is asked for.
    kkt.reply(0, 0, hex("00"));
    EXPECT_EQ(read_ofd_message(kkt.link()).error(), KktCommandError(WrongResponseLength{}));
}

TEST(ReadOfdMessage, AFailedBlockCancelsTheRead) {
    for (const bool timeout : {true, false}) {
        TestRegister kkt;
        kkt.reply(0, 0, hex("dc 05"));
        kkt.reply(0, 0, Bytes(1024, 1));
        // The second block fails either by a lost reply or by a refusal with 0x0A.
        if (timeout) kkt.silence();
        else kkt.reply(0, 0x0A);
        // The cancel is refused, yet the block's own error is what comes back.
        kkt.reply(0, 0x02);  // the cancel's own refusal changes nothing
        auto message = read_ofd_message(kkt.link());
        ASSERT_FALSE(message);
        if (timeout) EXPECT_EQ(message.error().get<kkt_session::SessionError>()->kind(), kkt_session::SessionError::Kind::Timeout);
        else EXPECT_EQ(message.error().get<FiscalStorageError>()->code, 0x0A);
        // After the failed block comes 0x24, and never 0x25.
        EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{0x2202, 0x2302, 0x2302, 0x2402}));
    }
}

TEST(OperatorExchange, AMessageReadOutAndAnsweredConfirmsTheDocument) {
    // With no reply queued, the commands are answered from the register's emulated state.
    TestRegister kkt;
    docs_parser::ffd2::FiscalReport report;
    report.userInn = "7700000000";
    report.kktRegId = "1";
    const auto d = transform::write_registration_report_ffd105(report);
    // Registers one document, number 1, which then waits for the operator.
    ASSERT_TRUE(fs_docs::send_registration(kkt.link(), d.begin, d.tlv, d.finish, false));

    auto status = get_exchange_status(kkt.link());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->unsent_count, 1);
    EXPECT_EQ(status->first_unsent_number, 1u);
    // The times are compared to the minute only.
    EXPECT_EQ(status->first_unsent_time / 60, kkt.state().archive.documents.at(1).date_time / 60);
    // Bit 0x01 of the status stays clear until the transport is reported connected.
    EXPECT_EQ(status->status & 0x01, 0) << "transport not connected yet";

    ASSERT_TRUE(set_transport_status(kkt.link(), 1));
    // Reporting the transport connected sends the single byte 01.
    EXPECT_EQ(kkt.payloads_of(0x2102), std::vector<Bytes>{{0x01}});
    auto message = read_ofd_message(kkt.link());
    ASSERT_TRUE(message) << message.error().debug_string();
    // The message read out must begin with the expected eight bytes.
    EXPECT_EQ(Bytes(message->begin(), message->begin() + 8), hex("4f 46 44 01 01 00 00 00"));
    // Once the message has been read, bit 0x04 of the status is set.
    EXPECT_EQ(get_exchange_status(kkt.link())->status & 0x04, 0x04) << "the answer is due";

    const auto receipt = ofd_bodies::operator_receipt(1);
    // The operator's receipt for document 1 goes to 0x26 unchanged and marks the document
    // confirmed in the archive.
    auto answer = send_ofd_answer(kkt.link(), receipt);
    ASSERT_TRUE(answer);
    EXPECT_EQ(kkt.payloads_of(0x2602), std::vector<Bytes>{receipt});
    EXPECT_EQ(get_exchange_status(kkt.link())->unsent_count, 0);
    auto found = fs_archive::find_document(kkt.link(), 1);
    ASSERT_TRUE(found && *found);
    EXPECT_TRUE((*found)->operatorConfirmation);

    // A queued refusal 0x02 makes one cancel fail. The next cancel, answered from state, succeeds
    // even with no read in progress.
    kkt.reply(0, 0x02);
    EXPECT_FALSE(cancel_message_read(kkt.link()));
    EXPECT_TRUE(cancel_message_read(kkt.link()));
}

// A drive holding one registered document whose message has been read out: the operator's receipt
// is due.
void read_out_one_document(TestRegister& kkt) {
    // An ASSERT in this void helper only returns from the helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test.
    docs_parser::ffd2::FiscalReport report;
    report.userInn = "7700000000";
    report.kktRegId = "1";
    const auto d = transform::write_registration_report_ffd105(report);
    ASSERT_TRUE(fs_docs::send_registration(kkt.link(), d.begin, d.tlv, d.finish, false));
    ASSERT_TRUE(set_transport_status(kkt.link(), 1));
    ASSERT_TRUE(read_ofd_message(kkt.link()));
}

TEST(SendOfdReceipt, TheReceiptGoesUnchangedAndAnAcceptedOneConfirmsTheDocument) {
    TestRegister kkt;
    ASSERT_NO_FATAL_FAILURE(read_out_one_document(kkt));
    const auto receipt = ofd_bodies::operator_receipt(1);
    auto sent = send_ofd_receipt(kkt.link(), receipt);
    ASSERT_TRUE(sent) << sent.error().debug_string();
    // The last request is the receipt's 0x26.
    EXPECT_EQ(kkt.requests().back().command, 0x2602);
    EXPECT_EQ(kkt.payloads_of(0x2602), std::vector<Bytes>{receipt});
    EXPECT_EQ(get_exchange_status(kkt.link())->unsent_count, 0);

    // Once the document is confirmed nothing is due, so a second receipt is refused with 0x02.
    auto again = send_ofd_receipt(kkt.link(), receipt);
    ASSERT_FALSE(again) << "a second receipt finds no answer due";
    EXPECT_EQ(again.error().get<FiscalStorageError>()->code, 0x02);
}

TEST(SendOfdReceipt, AReceiptForAnotherDocumentIsRefusedAndTheDocumentWaits) {
    TestRegister kkt;
    ASSERT_NO_FATAL_FAILURE(read_out_one_document(kkt));
    // A receipt for document 2 and bytes that are no receipt are both refused with 0x09, and
    // document 1 stays unconfirmed.
    for (const Bytes& foreign : {ofd_bodies::operator_receipt(2), hex("aa bb cc")}) {
        auto refused = send_ofd_receipt(kkt.link(), foreign);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().get<FiscalStorageError>()->code, 0x09);
        EXPECT_EQ(get_exchange_status(kkt.link())->unsent_count, 1);
        EXPECT_FALSE(kkt.state().archive.documents.at(1).confirmed);
    }
    // The refusals leave the due answer in place, so the right receipt still confirms the
    // document.
    EXPECT_TRUE(send_ofd_receipt(kkt.link(), ofd_bodies::operator_receipt(1))) << "its own receipt still confirms";
    EXPECT_TRUE(kkt.state().archive.documents.at(1).confirmed);
}

TEST(SendOfdReceipt, TheDrivesAnswerDecides) {
    struct Case {
        const char* name;
        std::uint8_t klass, code;
        Bytes payload;
        std::optional<KktCommandError> error;
    };
    // Answer codes 0x00, 0x80 and 0x30 with bytes pass. An empty payload fails on length even
    // after code 0x20. Code 0x14 is a FiscalStorageError that carries the payload.
    const Case cases[] = {
        {"accepted", 0, 0x00, hex("00"), std::nullopt},
        {"accepted, bit 7 set", 0, 0x80, hex("01 02"), std::nullopt},
        {"accepted with 0x30", 0, 0x30, hex("00"), std::nullopt},
        {"empty", 0, 0x00, {}, KktCommandError(WrongResponseLength{})},
        {"empty after 0x20", 0, 0x20, {}, KktCommandError(WrongResponseLength{})},
        {"refused", 0, 0x14, hex("aa"), make_fs_error(0x14, "", hex("aa"))},
    };
    for (const auto& c : cases) {
        TestRegister kkt;
        kkt.reply(c.klass, c.code, c.payload);
        // Each case queues one reply, and the receipt bytes must reach 0x26 unchanged.
        auto result = send_ofd_receipt(kkt.link(), hex("52 43 50 01"));
        EXPECT_EQ(kkt.payloads_of(0x2602), std::vector<Bytes>{hex("52 43 50 01")}) << c.name;
        if (!c.error) {
            EXPECT_TRUE(result) << c.name << ": " << result.error().debug_string();
        } else if (const auto* fs = c.error->get<FiscalStorageError>()) {
            ASSERT_FALSE(result) << c.name;
            ASSERT_NE(result.error().get<FiscalStorageError>(), nullptr) << c.name;
            EXPECT_EQ(result.error().get<FiscalStorageError>()->code, fs->code) << c.name;
            EXPECT_EQ(result.error().get<FiscalStorageError>()->data, fs->data) << c.name;
        } else {
            EXPECT_EQ(result.error(), *c.error) << c.name;
            // The length error's user-facing text is pinned as well.
            EXPECT_EQ(result.error().text(), "Ответ ККТ имеет неожиданный размер");
        }
    }
    // A drive that never answers gives a SessionError, not a drive error.
    TestRegister silent;
    silent.silence();
    auto lost = send_ofd_receipt(silent.link(), hex("01"));
    ASSERT_FALSE(lost);
    EXPECT_NE(lost.error().get<kkt_session::SessionError>(), nullptr);
}

}  // namespace
}  // namespace kkt_commands::fs::ofd
