// The road of a document: state rules and their texts, the transfer's refusal of data that fits
// no block, the registration's point of no return, and the listener after the lock.

#include "kkt_device/document_frame.hpp"

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>

#include "kkt_commands/fs/fs_docs.hpp"
#include "kkt_device/ffd4/close_fiscal_storage.hpp"
#include "kkt_device/ffd4/shift.hpp"
#include "kkt_device/ffd4/state_report.hpp"
#include "kkt_device/report_test_support.hpp"
#include "kkt_device/test_support.hpp"

namespace kkt_device {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::run_sync;
using testing::TestDevice;
using Ffd2 = docs_parser::ffd2::Document;
namespace t = testing;

// Builds a status in which only the life phase and the shift flag are set. All other FsStatus
// fields keep their defaults, so the rules under test see just these two values.
kkt_commands::fs::service::FsStatus status_of(std::uint8_t phase, bool shift_open) {
  kkt_commands::fs::service::FsStatus status;
  status.life_phase = phase;
  status.shift_is_opened = shift_open;
  return status;
}

// Turns a check result into one comparable string. An error of another kind gets a prefix, so it
// fails the comparison visibly instead of being read as a state text.
std::string state_text_of(const Result<void>& result) {
  if (result) return "ok";
  if (const auto* state = result.error().get<DeviceError::InvalidFiscalStorageStateError>()) return state->text;
  return "other: " + result.error().debug_string();
}

// Calls check_document with no messages across phase, shift and rule combinations. In this table
// phases 0 and 1 give the not-fiscalised text, phases 4, 7 and 15 give the closed text, and only
// phases 2 and 3 reach the shift rules.
TEST(DocumentFrameRules, EachRefusedStateGivesItsText) {
  struct Case {
    std::uint8_t phase;
    bool shift_open;
    ShiftRule rule;
    std::string_view expected;
  };
  const std::string_view ok = "ok";
  // Texts spelled out here, not taken from the header, so a changed letter shows.
  const std::string_view not_fiscalised = "ФН не фискализирован, допускается формирование 'Отчёта о регистрации'.";
  const std::string_view closed = "ФН закрыт, формирование фискальных документов невозможно.";
  const std::string_view opening = "Формирование 'Отчёта об открытии смены' допустимо только при закрытой смене.";
  const std::string_view closing = "Формирование 'Отчёта о закрытии смены' допустимо только при открытой смене.";
  const std::string_view close_fs =
      "Формирование 'Отчёта о закрытии фискального накопителя' допустимо только при закрытой смене.";
  const std::string_view receipt = "Формирование 'Кассового чека' или 'БСО' допустимо только при открытой смене.";
  const std::string_view correction =
      "Формирование 'Кассового чека коррекции' или 'БСО коррекции' допустимо только при открытой смене.";
  const std::string_view reregistration =
      "Формирование 'Отчёта об изменении параметров регистрации' допустимо только при закрытой смене.";
  // Rows with kNone never fail on the shift, so they test the phase check alone. The phase-3 rows
  // test each rule's shift requirement in isolation.
  const Case cases[] = {
      {0, false, shift_rule::kNone, not_fiscalised},
      {1, false, shift_rule::kOpenShift, not_fiscalised},
      {1, true, shift_rule::kCloseShift, not_fiscalised},  // the phase rule comes first
      {2, false, shift_rule::kNone, ok},
      {3, true, shift_rule::kNone, ok},
      {4, false, shift_rule::kNone, closed},
      {7, false, shift_rule::kCloseFiscalStorage, closed},
      {15, true, shift_rule::kOpenShift, closed},
      {3, true, shift_rule::kOpenShift, opening},
      {3, false, shift_rule::kOpenShift, ok},
      {3, false, shift_rule::kCloseShift, closing},
      {3, true, shift_rule::kCloseShift, ok},
      {3, true, shift_rule::kCloseFiscalStorage, close_fs},
      {3, false, shift_rule::kReceipt, receipt},
      {3, false, shift_rule::kCorrectionReceipt, correction},
      {3, true, shift_rule::kReregistration, reregistration},
      {2, true, shift_rule::kReceipt, ok},
  };
  // The table has no names, so the streamed phase and shift mark which row failed.
  for (const auto& c : cases) {
    EXPECT_EQ(state_text_of(check_document({}, status_of(c.phase, c.shift_open), c.rule)), c.expected)
        << "phase " << int(c.phase) << ", shift " << (c.shift_open ? "open" : "closed");
  }
}

// Every listed state would be refused with kOpenShift and an open shift. Each still returns the
// validation error, so field messages are judged before the drive state.
TEST(DocumentFrameRules, AFaultyRequestIsRefusedForItsDataEvenOnAClosedDrive) {
  for (const std::uint8_t phase : {1, 3, 7, 15}) {
    auto result = check_document({"Первое.", "Второе."}, status_of(phase, true), shift_rule::kOpenShift);
    ASSERT_FALSE(result);
    const auto* refused = result.error().get<validation::ValidationError>();
    ASSERT_NE(refused, nullptr) << result.error();
    // The expected error carries the number of messages and their texts joined by single spaces.
    EXPECT_EQ(*refused, (validation::ValidationError{2, "Первое. Второе."}));
  }
}

// Blocks are at most 1024 bytes; a record that would have to start a block and cannot fit in one
// (4 + length >= 1024) refuses the document unless it is the whole last block.
TEST(DocumentFrameRules, DataIsRefusedOnlyWhenARecordFitsNoBlock) {
  // Writes the tag and the length as two little-endian bytes each, then `length` filler bytes, so
  // a record takes 4 + length bytes.
  auto record = [](std::uint16_t tag, std::size_t length) {
    Bytes r{static_cast<std::uint8_t>(tag), static_cast<std::uint8_t>(tag >> 8), static_cast<std::uint8_t>(length),
            static_cast<std::uint8_t>(length >> 8)};
    r.resize(4 + length, 'x');
    return r;
  };
  auto join = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* what;
    Bytes tlv;
    bool fits;
  };
  // Worked sizes: record(1008, 1020) is 1024 bytes and fits when it is all of the data. Records of
  // 1004 and 21 bytes make 1025 but can split across blocks. A 1023-byte record leaves room in its
  // block, while a 1024-byte one fails whenever data follows it.
  const Case cases[] = {
      {"nothing", {}, true},
      {"one record of exactly 1024 bytes", record(1008, 1020), true},
      {"1025 bytes in small records", join(record(1008, 1000), record(1009, 17)), true},
      {"a 1024-byte record before another", join(record(1008, 1020), record(1009, 1)), false},
      {"a 1023-byte record before another", join(record(1008, 1019), record(1009, 1)), true},
      {"a small record before a 1024-byte one, which ends the data", join(record(1009, 1), record(1008, 1020)), true},
      {"a 1024-byte record between small ones", join(join(record(1009, 1), record(1008, 1020)), record(1009, 1)),
       false},
  };
  // Every refused case must be a command error wrapping a drive error with code 0x10.
  for (const auto& c : cases) {
    auto result = check_blocks(c.tlv);
    EXPECT_EQ(result.has_value(), c.fits) << c.what;
    if (!result) {
      const auto* command = result.error().get<kkt_commands::KktCommandError>();
      ASSERT_NE(command, nullptr) << c.what;
      const auto* drive = command->get<kkt_commands::FiscalStorageError>();
      ASSERT_NE(drive, nullptr) << c.what;
      EXPECT_EQ(drive->code, 0x10);
    }
  }
}

