// The document sequence's mechanics: the cancel of a document left open, blocks, the finish
// answer's number, and the read-back with its retries and follow-up errors.

#include "kkt_commands/fs/fs_docs.hpp"

#include <gtest/gtest.h>

#include <algorithm>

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
    // The shift counters start at 1 and the archive is empty, so last_document_number stays 0 and
    // the first registered document gets number 1, as the tests below expect.
    kkt_emulator::State state;
    state.fs.life_phase = 3;
    state.fs.shift_open = true;
    state.fs.shift_number = 1;
    state.fs.receipt_number = 1;
    // The opening time comes from the clock when the state is built, so every test starts with a
    // shift opened just now.
    state.fs_docs.shift_opened_at = static_cast<std::uint32_t>(std::time(nullptr));
    return state;
}

// The same drive holding document 7, a shift opening report (1040 = 7, 1038 = 3).
kkt_emulator::State state_with_document_7() {
    auto state = open_shift_state();
    kkt_emulator::StoredDocument document;
    document.type = 2;
    // The 16 bytes after the four-byte lead hold the two records named above, each made of a
    // little-endian tag, a length of 4 and a four-byte value; 0x10 0x04 reads as tag 1040.
    document.tlv = hex("02 00 10 00  10 04 04 00 07 00 00 00  0e 04 04 00 03 00 00 00");
    state.archive.documents[7] = document;
    // The status must agree with the archive, so the next document the drive registers is 8 and
    // read-backs of number 7 find this record.
    state.fs.last_document_number = 7;
    return state;
}

const Bytes kReceiptFinish = hex("01 39 30 00 00 00");  // sale, 123.45
const Bytes kCashierRecord = hex("fd 03 06 00 8a a0 e1 e1 a8 e0");  // 1021 "Кассир"

// True only for the record in state_with_document_7: an FFD2 shift opening report whose document
// number is 7 and whose shift number is 3. An empty optional and any other kind of document give
// false.
bool is_shift_opening_7(const std::optional<FiscalDocument>& document) {
    if (!document) return false;
    const auto* ffd2 = std::get_if<docs_parser::ffd2::Document>(&*document);
    const auto* report = ffd2 ? std::get_if<docs_parser::ffd2::OpenShift>(ffd2) : nullptr;
    return report && report->fiscalDocumentNumber == 7u && report->shiftNumber == 3u;
}

TEST(SendDocument, ADocumentLeftOpenIsCancelledBeforeTheStart) {
    auto state = open_shift_state();
    // A non-zero current document means the drive still holds an open document, so the sequence
    // must cancel it with 0x0602 between the status and the start.
    state.fs.current_document = 21;
    TestRegister kkt(state);
    auto registered = send_receipt(kkt.link(), {}, kCashierRecord, kReceiptFinish);
    ASSERT_TRUE(registered) << registered.error().debug_string();
    EXPECT_EQ(registered->document_number, 1u);
    EXPECT_FALSE(registered->follow_up_error);
    // Status, cancel, start, one block, finish, read-back. The number is 1 because the drive had
    // registered nothing before.
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{0x3002, 0x0602, 0x1502, 0x0702, 0x1602, 0x5001}));
}

TEST(SendDocument, WithoutAnOpenDocumentTheStartFollowsTheStatus) {
    TestRegister kkt(open_shift_state());
    ASSERT_TRUE(send_receipt(kkt.link(), {}, kCashierRecord, kReceiptFinish));
    // With no open document the start comes straight after the status. Each record and finish
    // payload reaches the drive unchanged and only once.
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
    // Ten 100-byte records fit in a block and eleven do not, so 25 records split 10, 10, 5. This
    // puts the block limit at 1000 bytes or more and under 1100.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1000, 1000, 500}));
    // Joining the blocks gives back the input, so no byte is lost, repeated or moved between
    // blocks.
    EXPECT_EQ(joined, tlv);
}

TEST(SendDocument, EmptyRecordsSendNoBlock) {
    TestRegister kkt(open_shift_state());
    ASSERT_TRUE(send_state_report(kkt.link(), {}, {}, {}));
    // With empty records the sequence has no 0x0702 between the report's two commands; the status
    // and the read-back still come.
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{0x3002, 0x1802, 0x1902, 0x5001}));
}

