// The fiscal drive's state reads through the device: commands sent, records and their JSON, the
// shift probe, and answers that are too short, too long or carry no date.

#include "kkt_device/fs_state.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "kkt_commands/test_register.hpp"
#include "kkt_device/test_support.hpp"
#include "util/time.hpp"

namespace kkt_device {
namespace {

using kkt_commands::FiscalStorageError;
using kkt_commands::WrongResponseLength;
using kkt_commands::testing::hex;
using testing::Bytes;
using testing::Commands;
using testing::command_error;
using testing::json_of;
using testing::kCancel;
using testing::kStatus;
using testing::run_sync;
using testing::TestDevice;

// Command word of the receipt-start probe, built like the other words in these tests (0x3102,
// 0x3A02, 0x6002): the command code in the high byte and 0x02 in the low.
constexpr std::uint16_t kProbe = 0x1502;

// A drive in fiscal mode with its shift opened `hours_ago` hours ago.
kkt_emulator::State open_shift_state(int hours_ago) {
  kkt_emulator::State state;
  state.fs.life_phase = 3;
  state.fs.shift_open = true;
  state.fs.shift_number = 7;
  // The shift opened hours_ago times 3600 seconds before now. open_shift_state(25) opened it 90000
  // seconds ago, past the 24 hours that the probe checks, while 1 or 2 hours stay within them.
  state.fs_docs.shift_opened_at = static_cast<std::uint32_t>(util::time::now_unix() - hours_ago * 3600);
  return state;
}

// A 30-byte status answer: phase 3, document 2 with data, shift open, warnings 0x05, the given
// five date bytes, number "9999078900012345", last document 42.
Bytes status_answer(const Bytes& date) {
  // Bytes 0-4 are the phase, document, has-data flag, shift flag and warnings, and bytes 5-9 the
  // date. Bytes 10-25 hold the number's sixteen characters, and bytes 26-29 the last document
  // number with its low byte first, so {42, 0, 0, 0} reads as 42.
  Bytes answer{0x03, 0x02, 0x01, 0x01, 0x05};
  answer.insert(answer.end(), date.begin(), date.end());
  const std::string number = "9999078900012345";
  answer.insert(answer.end(), number.begin(), number.end());
  answer.insert(answer.end(), {42, 0, 0, 0});
  return answer;
}

TEST(FsGetStatus, ReadsTheThirtyByteAnswerAndWritesEveryKeyInOrder) {
  TestDevice kkt;
  kkt.reply(0, 0, status_answer(hex("18 03 0F 0A 1E")));  // 2024-03-15 10:30 on the register's clock
  auto status = run_sync(fs_get_status(kkt.device));
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(kkt.commands(), Commands{kStatus});
  // The status command is sent once, with an empty payload.
  EXPECT_EQ(kkt.payloads_of(kStatus), std::vector<Bytes>{Bytes{}});
  // The register's clock runs in the service's zone (Moscow in tests): 07:30 UTC.
  EXPECT_EQ(json_of(*status),
            R"({"state":3,"currentDocument":2,"currentDocumentHasData":true,"shiftIsOpened":true,)"
            R"("warningFlags":5,"lastDocumentDateTime":1710487800,"number":"9999078900012345",)"
            R"("lastDocumentNumber":42})");
}

TEST(FsGetStatus, TheNumberLosesItsPadding) {
  TestDevice kkt;
  Bytes answer = status_answer(Bytes(5, 0));
  // The number starts at byte 10, so bytes 18 to 25 are its last eight characters; zeroing them
  // leaves the first eight. The five zero date bytes are accepted.
  std::fill(answer.begin() + 18, answer.begin() + 26, 0);  // "99990789" and eight NUL bytes
  kkt.reply(0, 0, answer);
  EXPECT_EQ(run_sync(fs_get_status(kkt.device)).value().number, "99990789");
}

TEST(FsGetStatus, AFreshDriveWritesAllEightKeysWithZeros) {
  TestDevice kkt;
  // No reply is queued, so the emulator's fresh drive answers: phase 1, no shift and no date, but
  // its number.
  auto status = run_sync(fs_get_status(kkt.device));
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(json_of(*status),
            R"({"state":1,"currentDocument":0,"currentDocumentHasData":false,"shiftIsOpened":false,)"
            R"("warningFlags":0,"lastDocumentDateTime":0,"number":"9999078900012345","lastDocumentNumber":0})");
}

TEST(FsGetStatus, MalformedAnswersEndInAnErrorAndTheNextOperationRuns) {
  struct Case {
    const char* what;
    Bytes answer;
    bool wrong_length;
  };
  // A valid 30-byte answer with one byte more, so only its length is wrong.
  Bytes long_answer = status_answer(Bytes(5, 0));
  long_answer.push_back(0);
  // The date cases are full 30-byte answers whose date bytes name no real moment. They fail with
  // the drive's error and carry the answer, while the two length cases fail in the answer reader.
  const Case cases[] = {
      {"29 bytes", Bytes(29, 0), true},
      {"31 bytes", long_answer, true},
      {"month 13", status_answer(hex("18 0D 01 00 00")), false},
      {"hour 24", status_answer(hex("18 01 01 18 00")), false},
      {"30 February", status_answer(hex("18 02 1E 00 00")), false},
  };
  for (const auto& c : cases) {
    TestDevice kkt;
    kkt.reply(0, 0, c.answer);
    auto status = run_sync(fs_get_status(kkt.device));
    ASSERT_FALSE(status) << c.what;
    if (c.wrong_length) {
      EXPECT_NE(command_error<WrongResponseLength>(status.error()), nullptr) << c.what << ": " << status.error();
    } else {
      const auto* fs = command_error<FiscalStorageError>(status.error());
      ASSERT_NE(fs, nullptr) << c.what << ": " << status.error();
      EXPECT_EQ(fs->code, 0x07) << "the drive's wrong-date code";
      EXPECT_EQ(fs->data, c.answer) << "the answer goes with the error";
    }
    // The second call on the same device has no queued reply and reaches the emulator, so it
    // passes only if the failed call ended its frame.
    EXPECT_TRUE(run_sync(fs_get_status(kkt.device))) << "the link was closed in order: " << c.what;
  }
}

TEST(FsGetStatus, TheDrivesRefusalsAreKktErrors) {
  TestDevice kkt;
  // Reply class 4 gives a FiscalStorageResponseError, and class 0 with code 0x16 gives a
  // FiscalStorageError; each carries its code's message.
  kkt.reply(4, 0x21);
  auto link_failed = run_sync(fs_get_status(kkt.device));
  ASSERT_FALSE(link_failed);
  const auto* response = command_error<kkt_commands::FiscalStorageResponseError>(link_failed.error());
  ASSERT_NE(response, nullptr) << link_failed.error();
  EXPECT_EQ(response->message, "таймаут ответа ФН");

  kkt.reply(0, 0x16);
  auto refused = run_sync(fs_get_status(kkt.device));
  ASSERT_FALSE(refused);
  ASSERT_NE(command_error<FiscalStorageError>(refused.error()), nullptr);
  EXPECT_EQ(command_error<FiscalStorageError>(refused.error())->message, "Продолжительность смены более 24 часов");

  // Without a connection the operation fails as DeviceError::no_connection, not as a command
  // error.
  kkt.disconnect();
  auto none = run_sync(fs_get_status(kkt.device));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), DeviceError::no_connection());
}