// Raises logging to debug for each test and restores info afterwards, so later tests in the binary
// are unaffected.
class DocumentFrame : public ::testing::Test {
 protected:
  void SetUp() override { util::log::set_level(util::log::Level::debug); }
  void TearDown() override { util::log::set_level(util::log::Level::info); }

  // A state report of FFD 1.05 with the given body, read back and completed with a user name.
  static Prepare<Ffd2> state_report(Bytes tlv) {
    // The TLV is moved into the lambda, so the Prepare owns its bytes. The lambda refuses any
    // state that kNone refuses and then sends the body through send_state_report.
    return [tlv = std::move(tlv)](kkt_session::OpenSession& link) -> Result<PreparedDocument<Ffd2>> {
      auto status = read_fs_status(link);
      if (!status) return std::unexpected(status.error());
      if (auto checked = check_document({}, *status, shift_rule::kNone); !checked) {
        return std::unexpected(checked.error());
      }
      return PreparedDocument<Ffd2>{
          .transfer = transfer_with(&kkt_commands::fs::fs_docs::send_state_report, {{}, tlv, {}}),
          .complete =
              [](Ffd2& document) {
                // Only a read-back parsed as a current-state report gets the user; other
                // alternatives pass through unchanged.
                if (auto* report = std::get_if<docs_parser::ffd2::CurrentStateReport>(&document)) {
                  report->user = "из запроса";
                }
              },
          .after_registration = {}};
    };
  }
};

const Bytes kVersion2 = t::hex("B9 04 01 00 02");  // 1209 = 2