TEST(SendDocument, RecordsThatFitNoBlockAreRefusedBeforeAnythingIsSent) {
    TestRegister kkt(open_shift_state());
    // The length 0x0402 gives 1026 bytes, plus the four-byte head. Together with the test above, a
    // record of 1030 bytes puts the block limit between 1000 and 1029.
    Bytes tlv{0xA8, 0x04, 0x02, 0x04};  // 1192 with 1026 bytes: 1030 bytes in all
    tlv.resize(1030, 'x');
    auto refused = send_receipt(kkt.link(), {}, tlv, kReceiptFinish);
    ASSERT_FALSE(refused);
    const auto* fs = refused.error().get<FiscalStorageError>();
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->code, 0x10);
    EXPECT_EQ(fs->message, "Превышение размеров TLV данных");
    // The refusal comes before the status read, so the drive sees no command and is left
    // unchanged.
    EXPECT_TRUE(kkt.commands().empty());
}

TEST(SendDocument, AFailedBlockLeavesTheDocumentOpenForTheNextStartToCancel) {
    TestRegister kkt(open_shift_state());
    // The status and the start are answered as usual, and the third command, the block, gets code
    // 0x10.
    kkt.pass(2);
    kkt.reply(0, 0x10);  // the block refused
    auto failed = send_receipt(kkt.link(), {}, kCashierRecord, kReceiptFinish);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().get<FiscalStorageError>()->code, 0x10);
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{0x3002, 0x1502, 0x0702})) << "no cancel, no finish";
    // The drive still holds the started document, since the sequence neither cancels nor finishes
    // it after a failed block.
    EXPECT_EQ(kkt.state().fs.current_document, 3);

    ASSERT_TRUE(send_receipt(kkt.link(), {}, kCashierRecord, kReceiptFinish));
    const auto commands = kkt.commands();
    // Commands 3 to 5 are the second call's status, the cancel of the left document, and then the
    // start.
    EXPECT_EQ(std::vector<std::uint16_t>(commands.begin() + 3, commands.begin() + 6),
              (std::vector<std::uint16_t>{0x3002, 0x0602, 0x1502}));
}

TEST(SendDocument, ARefusedFinishIsAPlainErrorAfterOneStatusRead) {
    LogCapture log;
    TestRegister kkt(open_shift_state());
    kkt.pass(3);
    kkt.reply(0, 0x0D);
    auto failed = send_receipt(kkt.link(), {}, kCashierRecord, kReceiptFinish);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().get<FiscalStorageError>()->code, 0x0D);
    // A refused finish means the drive answered and did not run it, so one status read closes the
    // case and no read-back is made.
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{0x3002, 0x1502, 0x0702, 0x1602, 0x3002}))
        << "the status, and no read-back";
    EXPECT_EQ(kkt.transport().opens(), 1) << "an answering link is not reopened";
    // No error line is logged, because only a finish the drive ran but left unconfirmed gets the
    // "is registered" error line.
    EXPECT_TRUE(log.lines("error").empty());
}

