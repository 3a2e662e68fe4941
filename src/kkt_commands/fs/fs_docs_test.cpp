// The document sequence's mechanics: the cancel of a document left open, blocks, the finish
// answer's number, and the read-back with its retries and follow-up errors.

#include "kkt_commands/fs/fs_docs.hpp"

#include <gtest/gtest.h>

#include "kkt_commands/test_register.hpp"
#include "kkt_emulator/pty_server.hpp"
#include "platform/test_pty.hpp"

namespace kkt_commands::fs::fs_docs {
namespace {

using kkt_session::SessionError;
using testing::Bytes;
using testing::hex;
using testing::LogCapture;
using testing::TestRegister;

// A drive in fiscal mode with shift 1 open.
kkt_emulator::State open_shift_state() {
    kkt_emulator::State state;
    state.fs.life_phase = 3;
    state.fs.shift_open = true;
    state.fs.shift_number = 1;
    state.fs.receipt_number = 1;
    state.fs_docs.shift_opened_at = static_cast<std::uint32_t>(std::time(nullptr));
    return state;
}

// The same drive holding document 7, a shift opening report (1040 = 7, 1038 = 3).
kkt_emulator::State state_with_document_7() {
    auto state = open_shift_state();
    kkt_emulator::StoredDocument document;
    document.type = 2;
    document.tlv = hex("02 00 10 00  10 04 04 00 07 00 00 00  0e 04 04 00 03 00 00 00");
    state.archive.documents[7] = document;
    state.fs.last_document_number = 7;
    return state;
}

const Bytes kReceiptFinish = hex("01 39 30 00 00 00");  // sale, 123.45
const Bytes kCashierRecord = hex("fd 03 06 00 8a a0 e1 e1 a8 e0");  // 1021 "Кассир"

bool is_shift_opening_7(const std::optional<FiscalDocument>& document) {
    if (!document) return false;
    const auto* ffd2 = std::get_if<docs_parser::ffd2::Document>(&*document);
    const auto* report = ffd2 ? std::get_if<docs_parser::ffd2::OpenShift>(ffd2) : nullptr;
    return report && report->fiscalDocumentNumber == 7u && report->shiftNumber == 3u;
}

TEST(SendDocument, ADocumentLeftOpenIsCancelledBeforeTheStart) {
    auto state = open_shift_state();
    state.fs.current_document = 21;
    TestRegister kkt(state);
    auto registered = send_receipt(kkt.link(), {}, kCashierRecord, kReceiptFinish);
    ASSERT_TRUE(registered) << registered.error().debug_string();
    EXPECT_EQ(registered->document_number, 1u);
    EXPECT_FALSE(registered->follow_up_error);
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{0x3002, 0x0602, 0x1502, 0x0702, 0x1602, 0x5001}));
}

TEST(SendDocument, WithoutAnOpenDocumentTheStartFollowsTheStatus) {
    TestRegister kkt(open_shift_state());
    ASSERT_TRUE(send_receipt(kkt.link(), {}, kCashierRecord, kReceiptFinish));
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{0x3002, 0x1502, 0x0702, 0x1602, 0x5001}));
    EXPECT_EQ(kkt.payloads_of(0x1602), std::vector<Bytes>{kReceiptFinish});
    EXPECT_EQ(kkt.payloads_of(0x0702), std::vector<Bytes>{kCashierRecord});
}

TEST(SendDocument, RecordsGoInBlocksOfWholeRecords) {
    Bytes tlv;
    for (int i = 0; i < 25; ++i) {  // 25 records of 100 bytes: 1192, 96 blanks
        tlv.insert(tlv.end(), {0xA8, 0x04, 96, 0});
        tlv.insert(tlv.end(), 96, ' ');
    }
    TestRegister kkt(open_shift_state());
    ASSERT_TRUE(send_receipt(kkt.link(), {}, tlv, kReceiptFinish));
    std::vector<std::size_t> sizes;
    Bytes joined;
    for (const auto& block : kkt.payloads_of(0x0702)) {
        sizes.push_back(block.size());
        joined.insert(joined.end(), block.begin(), block.end());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1000, 1000, 500}));
    EXPECT_EQ(joined, tlv);
}