// Per the expectations below, this state makes 41 the next document number.
TEST_F(DocumentFrame, RegistersReadsBackCompletesAndTellsTheListenerAfterTheLock) {
  TestDevice kkt(t::fiscal_state(2, true, 5, std::nullopt, 40));
  std::vector<std::string> heard;
  // The listener races a fresh lock request against a two-second timer. It records "lock free"
  // only if register_document released the device lock before calling it; otherwise the timer wins
  // and "lock held" is recorded.
  kkt.device.set_document_listener([&](bool ffd12) {
    // The device lock must be free by now: take it, or give up after a while.
    using namespace boost::asio::experimental::awaitable_operators;
    auto free = run_sync([&]() -> boost::asio::awaitable<bool> {
      boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 2s);
      auto raced = co_await (kkt.device.lock() || timer.async_wait(boost::asio::use_awaitable));
      // `raced` holds the winner of `||`, and index 0 is the lock branch.
      co_return raced.index() == 0;
    }());
    heard.push_back(std::string(ffd12 ? "true" : "false") + (free ? ", lock free" : ", lock held"));
  });

  auto result = run_sync(register_document<Ffd2>(kkt.device, DocumentFrame::state_report(kVersion2)));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->document_number, 41u);
  EXPECT_FALSE(result->follow_up_error) << *result->follow_up_error;
  ASSERT_TRUE(result->document);
  const auto* report = std::get_if<docs_parser::ffd2::CurrentStateReport>(&*result->document);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->fiscalDocumentNumber, 41u);
  EXPECT_EQ(report->user, "из запроса");
  // One call with `false` marks one document registered on the FFD 1.05 road.
  EXPECT_EQ(heard, std::vector<std::string>{"false, lock free"});
  // One of the two status reads is the prepare step's read_fs_status. After them come start, one
  // data block, finish and the read-back, in that order.
  EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{t::kStatus, t::kStatus, t::fs_command(0x18), t::kDataBlock,
                                                        t::fs_command(0x19), t::kReadBack}));
  // The body goes to the drive unchanged in one block; the user name is added only to the
  // read-back by `complete`.
  EXPECT_EQ(kkt.payloads_of(t::kDataBlock), std::vector<Bytes>{kVersion2});
}

TEST_F(DocumentFrame, AFailedReadBackStillGivesTheNumberWithAFollowUpError) {
  const auto state = t::fiscal_state(2, false, 5, std::nullopt, 40);
  // Where the read-back begins in an undisturbed run.
  TestDevice dry(state);
  ASSERT_TRUE(run_sync(register_document<Ffd2>(dry.device, DocumentFrame::state_report(kVersion2))));
  // Counts the commands before the first read-back in an undisturbed run, so the faulty run can
  // let exactly those succeed.
  const auto before_read_back = dry.commands().size() - t::from_first(dry.commands(), t::kReadBack).size();

  TestDevice kkt(state);
  int heard = 0;
  kkt.device.set_document_listener([&](bool) { ++heard; });
  // Commands up to the read-back succeed, then four silent replies make the read-back fail. That
  // matches the four read-back attempts expected below.
  kkt.pass(static_cast<int>(before_read_back));
  for (int i = 0; i < 4; ++i) kkt.silence();
  kkt_commands::testing::LogCapture log;
  auto result = run_sync(register_document<Ffd2>(kkt.device, DocumentFrame::state_report(kVersion2)));
  ASSERT_TRUE(result) << "a registered document is never a plain failure: " << result.error();
  EXPECT_EQ(result->document_number, 41u);
  EXPECT_FALSE(result->document);
  ASSERT_TRUE(result->follow_up_error);
  EXPECT_NE(result->follow_up_error->get<kkt_commands::KktCommandError>(), nullptr) << *result->follow_up_error;
  EXPECT_EQ(kkt.payloads_of(t::kReadBack).size(), 4u);
  EXPECT_EQ(heard, 1) << "the document is registered: the listener hears of it";
  bool logged = false;
  // Scans each captured error line for the document number.
  for (const auto& line : log.lines("error")) logged |= line.find("41") != std::string::npos;
  EXPECT_TRUE(logged) << "the follow-up failure is logged at error level with the document number";
  // The drive's own state confirms the document was registered even though nothing was read back.
  EXPECT_EQ(kkt.state().fs.last_document_number, 41u);
}