// A finish whose answer is lost in any way the link can lose it, while the drive ran it: the
// document is registered once and reported as registered, read back, with the line's failure as
// its follow-up error.
TEST(SendDocument, AFinishTheDriveRanIsARegistrationWhateverBecameOfItsAnswer) {
    using kkt_emulator::Fault;
    using kkt_emulator::FaultKind;
    // Faults in faults are fired at the named command code. Faults in queued are fired at whole
    // requests in the order they come. An empty follow_up accepts any follow-up error text.
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint16_t, Fault>> faults;  // aimed at a command
        const char* follow_up;                                 // "": any
        std::vector<Fault> queued = {};                        // for the requests in their order
    };
    const Fault as_usual{FaultKind::none};
    const Fault bad_crc{FaultKind::bad_crc};
    // The four cases are: the finish's answer lost; the finish's answer damaged and then three
    // damaged 0x0001 answers; the finish answered with a foreign id; and a lost answer where the
    // fourth request after injection gets silence.
    const Case cases[] = {
        {"lost answer", {{0x1602, Fault{FaultKind::lost_answer}}}, "Таймаут"},
        {"damaged four times", {{0x1602, bad_crc}, {0x0001, bad_crc}, {0x0001, bad_crc}, {0x0001, bad_crc}}, ""},
        {"foreign id, then a resent finish", {{0x1602, Fault{FaultKind::foreign_id, 0x4242}}}, ""},
        {"lost answer, then a status that fails once", {{0x1602, Fault{FaultKind::lost_answer}}}, "Таймаут",
         {as_usual, as_usual, as_usual, Fault{FaultKind::silence}}},
    };
    for (const auto& c : cases) {
        LogCapture log;
        TestRegister kkt(open_shift_state());
        // Document 1 is registered before any fault is set, so every fault hits the sequence of
        // document 2.
        ASSERT_TRUE(send_receipt(kkt.link(), {}, kCashierRecord, kReceiptFinish)) << c.name;  // document 1
        for (const auto& [command, fault] : c.faults) kkt.emulator.inject_for(command, fault);
        for (const auto& fault : c.queued) kkt.emulator.inject(fault);

        auto registered = send_receipt(kkt.link(), {}, kCashierRecord, kReceiptFinish);
        ASSERT_TRUE(registered) << c.name << ": " << registered.error().debug_string();
        EXPECT_EQ(registered->document_number, 2u) << c.name;
        ASSERT_TRUE(registered->document) << c.name;
        const auto& receipt =
            std::get<docs_parser::ffd2::Receipt>(std::get<docs_parser::ffd2::Document>(*registered->document));
        EXPECT_EQ(receipt.fiscalDocumentNumber, 2u) << c.name;
        ASSERT_TRUE(registered->follow_up_error) << c.name;
        if (*c.follow_up != '\0') {
            EXPECT_EQ(registered->follow_up_error->text(), c.follow_up) << c.name;
        }
        // The last read-back asks for number 2 as four little-endian bytes, so the number came
        // from the drive and not from a guess.
        EXPECT_EQ(kkt.payloads_of(0x5001).back(), hex("02 00 00 00")) << c.name;

        // A last number of 2 shows the finish was run once, even when it was resent or the status
        // retried. The zero current document shows nothing is left open.
        EXPECT_EQ(kkt.state().fs.last_document_number, 2u) << c.name << ": registered once";
        EXPECT_EQ(kkt.state().fs.current_document, 0) << c.name;
        // Exactly one error line per case reports that document 2 is registered despite the failed
        // answer.
        EXPECT_EQ(log.lines("error [kkt_commands::fs::fs_docs] document 2 is registered").size(), 1u) << c.name;

        // Nothing is left behind for the next document.
        auto next = send_receipt(kkt.link(), {}, kCashierRecord, kReceiptFinish);
        ASSERT_TRUE(next) << c.name;
        // Number 3 shows that no stale answer or open document from the faulty finish carried
        // over.
        EXPECT_EQ(next->document_number, 3u) << c.name;
    }
}

TEST(SendDocument, AFinishTheDriveNeverGotIsAPlainErrorAndItsDocumentStaysOpen) {
    LogCapture log;
    TestRegister kkt(open_shift_state());
    // Silence on the finish stands for a finish the drive never got, so the emulator registers
    // nothing.
    kkt.emulator.inject_for(0x1602, {kkt_emulator::FaultKind::silence});
    auto failed = send_receipt(kkt.link(), {}, kCashierRecord, kReceiptFinish);
    ASSERT_FALSE(failed);
    ASSERT_NE(failed.error().get<SessionError>(), nullptr);
    EXPECT_EQ(failed.error().get<SessionError>()->kind(), SessionError::Kind::Timeout);
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{0x3002, 0x1502, 0x0702, 0x1602, 0x3002}));
    // The timeout closes the link, so the one status read after the finish happens on a second
    // open.
    EXPECT_EQ(kkt.transport().opens(), 2) << "the status is read on a reopened link";
    EXPECT_EQ(kkt.state().fs.last_document_number, 0u);
    EXPECT_EQ(kkt.state().fs.current_document, 3) << "left for the next start to cancel";
    EXPECT_TRUE(log.lines("error").empty());

    auto next = send_receipt(kkt.link(), {}, kCashierRecord, kReceiptFinish);
    ASSERT_TRUE(next);
    // The next start cancels the left document, and the next registration is still number 1
    // because nothing was registered.
    EXPECT_EQ(next->document_number, 1u);
}