TEST(FsGetNumber, TheWholeAnswerTrimmed) {
  struct Case {
    Bytes answer;
    std::string number;
  };
  // Spaces and NULs go from both ends, and an empty answer is valid and gives the empty string.
  const Case cases[] = {
      {Bytes{'9', '9', '9', '9', ' ', ' ', 0, 0}, "9999"},
      {Bytes{}, ""},
      {Bytes{' ', '1', '2', 0}, "12"},
  };
  for (const auto& c : cases) {
    TestDevice kkt;
    kkt.reply(0, 0, c.answer);
    auto number = run_sync(fs_get_number(kkt.device));
    ASSERT_TRUE(number) << number.error();
    EXPECT_EQ(*number, c.number);
    EXPECT_EQ(kkt.commands(), Commands{0x3102});
  }
  // A fresh device with nothing queued reads the emulator's number.
  TestDevice kkt;
  EXPECT_EQ(run_sync(fs_get_number(kkt.device)).value(), "9999078900012345");
}

TEST(FsGetValidity, CountersMissingFromTheAnswerReadAsZero) {
  struct Case {
    Bytes answer;
    std::string json;
  };
  // The answers run from six bytes down to three. The first three bytes are the date, the fourth
  // the registrations left and the fifth those made. A sixth byte changes nothing, and a missing
  // counter reads 0.
  const Case cases[] = {
      {hex("1E 0C 1F 1D 01 FF"), R"({"date":1924894800,"fiscalReportsLeft":29,"fiscalReportsDone":1})"},
      {hex("1E 0C 1F 1D"), R"({"date":1924894800,"fiscalReportsLeft":29,"fiscalReportsDone":0})"},
      {hex("19 01 1F"), R"({"date":1738270800,"fiscalReportsLeft":0,"fiscalReportsDone":0})"},
  };
  for (const auto& c : cases) {
    TestDevice kkt;
    kkt.reply(0, 0, c.answer);
    auto validity = run_sync(fs_get_validity(kkt.device));
    ASSERT_TRUE(validity) << validity.error();
    EXPECT_EQ(json_of(*validity), c.json);
    EXPECT_EQ(kkt.commands(), Commands{0x3202});
  }
  TestDevice kkt;
  EXPECT_EQ(json_of(run_sync(fs_get_validity(kkt.device)).value()),
            R"({"date":1924894800,"fiscalReportsLeft":30,"fiscalReportsDone":0})")
      << "the emulator's fresh drive";
}