// An error returned by after_registration does not undo the registration: number and document
// stay, and the error becomes follow_up_error.
TEST_F(DocumentFrame, AStepAfterTheRegistrationThatFailsBecomesTheFollowUpError) {
  TestDevice kkt(t::fiscal_state(2, false, 5, std::nullopt, 7));
  kkt_commands::testing::LogCapture log;
  auto result = run_sync(register_document<Ffd2>(
      kkt.device, [&](kkt_session::OpenSession& link) -> Result<PreparedDocument<Ffd2>> {
        auto prepared = DocumentFrame::state_report(kVersion2)(link);
        // A refused preparation is passed on unchanged, with no after_registration attached.
        if (!prepared) return prepared;
        prepared->after_registration = [](kkt_session::OpenSession&,
                                          Ffd2Registration& so_far) -> std::optional<DeviceError> {
          // The hook sees the registration so far, already read back, with this state's next
          // number 8.
          EXPECT_EQ(so_far.document_number, 8u);
          EXPECT_TRUE(so_far.document);
          return DeviceError::invalid_state("запись не удалась");
        };
        return prepared;
      }));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->document_number, 8u);
  EXPECT_TRUE(result->document);
  ASSERT_TRUE(result->follow_up_error);
  EXPECT_EQ(result->follow_up_error->text(), "запись не удалась");
  // Exactly one error line is logged for the follow-up failure, and it names the document number.
  const auto errors = log.lines("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("document 8 "), std::string::npos) << errors[0];
}

// The body is a version record, a 1024-byte record, then another version record. Because data
// follows the big record, no block can hold it, and the refusal comes before any start command.
TEST_F(DocumentFrame, ARecordThatFitsNoBlockIsRefusedBeforeTheStart) {
  TestDevice kkt(t::fiscal_state(2, true, 5));
  int heard = 0;
  kkt.device.set_document_listener([&](bool) { ++heard; });
  Bytes tlv = kVersion2;
  const Bytes big_head = t::hex("FE 03 FC 03");  // tag 1022, 1020 value bytes: 1024 with its header
  tlv.insert(tlv.end(), big_head.begin(), big_head.end());
  // 0x3FC is the 1020 filler bytes the header's length promises.
  tlv.resize(tlv.size() + 0x3FC, 'x');
  tlv.insert(tlv.end(), kVersion2.begin(), kVersion2.end());
  auto result = run_sync(register_document<Ffd2>(kkt.device, DocumentFrame::state_report(tlv)));
  ASSERT_FALSE(result);
  const auto* command = result.error().get<kkt_commands::KktCommandError>();
  ASSERT_NE(command, nullptr) << result.error();
  ASSERT_NE(command->get<kkt_commands::FiscalStorageError>(), nullptr) << result.error();
  EXPECT_EQ(command->get<kkt_commands::FiscalStorageError>()->code, 0x10);
  EXPECT_EQ(kkt.commands(), std::vector<std::uint16_t>{t::kStatus}) << "no start, no block, no finish";
  EXPECT_EQ(kkt.state().fs.current_document, 0) << "no document left open in the drive";
  EXPECT_EQ(heard, 0);
  // A second registration succeeds only if the refused one released the lock and left the drive
  // ready.
  EXPECT_TRUE(run_sync(register_document<Ffd2>(kkt.device, DocumentFrame::state_report(kVersion2))))
      << "the lock is free and the drive ready";
}

// A refused finish means nothing was registered, so the result is a plain error: no listener call
// and no read-back.
TEST_F(DocumentFrame, ARefusedFinishIsAPlainErrorAndNobodyIsTold) {
  TestDevice kkt(t::fiscal_state(2, true, 5));
  int heard = 0;
  kkt.device.set_document_listener([&](bool) { ++heard; });
  kkt.pass(4);                          // status, status, start, block
  kkt.reply(0x00, 0x02, {});            // the finish: the drive refuses (wrong state)
  auto result = run_sync(register_document<Ffd2>(kkt.device, DocumentFrame::state_report(kVersion2)));
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().get<kkt_commands::KktCommandError>(), nullptr) << result.error();
  EXPECT_EQ(heard, 0);
  EXPECT_EQ(t::from_first(kkt.commands(), t::kReadBack), std::vector<std::uint16_t>{}) << "nothing to read back";
}

TEST_F(DocumentFrame, ADocumentOfTheOtherVersionIsDroppedAndTheRegistrationStands) {
  // A drive working in FFD 1.2 adds 1209 = 4 to what it registers: the FFD 1.05 road drops it.
  TestDevice kkt(t::fiscal_state(4, true, 5, std::nullopt, 3));
  // An empty body still registers. The document the drive reads back is not an FFD 1.05 one, so it
  // is dropped without a follow-up error.
  auto result = run_sync(register_document<Ffd2>(kkt.device, DocumentFrame::state_report({})));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->document_number, 4u);
  EXPECT_FALSE(result->document);
  EXPECT_FALSE(result->follow_up_error);
}