TEST(SendDocument, AStatusThatStaysUnreadableLeavesTheErrorAndLogsTheNumberBeforeTheStart) {
    LogCapture log;
    TestRegister kkt(state_with_document_7());
    kkt.emulator.inject_for(0x1602, {kkt_emulator::FaultKind::lost_answer});
    // Every reopen fails, so each status read in the window fails, and the outcome stays unknown
    // to the caller.
    kkt.transport().fail_opens(1000);  // the line is gone for good
    auto failed = send_receipt(kkt.link(), {}, kCashierRecord, kReceiptFinish);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "Таймаут") << "the finish's own failure";
    EXPECT_EQ(kkt.state().fs.last_document_number, 8u) << "the drive did register it";
    const auto errors = log.lines("error [kkt_commands::fs::fs_docs]");
    ASSERT_EQ(errors.size(), 1u);
    // The error line gives 7, the last number known before the start, so an operator can look for
    // what came after it.
    EXPECT_NE(errors[0].find("after number 7 "), std::string::npos) << errors[0];
    // Tried for the whole window, with pauses between the tries.
    const auto retries = static_cast<std::size_t>(kFinishStatusWindow / kFinishStatusPause);
    const auto warnings = log.lines("warning [kkt_commands::fs::fs_docs] the drive's status").size();
    EXPECT_GE(warnings, retries - 1);
    EXPECT_LE(warnings, retries);
}

TEST(SendDocument, ALinkBackWithinTheWindowSettlesTheFinish) {
    LogCapture log;
    TestRegister kkt(state_with_document_7());
    kkt.emulator.inject_for(0x1602, {kkt_emulator::FaultKind::lost_answer});
    // The first five reopens fail and the sixth works within the window. The status then shows
    // number 8, and that number is read back.
    kkt.transport().fail_opens(5);
    auto registered = send_receipt(kkt.link(), {}, kCashierRecord, kReceiptFinish);
    ASSERT_TRUE(registered) << registered.error().debug_string();
    EXPECT_EQ(registered->document_number, 8u);
    EXPECT_TRUE(registered->document);
    EXPECT_EQ(log.lines("warning [kkt_commands::fs::fs_docs] the drive's status after a failed finish").size(), 5u);
}

TEST(FinishReceipt, AnItemwiseReceiptWhoseFinishAnswerIsLostIsRegistered) {
    // Both overloads of finish_receipt are run: one given the number from begin_receipt, one
    // without it.
    for (const bool number_given : {true, false}) {
        LogCapture log;
        TestRegister kkt(state_with_document_7());
        auto before = begin_receipt(kkt.link());
        ASSERT_TRUE(before);
        // begin_receipt gives the last number before the start, 7 here, and the lost finish is
        // matched against it.
        EXPECT_EQ(*before, 7u);
        ASSERT_TRUE(send_document_data(kkt.link(), kCashierRecord));
        kkt.emulator.inject_for(0x1602, {kkt_emulator::FaultKind::lost_answer});
        auto registered = number_given ? finish_receipt(kkt.link(), kReceiptFinish, *before)
                                       : finish_receipt(kkt.link(), kReceiptFinish);
        ASSERT_TRUE(registered) << number_given;
        EXPECT_EQ(registered->document_number, 8u);
        EXPECT_TRUE(registered->document);
        const auto commands = kkt.commands();
        // Given the number, the status is read twice: once in begin_receipt and once after the
        // lost finish. Without it, a third read before the finish supplies the number.
        EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x3002), number_given ? 2 : 3)
            << "without the number the status is read before the finish";
    }
}

TEST(ReadDocuments, TheNumberStandsWhereTheKindPutsIt) {
    TestRegister kkt(state_with_document_7());
    // The last argument is the offset of the four-byte number in the finish answer. At offset 2 in
    // the first answer and offset 0 in the second, both read 7.
    EXPECT_TRUE(is_shift_opening_7(read_documents(kkt.link(), hex("03 00 07 00 00 00 ff ff ff ff"), 2).document));
    EXPECT_TRUE(is_shift_opening_7(read_documents(kkt.link(), hex("07 00 00 00 ff ff ff ff"), 0).document));
    EXPECT_EQ(kkt.payloads_of(0x5001), (std::vector<Bytes>{hex("07 00 00 00"), hex("07 00 00 00")}));
}

TEST(ReadDocuments, NothingThreeTimesThenTheDocument) {
    LogCapture log;
    TestRegister kkt(state_with_document_7());
    // The first three read-backs get answer code 0x50. Only the fourth gets the document.
    for (int i = 0; i < 3; ++i) kkt.reply(4, 0x50);
    const auto registration = read_documents(kkt.link(), hex("07 00 00 00"), 0);
    EXPECT_EQ(registration.document_number, 7u);
    EXPECT_TRUE(is_shift_opening_7(registration.document));
    EXPECT_FALSE(registration.follow_up_error);
    // Only read-backs are sent. The number comes from the finish answer, so no status is read.
    EXPECT_EQ(kkt.commands(), std::vector<std::uint16_t>(4, 0x5001));
}