TEST(SendDocument, EmptyRecordsSendNoBlock) {
    TestRegister kkt(open_shift_state());
    ASSERT_TRUE(send_state_report(kkt.link(), {}, {}, {}));
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{0x3002, 0x1802, 0x1902, 0x5001}));
}

TEST(SendDocument, RecordsThatFitNoBlockAreRefusedBeforeAnythingIsSent) {
    TestRegister kkt(open_shift_state());
    Bytes tlv{0xA8, 0x04, 0x02, 0x04};  // 1192 with 1026 bytes: 1030 bytes in all
    tlv.resize(1030, 'x');
    auto refused = send_receipt(kkt.link(), {}, tlv, kReceiptFinish);
    ASSERT_FALSE(refused);
    const auto* fs = refused.error().get<FiscalStorageError>();
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->code, 0x10);
    EXPECT_EQ(fs->message, "Превышение размеров TLV данных");
    EXPECT_TRUE(kkt.commands().empty());
}

TEST(SendDocument, AFailedBlockLeavesTheDocumentOpenForTheNextStartToCancel) {
    TestRegister kkt(open_shift_state());
    kkt.pass(2);
    kkt.reply(0, 0x10);  // the block refused
    auto failed = send_receipt(kkt.link(), {}, kCashierRecord, kReceiptFinish);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().get<FiscalStorageError>()->code, 0x10);
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{0x3002, 0x1502, 0x0702})) << "no cancel, no finish";
    EXPECT_EQ(kkt.state().fs.current_document, 3);

    ASSERT_TRUE(send_receipt(kkt.link(), {}, kCashierRecord, kReceiptFinish));
    const auto commands = kkt.commands();
    EXPECT_EQ(std::vector<std::uint16_t>(commands.begin() + 3, commands.begin() + 6),
              (std::vector<std::uint16_t>{0x3002, 0x0602, 0x1502}));
}

TEST(SendDocument, ARefusedFinishIsAPlainErrorWithoutReadBack) {
    TestRegister kkt(open_shift_state());
    kkt.pass(3);
    kkt.reply(0, 0x0D);
    auto failed = send_receipt(kkt.link(), {}, kCashierRecord, kReceiptFinish);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().get<FiscalStorageError>()->code, 0x0D);
    EXPECT_EQ(kkt.commands().back(), 0x1602);
}

TEST(ReadDocuments, TheNumberStandsWhereTheKindPutsIt) {
    TestRegister kkt(state_with_document_7());
    EXPECT_TRUE(is_shift_opening_7(read_documents(kkt.link(), hex("03 00 07 00 00 00 ff ff ff ff"), 2).document));
    EXPECT_TRUE(is_shift_opening_7(read_documents(kkt.link(), hex("07 00 00 00 ff ff ff ff"), 0).document));
    EXPECT_EQ(kkt.payloads_of(0x5001), (std::vector<Bytes>{hex("07 00 00 00"), hex("07 00 00 00")}));
}

TEST(ReadDocuments, NothingThreeTimesThenTheDocument) {
    LogCapture log;
    TestRegister kkt(state_with_document_7());
    for (int i = 0; i < 3; ++i) kkt.reply(4, 0x50);
    const auto registration = read_documents(kkt.link(), hex("07 00 00 00"), 0);
    EXPECT_EQ(registration.document_number, 7u);
    EXPECT_TRUE(is_shift_opening_7(registration.document));
    EXPECT_FALSE(registration.follow_up_error);
    EXPECT_EQ(kkt.commands(), std::vector<std::uint16_t>(4, 0x5001));
}

TEST(ReadDocuments, FourTimesNothingIsARegistrationWithoutDocument) {
    LogCapture log;
    TestRegister kkt(state_with_document_7());
    for (int i = 0; i < 4; ++i) kkt.reply(4, 0x50);
    const auto registration = read_documents(kkt.link(), hex("07 00 00 00"), 0);
    EXPECT_EQ(registration, (DocumentRegistration{7, std::nullopt, std::nullopt}));
    EXPECT_EQ(kkt.commands().size(), 4u);
    EXPECT_TRUE(log.lines("warning").empty());
    EXPECT_TRUE(log.lines("error").empty());
}