// Without a session, register_document returns no_connection before calling the prepare step, and
// nothing reaches the drive.
TEST_F(DocumentFrame, WithoutASessionNothingIsPreparedNorSent) {
  TestDevice kkt;
  kkt.disconnect();
  bool prepared = false;
  auto result = run_sync(register_document<Ffd2>(
      kkt.device, [&](kkt_session::OpenSession&) -> Result<PreparedDocument<Ffd2>> {
        prepared = true;
        return std::unexpected(DeviceError::invalid_state("x"));
      }));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), DeviceError::no_connection());
  EXPECT_FALSE(prepared);
  EXPECT_TRUE(kkt.commands().empty());
}

// register_document_locked runs under a lock the caller already holds and does not call the
// listener; telling the listener is the caller's job.
TEST_F(DocumentFrame, UnderAHeldLockTheListenerIsLeftToTheCaller) {
  TestDevice kkt(t::fiscal_state(2, true, 5));
  int heard = 0;
  kkt.device.set_document_listener([&](bool) { ++heard; });
  auto result = run_sync([&]() -> boost::asio::awaitable<Result<Ffd2Registration>> {
    auto held = co_await kkt.device.lock();
    co_return co_await register_document_locked<Ffd2>(held, DocumentFrame::state_report(kVersion2));
  }());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->document_number, 1u);
  EXPECT_EQ(heard, 0);
}

// A working day to the end of the drive's life over the real serial transport and the emulator
// program on its pty: open the shift, report the state, close the shift, close the archive.
TEST(DocumentRoadOverPty, AShiftAndTheArchiveClosingOfAnFfd12Register) {
  // Runs the emulator program with --auto-confirm on a pty. Per the expectations, its state makes
  // 10 the next document number.
  t::EmulatorLink link({"--auto-confirm"}, t::fiscal_state(4, false, 3, t::registration_with(false, false), 9));
  ASSERT_TRUE(link.ready());

  TestDevice kkt;
  // Swaps the test device's session for the emulator's, so each later command crosses the real
  // serial transport.
  run_sync(kkt.device.replace_session(link.session()));
  std::vector<bool> heard;
  kkt.device.set_document_listener([&](bool ffd12) { heard.push_back(ffd12); });

  docs_parser::ffd4::OpenShift opening;
  opening.operator_ = "Ivanov";
  auto opened = run_sync(ffd4::open_shift(kkt.device, opening, false));
  ASSERT_TRUE(opened) << opened.error();
  // Documents 10 to 13 follow one another, and the open and close reports both carry shift 4.
  EXPECT_EQ(opened->document_number, 10u);
  ASSERT_TRUE(opened->document);
  EXPECT_EQ(std::get<docs_parser::ffd4::OpenShift>(*opened->document).shiftNumber, 4u);

  auto state = run_sync(ffd4::current_state_report(kkt.device, {}, false));
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->document_number, 11u);
  EXPECT_TRUE(state->document);

  docs_parser::ffd4::CloseShift closing;
  closing.operator_ = "Ivanov";
  auto closed = run_sync(ffd4::close_shift(kkt.device, closing, false));
  ASSERT_TRUE(closed) << closed.error();
  EXPECT_EQ(closed->document_number, 12u);
  ASSERT_TRUE(closed->document);
  EXPECT_EQ(std::get<docs_parser::ffd4::CloseShift>(*closed->document).shiftNumber, 4u);

  docs_parser::ffd4::CloseArchive archive;
  archive.user = "Romashka";
  archive.operator_ = "Ivanov";
  archive.retailAddress = "Lenina 1";
  archive.retailPlace = "Kassa 1";
  auto ended = run_sync(ffd4::close_fiscal_storage(kkt.device, archive));
  ASSERT_TRUE(ended) << ended.error();
  EXPECT_EQ(ended->document_number, 13u);
  ASSERT_TRUE(ended->document);
  EXPECT_NE(std::get_if<docs_parser::ffd4::CloseArchive>(&*ended->document), nullptr);
  EXPECT_FALSE(ended->follow_up_error);

  // Four `true` entries: one per registered document, each on the FFD 1.2 road.
  EXPECT_EQ(heard, (std::vector<bool>{true, true, true, true}));
  // Once the archive is closed, opening a shift is refused with the closed-drive text.
  auto after = run_sync(ffd4::open_shift(kkt.device, opening, false));
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().text(), "ФН закрыт, формирование фискальных документов невозможно.");
  // The emulator program must stop with exit status 0.
  EXPECT_EQ(link.program().stop(), 0);
}

}  // namespace
}  // namespace kkt_device