TEST(ReadDocuments, FourTimesNothingIsARegistrationWithoutDocument) {
    LogCapture log;
    TestRegister kkt(state_with_document_7());
    for (int i = 0; i < 4; ++i) kkt.reply(4, 0x50);
    const auto registration = read_documents(kkt.link(), hex("07 00 00 00"), 0);
    // After four empty answers the number stands with no document and no follow-up error. Four
    // tries is the limit, and an empty answer is not a failure.
    EXPECT_EQ(registration, (DocumentRegistration{7, std::nullopt, std::nullopt}));
    EXPECT_EQ(kkt.commands().size(), 4u);
    EXPECT_TRUE(log.lines("warning").empty());
    EXPECT_TRUE(log.lines("error").empty());
}

TEST(ReadDocuments, AFailedReadIsLoggedAndTheLinkReopenedBeforeTheNext) {
    LogCapture log;
    TestRegister kkt(state_with_document_7());
    // The first read-back times out. The session is reopened, closed and opened again, and the
    // second read-back returns the document.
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
    // The read times out and the reopen fails, so the failure of the reopen becomes the follow-up
    // error and no further read is tried.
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
    // Each of four read-backs times out. Opens counts the first open plus four reopens, one after
    // each failure, the last one included.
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
    // From offset 2 only three bytes remain, too few for a four-byte number. The number is taken
    // from the status, the read-back still runs, and WrongResponseLength becomes the follow-up
    // error.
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
    // The emulator is served in the background at a path in the temporary directory, and a serial
    // session opens that path as its line.
    auto server = kkt_emulator::BackgroundServer::start({link}, open_shift_state()).value();
    auto session = kkt_session::Session::new_serial(link.string());
    auto open = session.open(std::chrono::seconds(5));
    ASSERT_TRUE(open);
    auto registered = send_receipt(*open, {}, kCashierRecord, kReceiptFinish);
    ASSERT_TRUE(registered) << registered.error().debug_string();
    EXPECT_EQ(registered->document_number, 1u);
    ASSERT_TRUE(registered->document);
    const auto& receipt = std::get<docs_parser::ffd2::Receipt>(std::get<docs_parser::ffd2::Document>(*registered->document));
    // The read-back carries the cashier from the block, 12345 from the 123.45 in the finish
    // payload, and operation type 1 from that payload's first byte.
    EXPECT_EQ(receipt.operator_, "Кассир");
    EXPECT_EQ(receipt.totalSum, 12345u);
    EXPECT_EQ(receipt.operationType, 1u);
}

// A finish answer that comes after the finish's read time-out, over a real line: the late answer
// is no answer to anything that follows, and the document is reported registered once.
TEST(SendDocument, AFinishAnswerLaterThanItsTimeOutOverARealLine) {
    LogCapture log;
    platform::testing::TempDir dir;
    const auto link = dir.path / "kkt";
    auto server = kkt_emulator::BackgroundServer::start({link}, state_with_document_7()).value();
    // The finish's answer is held back 16.5 seconds, longer than the finish's read time-out, so it
    // arrives while later commands wait for theirs.
    server->emulator().inject_for(0x1602, {kkt_emulator::FaultKind::delay, 0, std::chrono::milliseconds(16500)});
    auto session = kkt_session::Session::new_serial(link.string());
    auto open = session.open(std::chrono::seconds(5));
    ASSERT_TRUE(open);
    auto registered = send_receipt(*open, {}, kCashierRecord, kReceiptFinish);
    ASSERT_TRUE(registered) << registered.error().debug_string();
    EXPECT_EQ(registered->document_number, 8u);
    EXPECT_TRUE(registered->document);
    EXPECT_EQ(server->emulator().state().fs.last_document_number, 8u);
    // One warning for the finish's bad answer. The status then settles number 8 as registered.
    EXPECT_EQ(log.lines("warning [kkt_commands::fs::fs_docs] the finish of document 8 got no good answer").size(), 1u);

    auto next = send_receipt(*open, {}, kCashierRecord, kReceiptFinish);
    ASSERT_TRUE(next) << next.error().debug_string();
    // Number 9 shows that the late answer of the earlier finish was not taken as the answer to any
    // command of this sequence.
    EXPECT_EQ(next->document_number, 9u);
}

}  // namespace
}  // namespace kkt_commands::fs::fs_docs