TEST(FsGetValidity, ShortAnswersAndImpossibleDatesAreErrors) {
  TestDevice kkt;
  // Two bytes cannot hold the date, so the answer reader rejects the length.
  kkt.reply(0, 0, hex("1E 0C"));
  auto short_answer = run_sync(fs_get_validity(kkt.device));
  ASSERT_FALSE(short_answer);
  EXPECT_NE(command_error<WrongResponseLength>(short_answer.error()), nullptr) << short_answer.error();

  // The same device is reused, with each answer queued before its call; these fail as a
  // FiscalStorageError rather than a length error.
  for (const Bytes& date : {hex("1E 0D 01 05 00"), hex("1E 02 1E 05 00"), hex("1E 04 1F")}) {
    kkt.reply(0, 0, date);
    auto impossible = run_sync(fs_get_validity(kkt.device));
    ASSERT_FALSE(impossible);
    ASSERT_NE(command_error<FiscalStorageError>(impossible.error()), nullptr) << impossible.error();
  }
}

TEST(FsGetFfdVersion, AbsentWhenTheDriveDoesNotKnowTheCommand) {
  struct Case {
    const char* what;
    std::uint8_t klass, code;
    Bytes payload;
    std::optional<FfdVersions> versions;
  };
  // Reply class 4, or code 0x01 with or without the top bit, marks the command unknown and gives
  // nullopt. A class-0 answer fills the versions, with a missing current version read as 0 and a
  // missing maximum as 1.
  const Case cases[] = {
      {"unknown command", 0, 0x01, {}, std::nullopt},
      {"unknown command, top bit set", 0, 0x81, {}, std::nullopt},
      {"class 4", 4, 0x00, {}, std::nullopt},
      {"empty answer", 0, 0x00, {}, FfdVersions{0, 1}},
      {"one byte", 0, 0x00, {0x04}, FfdVersions{4, 1}},
      {"two bytes", 0, 0x00, {0x01, 0x04}, FfdVersions{1, 4}},
  };
  for (const auto& c : cases) {
    TestDevice kkt;
    kkt.reply(c.klass, c.code, c.payload);
    auto versions = run_sync(fs_get_ffd_version(kkt.device));
    ASSERT_TRUE(versions) << c.what << ": " << versions.error();
    EXPECT_EQ(*versions, c.versions) << c.what;
    EXPECT_EQ(kkt.commands(), Commands{0x3A02});
  }
  TestDevice kkt;
  // Code 0x02 is not an unknown-command answer, so it stays an error; the following unscripted
  // call gets the emulator's {2, 4}.
  kkt.reply(0, 0x02);
  auto refused = run_sync(fs_get_ffd_version(kkt.device));
  ASSERT_FALSE(refused);
  EXPECT_EQ(command_error<FiscalStorageError>(refused.error())->code, 0x02);
  EXPECT_EQ(run_sync(fs_get_ffd_version(kkt.device)).value(), (FfdVersions{2, 4}));
}