TEST(ReadDocuments, AFailedReadIsLoggedAndTheLinkReopenedBeforeTheNext) {
    LogCapture log;
    TestRegister kkt(state_with_document_7());
    kkt.silence();
    const auto registration = read_documents(kkt.link(), hex("07 00 00 00"), 0);
    EXPECT_TRUE(is_shift_opening_7(registration.document));
    EXPECT_FALSE(registration.follow_up_error) << "a read that succeeded later leaves no follow-up error";
    EXPECT_EQ(log.lines("warning"),
              std::vector<std::string>{"warning [kkt_commands::fs::fs_docs] cannot get full document 7: Таймаут"});
    EXPECT_EQ(log.lines("debug [kkt_session] Session::"),
              (std::vector<std::string>{"debug [kkt_session] Session::open()", "debug [kkt_session] Session::reopen()",
                                        "debug [kkt_session] Session::close()", "debug [kkt_session] Session::open()"}));
    EXPECT_EQ(kkt.transport().opens(), 2);
}

TEST(ReadDocuments, AFailedReopenBecomesTheFollowUpErrorNotAFailure) {
    LogCapture log;
    TestRegister kkt(state_with_document_7());
    kkt.silence();
    kkt.transport().fail_opens(1);
    const auto registration = read_documents(kkt.link(), hex("07 00 00 00"), 0);
    EXPECT_EQ(registration.document_number, 7u);
    EXPECT_FALSE(registration.document);
    ASSERT_TRUE(registration.follow_up_error);
    const auto* link = registration.follow_up_error->get<SessionError>();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->kind(), SessionError::Kind::ConnectionError);
    EXPECT_EQ(kkt.commands().size(), 1u) << "no read after a failed reopen";
    EXPECT_EQ(log.lines("error [kkt_commands::fs::fs_docs] document 7 is registered").size(), 1u);
}

TEST(ReadDocuments, FourFailedReadsCarryTheLastFailure) {
    LogCapture log;
    TestRegister kkt(state_with_document_7());
    for (int i = 0; i < 4; ++i) kkt.silence();
    const auto registration = read_documents(kkt.link(), hex("07 00 00 00"), 0);
    EXPECT_EQ(registration.document_number, 7u);
    EXPECT_FALSE(registration.document);
    ASSERT_TRUE(registration.follow_up_error);
    EXPECT_EQ(registration.follow_up_error->text(), "Таймаут");
    EXPECT_EQ(log.lines("warning").size(), 4u);
    EXPECT_EQ(kkt.transport().opens(), 5);
}

TEST(ReadDocuments, AFinishAnswerTooShortForTheNumberTakesItFromTheStatus) {
    TestRegister kkt(state_with_document_7());
    const auto registration = read_documents(kkt.link(), hex("03 00 07 00 00"), 2);
    EXPECT_EQ(registration.document_number, 7u);
    EXPECT_TRUE(is_shift_opening_7(registration.document));
    EXPECT_EQ(registration.follow_up_error, std::optional<KktCommandError>(WrongResponseLength{}));
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{0x3002, 0x5001}));
}

// The whole sequence over a real serial line: status, start, block, finish and read-back.
TEST(SendDocument, OverARealLine) {
    platform::testing::TempDir dir;
    const auto link = dir.path / "kkt";
    auto server = kkt_emulator::BackgroundServer::start({link}, open_shift_state()).value();
    auto session = kkt_session::Session::new_serial(link.string());
    auto open = session.open(std::chrono::seconds(5));
    ASSERT_TRUE(open);
    auto registered = send_receipt(*open, {}, kCashierRecord, kReceiptFinish);
    ASSERT_TRUE(registered) << registered.error().debug_string();
    EXPECT_EQ(registered->document_number, 1u);
    ASSERT_TRUE(registered->document);
    const auto& receipt = std::get<docs_parser::ffd2::Receipt>(std::get<docs_parser::ffd2::Document>(*registered->document));
    EXPECT_EQ(receipt.operator_, "Кассир");
    EXPECT_EQ(receipt.totalSum, 12345u);
    EXPECT_EQ(receipt.operationType, 1u);
}

}  // namespace
}  // namespace kkt_commands::fs::fs_docs
