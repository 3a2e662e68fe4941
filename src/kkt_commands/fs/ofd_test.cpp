// The fiscal drive's commands of the exchange with the fiscal data operator.

#include "kkt_commands/fs/ofd.hpp"

#include <gtest/gtest.h>

#include "kkt_commands/fs/fs_archive.hpp"
#include "kkt_commands/fs/fs_docs.hpp"
#include "kkt_commands/test_register.hpp"
#include "transform/ffd105_writer.hpp"

namespace kkt_commands::fs::ofd {
namespace {

using testing::Bytes;
using testing::hex;
using testing::TestRegister;

TEST(GetExchangeStatus, ThirteenBytes) {
    TestRegister kkt;
    kkt.reply(0, 0, hex("05 01 03 00 02 01 00 00 18 03 05 0a 1e"));
    EXPECT_EQ(get_exchange_status(kkt.link()).value(), (OfdExchangeStatus{0x05, true, 3, 0x102, 1709623800}));
    kkt.reply(0, 0, hex("00 02 00 00 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(get_exchange_status(kkt.link()).value(), (OfdExchangeStatus{0, false, 0, 0, 0}));
    for (std::size_t length : {12u, 14u}) {
        kkt.reply(0, 0, Bytes(length, 0));
        EXPECT_EQ(get_exchange_status(kkt.link()).error(), KktCommandError(WrongResponseLength{})) << length;
    }
    kkt.reply(0, 0, hex("00 00 00 00 00 00 00 00 18 00 05 0a 1e"));
    EXPECT_EQ(get_exchange_status(kkt.link()).error().get<FiscalStorageError>()->code, 0x07);
}

TEST(ReadOfdMessage, BlocksOfAtMost1024Bytes) {
    TestRegister kkt;
    kkt.reply(0, 0, hex("dc 05"));  // 1500 bytes
    kkt.reply(0, 0, Bytes(1024, 1));
    kkt.reply(0, 0, Bytes(476, 2));
    kkt.reply(0, 0);
    auto message = read_ofd_message(kkt.link());
    ASSERT_TRUE(message) << message.error().debug_string();
    EXPECT_EQ(message->size(), 1500u);
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{0x2202, 0x2302, 0x2302, 0x2502}));
    EXPECT_EQ(kkt.payloads_of(0x2302), (std::vector<Bytes>{hex("00 00 00 04"), hex("00 04 dc 01")}));
}

TEST(ReadOfdMessage, AnEmptyMessageHasNoBlocks) {
    TestRegister kkt;
    kkt.reply(0, 0, hex("00 00"));
    kkt.reply(0, 0);
    EXPECT_EQ(read_ofd_message(kkt.link()).value(), Bytes{});
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{0x2202, 0x2502}));
    kkt.reply(0, 0, hex("00"));
    EXPECT_EQ(read_ofd_message(kkt.link()).error(), KktCommandError(WrongResponseLength{}));
}

TEST(ReadOfdMessage, AFailedBlockCancelsTheRead) {
    for (const bool timeout : {true, false}) {
        TestRegister kkt;
        kkt.reply(0, 0, hex("dc 05"));
        kkt.reply(0, 0, Bytes(1024, 1));
        if (timeout) kkt.silence();
        else kkt.reply(0, 0x0A);
        kkt.reply(0, 0x02);  // the cancel's own refusal changes nothing
        auto message = read_ofd_message(kkt.link());
        ASSERT_FALSE(message);
        if (timeout) EXPECT_EQ(message.error().get<kkt_session::SessionError>()->kind(), kkt_session::SessionError::Kind::Timeout);
        else EXPECT_EQ(message.error().get<FiscalStorageError>()->code, 0x0A);
        EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{0x2202, 0x2302, 0x2302, 0x2402}));
    }
}

TEST(OperatorExchange, AMessageReadOutAndAnsweredConfirmsTheDocument) {
    TestRegister kkt;
    docs_parser::ffd2::FiscalReport report;
    report.userInn = "7700000000";
    report.kktRegId = "1";
    const auto d = transform::write_registration_report_ffd105(report);
    ASSERT_TRUE(fs_docs::send_registration(kkt.link(), d.begin, d.tlv, d.finish, false));

    auto status = get_exchange_status(kkt.link());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->unsent_count, 1);
    EXPECT_EQ(status->first_unsent_number, 1u);
    EXPECT_EQ(status->first_unsent_time / 60, kkt.state().archive.documents.at(1).date_time / 60);
    EXPECT_EQ(status->status & 0x01, 0) << "transport not connected yet";

    ASSERT_TRUE(set_transport_status(kkt.link(), 1));
    EXPECT_EQ(kkt.payloads_of(0x2102), std::vector<Bytes>{{0x01}});
    auto message = read_ofd_message(kkt.link());
    ASSERT_TRUE(message) << message.error().debug_string();
    EXPECT_EQ(Bytes(message->begin(), message->begin() + 8), hex("4f 46 44 01 01 00 00 00"));
    EXPECT_EQ(get_exchange_status(kkt.link())->status & 0x04, 0x04) << "the answer is due";

    auto answer = send_ofd_answer(kkt.link(), hex("aa bb cc"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(kkt.payloads_of(0x2602), std::vector<Bytes>{hex("aa bb cc")});
    EXPECT_EQ(get_exchange_status(kkt.link())->unsent_count, 0);
    auto found = fs_archive::find_document(kkt.link(), 1);
    ASSERT_TRUE(found && *found);
    EXPECT_TRUE((*found)->operatorConfirmation);

    kkt.reply(0, 0x02);
    EXPECT_FALSE(cancel_message_read(kkt.link()));
    EXPECT_TRUE(cancel_message_read(kkt.link()));
}

}  // namespace
}  // namespace kkt_commands::fs::ofd