TEST(FsGetShiftParameters, FiveBytesExactly) {
  // Without a scripted reply, the emulator reports its own shift: open, number 7, receipt 0.
  TestDevice kkt(open_shift_state(1));
  auto params = run_sync(fs_get_shift_parameters(kkt.device));
  ASSERT_TRUE(params) << params.error();
  EXPECT_EQ(*params, (ShiftParameters{true, 7, 0}));

  // The shift number's bytes 02 01 are read low byte first, so 0x0102 gives 258.
  kkt.reply(0, 0, hex("01 02 01 05 00"));
  EXPECT_EQ(run_sync(fs_get_shift_parameters(kkt.device)).value(), (ShiftParameters{true, 258, 5}));
  // Four and six bytes are both rejected, so the answer must be exactly five.
  for (std::size_t length : {4u, 6u}) {
    kkt.reply(0, 0, Bytes(length, 1));
    auto wrong = run_sync(fs_get_shift_parameters(kkt.device));
    ASSERT_FALSE(wrong);
    EXPECT_NE(command_error<WrongResponseLength>(wrong.error()), nullptr) << length;
  }
  // Each of the four calls sent 0x10 once, the failing ones included.
  EXPECT_EQ(kkt.commands(), Commands(4, 0x1002));
}

TEST(FsGetShiftState, ClosedOpenedAndExpiredWithTheirProbes) {
  struct Case {
    const char* what;
    kkt_emulator::State state;
    ShiftState result;
    std::string_view text;
    Commands commands;
  };
  // A document left open in the drive, with code 3 and started by 0x15, adds a cancel before the
  // probe.
  auto document_open = open_shift_state(2);
  document_open.fs.current_document = 3;
  document_open.fs_docs.open_start_code = 0x15;
  // A closed shift needs only the status. An open one adds the probe and its cancel, both within
  // 24 hours and past them at 25.
  const Case cases[] = {
      {"closed", kkt_emulator::State{}, ShiftState::Closed, "closed", {kStatus}},
      {"opened", open_shift_state(2), ShiftState::Opened, "opened", {kStatus, kProbe, kCancel}},
      {"opened, document open", document_open, ShiftState::Opened, "opened", {kStatus, kCancel, kProbe, kCancel}},
      {"expired", open_shift_state(25), ShiftState::Expired, "expired", {kStatus, kProbe, kCancel}},
  };
  for (const auto& c : cases) {
    TestDevice kkt(c.state);
    auto state = run_sync(fs_get_shift_state(kkt.device));
    ASSERT_TRUE(state) << c.what << ": " << state.error();
    EXPECT_EQ(*state, c.result) << c.what;
    EXPECT_EQ(shift_state_text(*state), c.text);
    EXPECT_EQ(kkt.commands(), c.commands) << c.what;
    // Every path, including the one with a document left open, ends with no open document in the
    // drive.
    EXPECT_EQ(kkt.state().fs.current_document, 0) << c.what << ": the probe leaves no document open";
    // std::vector<Bytes>(n) is n empty payloads: the probe goes with no payload, once when the
    // shift is open and never when it is closed.
    EXPECT_EQ(kkt.payloads_of(kProbe), std::vector<Bytes>(c.result == ShiftState::Closed ? 0 : 1)) << c.what;
  }
}

TEST(FsGetShiftState, TheProbesAnswersDecide) {
  {  // 0x16 with the top bit set is the same answer
    TestDevice kkt(open_shift_state(1));
    // pass(1) lets the status reach the emulator, so the scripted reply answers the probe.
    kkt.pass(1);
    // 0x96 is 0x16 with 0x80 set.
    kkt.reply(0, 0x96);
    EXPECT_EQ(run_sync(fs_get_shift_state(kkt.device)).value(), ShiftState::Expired);
    EXPECT_EQ(kkt.commands(), (Commands{kStatus, kProbe, kCancel}));
  }
  {  // the trailing cancel cannot fail the operation
    TestDevice kkt(open_shift_state(1));
    // With pass(2), the status and the probe reach the emulator, and the refusal falls on the
    // cancel.
    kkt.pass(2);
    kkt.reply(0, 0x02);
    EXPECT_EQ(run_sync(fs_get_shift_state(kkt.device)).value(), ShiftState::Opened);
  }
  {  // another refusal of the probe is the error, after the cancel was sent
    TestDevice kkt(open_shift_state(1));
    kkt.pass(1);
    kkt.reply(0, 0x02);
    auto failed = run_sync(fs_get_shift_state(kkt.device));
    ASSERT_FALSE(failed);
    EXPECT_EQ(command_error<FiscalStorageError>(failed.error())->code, 0x02);
    EXPECT_EQ(kkt.commands(), (Commands{kStatus, kProbe, kCancel}));
  }
  {  // a failing first cancel ends it before the probe
    auto state = open_shift_state(1);
    state.fs.current_document = 3;
    TestDevice kkt(state);
    // The emulator answers the status with a document open, so the scripted refusal falls on the
    // first cancel and no probe follows.
    kkt.pass(1);
    kkt.reply(0, 0x02);
    auto failed = run_sync(fs_get_shift_state(kkt.device));
    ASSERT_FALSE(failed);
    EXPECT_EQ(command_error<FiscalStorageError>(failed.error())->code, 0x02);
    EXPECT_EQ(kkt.commands(), (Commands{kStatus, kCancel}));
  }
  {  // the probe's 0x16 is Expired only with reply class 0
    TestDevice kkt(open_shift_state(1));
    kkt.pass(1);
    // Class 4 turns the same code into a response error rather than Expired.
    kkt.reply(4, 0x16);
    auto failed = run_sync(fs_get_shift_state(kkt.device));
    ASSERT_FALSE(failed);
    EXPECT_NE(command_error<kkt_commands::FiscalStorageResponseError>(failed.error()), nullptr) << failed.error();
  }
}

TEST(ResetFiscalStorage, SendsTheOneByteArgumentAndTheDriveStartsAgain) {
  // An open shift and twelve documents give the reset state to clear.
  auto state = open_shift_state(1);
  state.fs.last_document_number = 12;
  TestDevice kkt(state);
  auto reset = run_sync(reset_fiscal_storage(kkt.device));
  ASSERT_TRUE(reset) << reset.error();
  EXPECT_EQ(kkt.commands(), Commands{0x6002});
  EXPECT_EQ(kkt.payloads_of(0x6002), std::vector<Bytes>{Bytes{0x16}});
  // Phase 1 is the phase that the fresh drive reports in AFreshDriveWritesAllEightKeysWithZeros.
  EXPECT_EQ(kkt.state().fs.life_phase, 1);

  kkt.reply(0, 0x02);
  auto refused = run_sync(reset_fiscal_storage(kkt.device));
  ASSERT_FALSE(refused);
  EXPECT_EQ(command_error<FiscalStorageError>(refused.error())->code, 0x02);
}

// The real serial transport against the emulator program on its pty.
TEST(FsStateOverPty, StatusAndShiftStateOfTheEmulatorProgram) {
  testing::EmulatorLink link;
  ASSERT_TRUE(link.ready());

  TestDevice kkt;
  // The device's session is replaced by one over the pty, so these calls go through the serial
  // transport.
  run_sync(kkt.device.replace_session(link.session()));
  auto status = run_sync(fs_get_status(kkt.device));
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(json_of(*status),
            R"({"state":1,"currentDocument":0,"currentDocumentHasData":false,"shiftIsOpened":false,)"
            R"("warningFlags":0,"lastDocumentDateTime":0,"number":"9999078900012345","lastDocumentNumber":0})");
  EXPECT_EQ(run_sync(fs_get_shift_state(kkt.device)).value(), ShiftState::Closed);
  EXPECT_EQ(run_sync(fs_get_number(kkt.device)).value(), "9999078900012345");
  // stop() on the emulator program must return 0.
  EXPECT_EQ(link.program().stop(), 0);
}

}  // namespace
}  // namespace kkt_device
