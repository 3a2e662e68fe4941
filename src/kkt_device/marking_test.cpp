// The drive's marking commands through the device: request payloads by hand, answers of exact
// lengths, "no data" ending an export read, and registers without marking support.

#include "kkt_device/marking.hpp"

#include <gtest/gtest.h>

#include "kkt_commands/test_register.hpp"
#include "kkt_device/test_support.hpp"
#include "kkt_emulator/state.hpp"
#include "ofd_bodies/bodies.hpp"
#include "util/crc.hpp"
#include "util/log_capture.hpp"

namespace kkt_device::marking {
namespace {

using kkt_commands::FiscalStorageError;
using kkt_commands::WrongResponseLength;
using kkt_commands::testing::hex;
using testing::Bytes;
using testing::Commands;
using testing::command_error;
using testing::run_sync;
using testing::TestDevice;

// Unix seconds given to every emulated notification; get_marking_status is expected to return this
// value unchanged as first_date_time.
constexpr std::uint32_t kNotificationTime = 1710487800;  // 2024-03-15 10:30 Moscow

// Byte i is i*7+1 cut to 8 bits. Since 7 is odd, the values repeat only every 256 bytes, so a lost
// or doubled byte inside a notification changes the compared bytes.
Bytes pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return bytes;
}

// The checksum the drive confirms a notification with: bytes 0-1 and 4 on (bytes 2-3 left out).
std::uint16_t export_checksum(const Bytes& bytes) {
  // A view of all bytes, so first() and subspan() can be applied without copying.
  const std::span<const std::uint8_t> all(bytes);
  // The CRC of bytes 0 and 1, or of fewer when the input is shorter. This value is also the seed
  // for the rest.
  const std::uint16_t head = util::crc16_ccitt_false(all.first(std::min<std::size_t>(all.size(), 2)));
  // From byte 4 on, the CRC continues from `head`. Inputs of 3 or 4 bytes give `head` alone. For
  // pattern(3), only the bytes 1 and 8 count.
  return all.size() > 4 ? util::crc16_ccitt_false(all.subspan(4), head) : head;
}

// A drive keeping notifications for export, of these sizes, numbered from 5.
kkt_emulator::State stored_notifications(std::initializer_list<std::size_t> sizes) {
  // A default emulator state; only its export store is filled here.
  kkt_emulator::State state;
  std::uint32_t number = 5;
  // Numbers run 5, 6, ... in the order of `sizes`. These go to `stored`, the autonomous-mode
  // export store, not to `notifications`, which the 0xBB exchange reads further down.
  for (auto size : sizes) state.marking.stored.push_back({number++, kNotificationTime, pattern(size)});
  return state;
}

// Each record starts with its tag and its length, each a little-endian u16. For example, "D3 07 01
// 00 01" is tag 0x07D3 (2003), length 1, value 1.
TEST(CodeRequestPayload, RecordsInTheDrivesOrderEachOnlyWhenPresent) {
  struct Case {
    const char* what;
    CodeRequestParams params;
    Bytes payload;
  };
  // Worked values: quantity 1.5 is FVLN "01 0F" (one decimal place, 15). Denominator 300 is "2C
  // 01". A fraction's length 0x0B (11) is its two inner records of 5 and 6 bytes. A zero numerator
  // still takes one byte.
  const Case cases[] = {
      {"nothing", {}, {}},
      {"planned status", {.planned_status = 1}, hex("D3 07 01 00 01")},
      {"quantity 1.5", {.quantity = 1.5}, hex("FF 03 02 00 01 0F")},
      {"numerator 0, denominator 300", {.fraction = Fraction{0, 300}},
       hex("0B 05 0B 00 0D 05 01 00 00 0E 05 02 00 2C 01")},
      {"fraction without members", {.fraction = Fraction{}}, hex("0B 05 00 00")},
      {"all", {1.5, Fraction{1, 2}, 2, 0, 0},
       hex("D3 07 01 00 02  FF 03 02 00 01 0F  3C 08 01 00 00  0B 05 0A 00 0D 05 01 00 01 0E 05 01 00 02"
           "36 08 01 00 00")},
  };
  // The case name is printed on failure, so a wrong case can be found in the table.
  for (const auto& c : cases) EXPECT_EQ(code_request_payload(c.params), c.payload) << c.what;
}

TEST(FormCodeRequest, SendsThePayloadAndReturnsTheAnswerUnchanged) {
  // The emulator remembers the last checked code; form_code_request's answer is built from it.
  kkt_emulator::State state;
  state.marking.pending_code = Bytes{'a', 'b'};
  TestDevice kkt(state);
  // Only the measure (2108) is set, so the payload is that one 5-byte record.
  auto request = run_sync(form_code_request(kkt.device, {.measure = 0}));
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(kkt.commands(), Commands{0xB502});
  EXPECT_EQ(kkt.payloads_of(0xB502), std::vector<Bytes>{hex("3C 08 01 00 00")});
  // The answer must equal what the emulator builds from the remembered code and the records it was
  // sent. This shows the records arrive unchanged.
  EXPECT_EQ(*request, ofd_bodies::code_check_request(Bytes{'a', 'b'}, hex("3C 08 01 00 00")))
      << "the code checked last, our records";

  // reply() sets the answer of the next command only. Later commands reach the emulator again.
  kkt.reply(0, 0);
  EXPECT_EQ(run_sync(form_code_request(kkt.device, {})).value(), Bytes{}) << "an empty answer";
  EXPECT_EQ(kkt.payloads_of(0xB502).back(), Bytes{}) << "no field, no payload";

  // Answer code 0x08 is turned into an error here. read_export_notification below reads the same
  // code as the end of the export.
  kkt.reply(0, 0x08);
  auto no_data = run_sync(form_code_request(kkt.device, {}));
  ASSERT_FALSE(no_data);
  EXPECT_EQ(command_error<FiscalStorageError>(no_data.error())->code, 0x08) << "code 8 is an error here";
}

// A table holding one accepted code, which 0xB3 must empty.
TEST(ClearCheckResults, ClearsTheTableWithAnEmptyRequest) {
  kkt_emulator::State state;
  state.marking.accepted_codes = {Bytes{'a'}};
  TestDevice kkt(state);
  ASSERT_TRUE(run_sync(clear_check_results(kkt.device)));
  // The request carries an empty payload.
  EXPECT_EQ(kkt.payloads_of(0xB302), std::vector<Bytes>{Bytes{}});
  EXPECT_TRUE(kkt.state().marking.accepted_codes.empty());
  // A success whose answer has bytes is still a plain success. clear_check_results ignores the
  // payload.
  kkt.reply(0, 0, hex("01 02 03"));
  EXPECT_TRUE(run_sync(clear_check_results(kkt.device))) << "any payload of a success";
}

// The 13 bytes are, in order, 1 (state), 2 (count), 4 (first number), 5 (date) and 1 (fill). The
// date is read from five wire bytes into Unix seconds.
TEST(GetMarkingStatus, ThirteenBytesExactly) {
  kkt_emulator::State state;
  // Two waiting notifications, numbered 9 and 10. The status reports the count 2 and the first
  // number 9.
  state.marking.notifications.push_back({9, kNotificationTime, Bytes{1}});
  state.marking.notifications.push_back({10, kNotificationTime, Bytes{2}});
  TestDevice kkt(state);
  EXPECT_EQ(run_sync(get_marking_status(kkt.device)).value(), (MarkingStatus{0, 2, 9, kNotificationTime, 0}))
      << "notifications wait, no read is under way";

  // An all-zero date gives first_date_time 0, not an error. The last byte, 0x63, comes back as
  // storage_fill.
  kkt.reply(0, 0, hex("00 00 00 00 00 00 00 00 00 00 00 00 63"));
  EXPECT_EQ(run_sync(get_marking_status(kkt.device)).value(), (MarkingStatus{0, 0, 0, 0, 0x63}));
  // One byte short and one byte over are both refused, so the length check is exact, not a
  // minimum.
  for (std::size_t length : {12u, 14u}) {
    kkt.reply(0, 0, Bytes(length, 0));
    auto wrong = run_sync(get_marking_status(kkt.device));
    ASSERT_FALSE(wrong);
    EXPECT_NE(command_error<WrongResponseLength>(wrong.error()), nullptr) << length;
  }
  // A date that names no real day makes the whole call fail with the drive's error, not with a
  // zero date.
  kkt.reply(0, 0, hex("01 01 00 09 00 00 00 18 02 1E 0A 1E 00"));  // 30 February
  auto no_date = run_sync(get_marking_status(kkt.device));
  ASSERT_FALSE(no_date);
  EXPECT_NE(command_error<FiscalStorageError>(no_date.error()), nullptr) << no_date.error();
  // Five calls, each a single 0xBA02 command. None of them is retried.
  EXPECT_EQ(kkt.commands(), Commands(5, 0xBA02));
}

// Two stored notifications, so the unexported count and the batch are 2 and the first value is the
// first number, 5.
TEST(NotificationExport, BeginReadsTwelveBytes) {
  TestDevice kkt(stored_notifications({3, 4}));
  EXPECT_EQ(run_sync(begin_notification_export(kkt.device, 1)).value(), (NotificationExportState{2, 5, 2, 0}));
  // Selector 1 is sent as the whole one-byte payload.
  EXPECT_EQ(kkt.payloads_of(0xD302), std::vector<Bytes>{Bytes{1}});

  // The fields are little-endian in wire order: count 2, first value 5, batch 3, and the last four
  // bytes make 0x0D0C0B0A.
  kkt.reply(0, 0, hex("02 00 05 00 00 00 03 00 0A 0B 0C 0D"));
  EXPECT_EQ(run_sync(begin_notification_export(kkt.device, 1)).value(),
            (NotificationExportState{2, 5, 3, 0x0D0C0B0A}));
  // 11 and 13 bytes both fail; only exactly 12 is accepted.
  for (std::size_t length : {11u, 13u}) {
    kkt.reply(0, 0, Bytes(length, 0));
    auto wrong = run_sync(begin_notification_export(kkt.device, 1));
    ASSERT_FALSE(wrong);
    EXPECT_NE(command_error<WrongResponseLength>(wrong.error()), nullptr) << length;
  }
  // For 0xD3, code 0x08 is an error carrying the drive's text, unlike the read's "no data".
  kkt.reply(0, 0x08);
  auto no_data = run_sync(begin_notification_export(kkt.device, 1));
  ASSERT_FALSE(no_data);
  EXPECT_EQ(command_error<FiscalStorageError>(no_data.error())->message, "Нет запрошенных данных");
}

// Blocks are listed by their payloads: offset then size, each a little-endian u16. "00 06 01 00"
// asks for 1 byte at offset 1536.
TEST(NotificationExport, ReadAsksForBlocksOf1536Bytes) {
  struct Case {
    std::size_t size;
    std::vector<Bytes> blocks;
  };
  // 0 bytes needs no block, 1536 bytes fits one full block, and 1537 bytes needs a second 1-byte
  // block at offset 1536.
  const Case cases[] = {
      {0, {}},
      {1536, {hex("00 00 00 06")}},
      {1537, {hex("00 00 00 06"), hex("00 06 01 00")}},
  };
  for (const auto& c : cases) {
    // A fresh device for each case, so payloads_of sees only this case's commands.
    TestDevice kkt(stored_notifications({c.size}));
    auto read = run_sync(read_export_notification(kkt.device, 0));
    ASSERT_TRUE(read) << read.error();
    ASSERT_TRUE(*read) << c.size;
    EXPECT_EQ(**read, (ExportNotification{5, pattern(c.size)}));
    // Selector 0 asks for the first notification; exactly one 0xD4 is sent per read.
    EXPECT_EQ(kkt.payloads_of(0xD402), std::vector<Bytes>{Bytes{0}});
    EXPECT_EQ(kkt.payloads_of(0xD502), c.blocks) << c.size;
  }
}

TEST(NotificationExport, NoDataEndsTheReadAndBlocksAreTakenAsTheyCome) {
  TestDevice kkt;
  // With an empty store the emulator answers "no data", which gives nullopt and no error.
  EXPECT_EQ(run_sync(read_export_notification(kkt.device, 1)).value(), std::nullopt) << "the emulator has none";
  kkt.reply(0, 0x88);
  // Bit 7 of the answer code is ignored, so 0x88 ends the read like 0x08.
  EXPECT_EQ(run_sync(read_export_notification(kkt.device, 1)).value(), std::nullopt) << "code 8, top bit set";
  // Neither "no data" answer is followed by a block request.
  EXPECT_TRUE(kkt.payloads_of(0xD502).empty());

  // The six header bytes are the size (u16, here 3) and the number (u32, here 0x2A, that is 42).
  kkt.reply(0, 0, hex("03 00 2A 00 00 00"));
  // The block's answer is taken whole, even when it holds more than the header's size.
  kkt.reply(0, 0, hex("01 02 03 04 05"));  // longer than asked for: kept whole
  EXPECT_EQ(run_sync(read_export_notification(kkt.device, 1)).value(),
            (ExportNotification{42, hex("01 02 03 04 05")}));

  // 0x0700 is 1792 bytes, which is 1536 plus 256, so two 0xD5 requests.
  kkt.reply(0, 0, hex("00 07 2A 00 00 00"));  // 1792 bytes: two blocks, the second refused
  kkt.reply(0, 0, Bytes(1536, 1));
  // The second block's refusal ends the read with that code. No partial notification is returned.
  kkt.reply(0, 0x02);
  auto failed = run_sync(read_export_notification(kkt.device, 1));
  ASSERT_FALSE(failed);
  EXPECT_EQ(command_error<FiscalStorageError>(failed.error())->code, 0x02);

  // The 0xD4 header must be exactly 6 bytes; 5 and 7 both fail.
  for (std::size_t length : {5u, 7u}) {
    kkt.reply(0, 0, Bytes(length, 0));
    auto wrong = run_sync(read_export_notification(kkt.device, 1));
    ASSERT_FALSE(wrong);
    EXPECT_NE(command_error<WrongResponseLength>(wrong.error()), nullptr) << length;
  }
}

TEST(NotificationExport, ConfirmationNamesAndConfirmsTheNextNotification) {
  // Stored notifications 5 and 6, of 3 and 4 bytes.
  TestDevice kkt(stored_notifications({3, 4}));
  EXPECT_EQ(run_sync(get_notification_to_confirm(kkt.device)).value(), 5u);
  // The emulator checks the checksum and refuses 0xBEEF, so notification 5 stays stored.
  EXPECT_FALSE(run_sync(confirm_notification_export(kkt.device, 5, 0xBEEF))) << "a wrong checksum";
  // For 3 bytes, only the first two bytes count (see export_checksum).
  const std::uint16_t checksum = export_checksum(pattern(3));
  ASSERT_TRUE(run_sync(confirm_notification_export(kkt.device, 5, checksum)));
  // Each payload is selector 0 alone, or selector 1, the number as a little-endian u32 and the
  // checksum as a little-endian u16.
  EXPECT_EQ(kkt.payloads_of(0xD602),
            (std::vector<Bytes>{Bytes{0}, hex("01 05 00 00 00 EF BE"),
                                Bytes{1, 5, 0, 0, 0, static_cast<std::uint8_t>(checksum),
                                      static_cast<std::uint8_t>(checksum >> 8)}}));
  // Only the confirmed notification left the store; the refused attempt removed nothing.
  EXPECT_EQ(kkt.state().marking.stored.size(), 1u);
  // After 5 is confirmed, the drive names 6 next.
  EXPECT_EQ(run_sync(get_notification_to_confirm(kkt.device)).value(), 6u);

  // The 0xD6 answer with selector 0 must be exactly 6 bytes; the number is taken from it.
  for (std::size_t length : {5u, 7u}) {
    kkt.reply(0, 0, Bytes(length, 0));
    auto wrong = run_sync(get_notification_to_confirm(kkt.device));
    ASSERT_FALSE(wrong);
    EXPECT_NE(command_error<WrongResponseLength>(wrong.error()), nullptr) << length;
  }
  // In contrast to the read, 0x08 here is an error.
  kkt.reply(0, 0x08);
  auto no_data = run_sync(get_notification_to_confirm(kkt.device));
  ASSERT_FALSE(no_data);
  EXPECT_EQ(command_error<FiscalStorageError>(no_data.error())->code, 0x08);
  // A confirmation success with a payload is still success; the bytes are dropped.
  kkt.reply(0, 0, hex("AA BB"));
  EXPECT_TRUE(run_sync(confirm_notification_export(kkt.device, 6, 1))) << "any payload of a success";
}

TEST(MarkingOperations, ARegisterWithoutMarkingSupportSaysSo) {
  // A store with one notification, so only the missing support can make the export steps fail.
  kkt_emulator::State state = stored_notifications({3});
  state.kkt.marking_supported = false;
  TestDevice kkt(state);
  std::vector<std::pair<const char*, DeviceError>> errors;
  // Each result must be an error; collect keeps the error with the operation's name for the checks
  // below.
  auto collect = [&](const char* what, auto result) {
    ASSERT_FALSE(result) << what;
    errors.emplace_back(what, result.error());
  };
  collect("clear", run_sync(clear_check_results(kkt.device)));
  collect("request", run_sync(form_code_request(kkt.device, {})));
  collect("status", run_sync(get_marking_status(kkt.device)));
  collect("begin", run_sync(begin_notification_export(kkt.device, 1)));
  collect("read", run_sync(read_export_notification(kkt.device, 0)));
  collect("to confirm", run_sync(get_notification_to_confirm(kkt.device)));
  collect("confirm", run_sync(confirm_notification_export(kkt.device, 5, 0)));
  // All seven calls above reached collect. A failed ASSERT inside the lambda would only end the
  // lambda, so the count is checked here.
  ASSERT_EQ(errors.size(), 7u);
  for (const auto& [what, error] : errors) {
    EXPECT_NE(command_error<kkt_commands::MarkingIsNotSupported>(error), nullptr) << what << ": " << error;
    // Each reply class 3 turns into the same message, whatever the operation.
    EXPECT_EQ(error.text(), "ККТ не поддерживает работу с маркированными товарами. Требуется обновить прошивку.");
  }

  TestDevice other;
  // Another non-zero reply class is no marking error: it comes back as KktError with its class.
  other.reply(4, 0x21);
  auto refused = run_sync(form_code_request(other.device, {}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(command_error<kkt_commands::KktError>(refused.error())->reply_class, 4);
}

// The register steps of the notification exchange, each one operation frame of its own.

constexpr std::uint16_t kBegin = 0xBB02;
// The register commands of the notification exchange; 0xBB02 begins a read, 0xBE02 ends it.
constexpr std::uint16_t kBlock = 0xBC02;
constexpr std::uint16_t kCancel = 0xBD02;
constexpr std::uint16_t kEnd = 0xBE02;
constexpr std::uint16_t kReceipt = 0xBF02;

// A drive holding notifications for the marking system, in the shared layout, numbered from 5,
// each with `content_size` bytes after its head.
kkt_emulator::State waiting_notifications(int count, std::size_t content_size) {
  // This state fills `notifications`, which 0xBB..0xBF and get_marking_status use, not the export
  // store.
  kkt_emulator::State state;
  // Numbers 5 to 4+count. A count of 0 or less adds nothing.
  for (std::uint32_t number = 5; number < 5u + static_cast<std::uint32_t>(count); ++number) {
    // Each body is built by ofd_bodies::notification, so it has a head before the content. With
    // 3100 content bytes the whole is 3108.
    state.marking.notifications.push_back(
        {number, kNotificationTime, ofd_bodies::notification(number, pattern(content_size))});
  }
  return state;
}

// A result without its value.
template <class T>
Result<void> dropped(Result<T> result) {
  // The error is moved over unchanged, so checks on its type still work after the value type is
  // dropped.
  if (!result) return std::unexpected(std::move(result.error()));
  return {};
}

// Every operation frame logs one session open and one session close at debug level. Counting those
// lines gives the number of frames.
class NotificationSteps : public ::testing::Test {
 protected:
  util::log::LogCapture log{util::log::Level::debug};

  // Lines are counted by their ending, so any prefix the logger adds does not matter.
  int opened() const { return testing::count_ending(log.lines(), "[kkt_session] Session::open()"); }
  int closed() const { return testing::count_ending(log.lines(), "[kkt_session] Session::close()"); }
};

TEST_F(NotificationSteps, AReadAndItsReceiptEachInOneFrame) {
  // Two waiting notifications, so a second one is left after the first receipt.
  TestDevice kkt(waiting_notifications(2, 3100));
  auto notification = run_sync(read_notification(kkt.device));
  ASSERT_TRUE(notification) << notification.error();
  EXPECT_EQ(*notification, ofd_bodies::notification(5, pattern(3100)));
  // 3108 bytes read in blocks of up to 1536 take three blocks, between one 0xBB and one 0xBE.
  EXPECT_EQ(kkt.commands(), (Commands{kBegin, kBlock, kBlock, kBlock, kEnd})) << "3108 bytes: three blocks";
  // Offsets 0, 1536 and 3072. The last block asks for 0x24 (36) bytes, since 3072 plus 36 is 3108.
  EXPECT_EQ(kkt.payloads_of(kBlock), (std::vector<Bytes>{hex("00 00 00 06"), hex("00 06 00 06"), hex("00 0c 24 00")}));
  EXPECT_EQ(opened(), 1) << "the whole read under one hold of the lock";
  EXPECT_EQ(closed(), 1);
  // State 2 means the notification was read out and now waits for its receipt.
  EXPECT_EQ(run_sync(get_marking_status(kkt.device))->exchange_state, 2) << "read out, the receipt due";

  // One record, 2006 with the value 1. It goes into the receipt and comes back in the drive's Data
  // answer as "d6 07 01 00 01".
  Bytes records;
  ofd_bodies::append_record_u8(records, 2006, 1);
  auto answer = run_sync(send_notification_receipt(kkt.device, ofd_bodies::notification_receipt(5, 0, records)));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, NotificationReceiptAnswer{NotificationReceiptAnswer::Data{hex("d6 07 01 00 01")}});
  EXPECT_EQ(kkt.payloads_of(kReceipt), std::vector<Bytes>{ofd_bodies::notification_receipt(5, 0, records)});
  // Three frames so far: the read, the status call above and the receipt.
  EXPECT_EQ(closed(), 3);

  auto status = run_sync(get_marking_status(kkt.device));
  ASSERT_TRUE(status) << status.error();
  // After the receipt the state is back to 0, one notification remains, and it is number 6.
  EXPECT_EQ(status->exchange_state, 0);
  EXPECT_EQ(status->pending_count, 1);
  EXPECT_EQ(status->first_number, 6u);

  ASSERT_TRUE(run_sync(read_notification(kkt.device)));
  // A receipt with result 0x05 gets answer code 0x20; the answer is Code{5}, not an error.
  EXPECT_EQ(run_sync(send_notification_receipt(kkt.device, ofd_bodies::notification_receipt(6, 0x05, {}))).value(),
            NotificationReceiptAnswer{NotificationReceiptAnswer::Code{5}})
      << "a refusal: answer code 0x20 and its byte";
  // The refusal still takes notification 6 off the waiting list.
  EXPECT_EQ(run_sync(get_marking_status(kkt.device))->pending_count, 0);
}

TEST_F(NotificationSteps, AnEmptyNotificationIsBeginAndEndOnly) {
  kkt_emulator::State state;
  // A notification with no bytes at all, not even a head, so there is no block to request.
  state.marking.notifications.push_back({5, kNotificationTime, {}});
  TestDevice kkt(state);
  EXPECT_EQ(run_sync(read_notification(kkt.device)).value(), Bytes{});
  // Zero bytes means no 0xBC, only the begin and the end of the read.
  EXPECT_EQ(kkt.commands(), (Commands{kBegin, kEnd}));
}

TEST_F(NotificationSteps, CancelSendsOne0xBDAndEndsTheReadUnderWay) {
  TestDevice kkt(waiting_notifications(1, 10));
  // Marks a read as begun without a 0xBB, so the status reports state 1.
  kkt.emulator.edit([](kkt_emulator::State& s) { s.marking.notification_read_begun = true; });
  EXPECT_EQ(run_sync(get_marking_status(kkt.device))->exchange_state, 1);
  // The command count before the cancel, to prove it adds exactly one command.
  const auto seen = kkt.commands().size();
  ASSERT_TRUE(run_sync(cancel_notification_read(kkt.device)));
  EXPECT_EQ(kkt.commands().size(), seen + 1);
  EXPECT_EQ(kkt.commands().back(), kCancel);
  EXPECT_EQ(kkt.payloads_of(kCancel), std::vector<Bytes>{Bytes{}});
  EXPECT_EQ(run_sync(get_marking_status(kkt.device))->exchange_state, 0);

  // A refused cancel comes back as the drive's error code.
  kkt.reply(0, 0x02);
  auto refused = run_sync(cancel_notification_read(kkt.device));
  ASSERT_FALSE(refused);
  EXPECT_EQ(command_error<FiscalStorageError>(refused.error())->code, 0x02);
  // Successful or not, every frame that opened was closed.
  EXPECT_EQ(opened(), closed());
}

TEST_F(NotificationSteps, FailuresComeBackAsTheCommandsErrors) {
  {  // the second of three blocks refused: 0xBD in the same frame, the block's error
    TestDevice kkt(waiting_notifications(1, 3100));
    // The first block request passes; the fault list for kBlock is used in order.
    kkt.emulator.inject_for(kBlock, {kkt_emulator::FaultKind::none});
    kkt.emulator.inject_for(kBlock, {kkt_emulator::FaultKind::reply, 0, {}, false, {0, 0, 0x03, {}}});
    // The 0xBD sent after the failure is refused too. The test shows the caller still gets the
    // block's code 0x03, not the cancel's 0x05.
    kkt.emulator.inject_for(kCancel, {kkt_emulator::FaultKind::reply, 0, {}, false, {0, 0, 0x05, {}}});
    auto failed = run_sync(read_notification(kkt.device));
    ASSERT_FALSE(failed);
    EXPECT_EQ(command_error<FiscalStorageError>(failed.error())->code, 0x03) << failed.error();
    // After the failing block comes 0xBD, not 0xBE, all in the one frame.
    EXPECT_EQ(kkt.commands(), (Commands{kBegin, kBlock, kBlock, kCancel}));
    EXPECT_EQ(opened(), 1);
    EXPECT_EQ(closed(), 1);
  }
  {  // an empty answer to the receipt
    TestDevice kkt(waiting_notifications(1, 10));
    // A success with no payload to 0xBF has no answer to return, so it is WrongResponseLength.
    kkt.reply(0, 0x00);
    auto empty = run_sync(send_notification_receipt(kkt.device, ofd_bodies::notification_receipt(5, 0, {})));
    ASSERT_FALSE(empty);
    EXPECT_NE(command_error<WrongResponseLength>(empty.error()), nullptr) << empty.error();
    EXPECT_EQ(empty.error().text(), "Ответ ККТ имеет неожиданный размер");
  }
  {  // a receipt naming another notification: the drive refuses it and keeps its notification
    TestDevice kkt(waiting_notifications(1, 10));
    ASSERT_TRUE(run_sync(read_notification(kkt.device)));
    // Number 6 is not the notification just read, so the drive refuses with 0x09.
    auto foreign = run_sync(send_notification_receipt(kkt.device, ofd_bodies::notification_receipt(6, 0, {})));
    ASSERT_FALSE(foreign);
    EXPECT_EQ(command_error<FiscalStorageError>(foreign.error())->code, 0x09);
    // The refused receipt leaves the notification waiting.
    EXPECT_EQ(kkt.state().marking.notifications.size(), 1u);
  }
}

TEST_F(NotificationSteps, NoMarkingSupportNoConnectionOrNoPort) {
  auto state = waiting_notifications(1, 10);
  state.kkt.marking_supported = false;
  TestDevice kkt(state);
  // dropped() gives all three results one type, so one loop can check them.
  const Result<void> unsupported[] = {
      run_sync(cancel_notification_read(kkt.device)),
      dropped(run_sync(read_notification(kkt.device))),
      dropped(run_sync(send_notification_receipt(kkt.device, ofd_bodies::notification_receipt(5, 0, {})))),
  };
  for (const auto& result : unsupported) {
    ASSERT_FALSE(result);
    EXPECT_NE(command_error<kkt_commands::MarkingIsNotSupported>(result.error()), nullptr) << result.error();
  }
  // Each command still reaches the register, which refuses it. The read stops after its 0xBB, and
  // no block is requested.
  EXPECT_EQ(kkt.commands(), (Commands{kCancel, kBegin, kReceipt}));

  // With no connection, each operation fails before sending anything.
  kkt.disconnect();
  const auto sent = kkt.commands().size();
  const Result<void> unconnected[] = {
      run_sync(cancel_notification_read(kkt.device)),
      dropped(run_sync(read_notification(kkt.device))),
      dropped(run_sync(send_notification_receipt(kkt.device, Bytes{1}))),
  };
  for (const auto& result : unconnected) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), DeviceError::no_connection());
  }

  // The close count before the unopenable session, to show a failed open logs no close.
  const int closes = closed();
  // A serial port that cannot be opened. The failure comes from the session, not from the
  // register.
  run_sync(kkt.device.replace_session(kkt_session::Session::new_serial("/nonexistent/port")));
  const Result<void> unopened[] = {
      run_sync(cancel_notification_read(kkt.device)),
      dropped(run_sync(read_notification(kkt.device))),
      dropped(run_sync(send_notification_receipt(kkt.device, Bytes{1}))),
  };
  for (const auto& result : unopened) {
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().get<kkt_session::SessionError>(), nullptr) << result.error();
  }
  // None of the three commands reached the register.
  EXPECT_EQ(kkt.commands().size(), sent) << "nothing reached the register";
  EXPECT_EQ(closed(), closes);
}

TEST(NotificationExportOverPty, AWholeExportFromTheEmulatorProgram) {
  // The emulator runs as its own program, reached over a pseudo terminal. It stores 2000- and
  // 10-byte notifications numbered 5 and 6.
  testing::EmulatorLink link({}, stored_notifications({2000, 10}));
  ASSERT_TRUE(link.ready());

  TestDevice kkt;
  run_sync(kkt.device.replace_session(link.session()));
  // The boxed names forward to the export functions in marking.hpp.
  auto begun = run_sync(marking_notification_begin(kkt.device, 1));
  ASSERT_TRUE(begun) << begun.error();
  EXPECT_EQ(begun->unexported_count, 2);

  auto first = run_sync(marking_notification_read(kkt.device, 0));
  // Fails both when the call errs and when it gives nullopt; the message tells which.
  ASSERT_TRUE(first && *first) << (first ? "none" : first.error().text());
  EXPECT_EQ(**first, (ExportNotification{5, pattern(2000)}));
  EXPECT_EQ(run_sync(marking_notification_to_confirm(kkt.device)).value(), 5u);
  // 2000 bytes need two 0xD5 blocks, and the checksum covers every byte but 2 and 3.
  ASSERT_TRUE(run_sync(marking_notification_confirm(kkt.device, 5, export_checksum(pattern(2000)))));

  // Selector 1 asks for the next notification after the confirmed one.
  auto second = run_sync(marking_notification_read(kkt.device, 1));
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->number, 6u);
  // Notification 6 is confirmed straight away, without asking which one comes next.
  ASSERT_TRUE(run_sync(marking_notification_confirm(kkt.device, 6, export_checksum(pattern(10)))));
  // The store is empty now, so the read ends with "no data".
  EXPECT_EQ(run_sync(marking_notification_read(kkt.device, 1)).value(), std::nullopt) << "nothing left";
  // The emulator program must exit with status 0 after the session.
  EXPECT_EQ(link.program().stop(), 0);
}

// The key update's steps: 0xD7 gives nothing where the drive or register does not know it, and
// leaves the payload's length to its caller; 0xD1 tells its three outcomes apart.
TEST(KeyUpdateSteps, InfoGivesNothingOnlyForUnknownCommandOrNoMarking) {
  // `fails` marks cases that must give an error. Otherwise `expected` is compared, where nullopt
  // means "nothing, without an error".
  struct Case {
    const char* what;
    std::uint8_t klass;
    std::uint8_t code;
    Bytes payload;
    std::optional<Bytes> expected;  // nothing: see `fails`
    bool fails;
  };
  // Bit 7 is ignored for code 1. Code 0x20 still gives its payload, and class 4 or drive code 2
  // are errors.
  const std::vector<Case> cases = {
      {"answer code 1", 0x00, 0x01, {}, std::nullopt, false},
      {"answer code 1 with bit 7", 0x00, 0x81, {}, std::nullopt, false},
      {"reply class 3", 0x03, 0x00, {0x01}, std::nullopt, false},
      {"empty payload", 0x00, 0x00, {}, Bytes{}, false},
      {"129 bytes", 0x00, 0x00, Bytes(129, 'x'), Bytes(129, 'x'), false},
      {"partial success", 0x00, 0x20, {0x02}, Bytes{0x02}, false},
      {"drive error 2", 0x00, 0x02, {}, std::nullopt, true},
      {"drive link failure", 0x04, 0x01, {}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDevice kkt;
    kkt.reply(c.klass, c.code, c.payload);
    // Selector 1 is sent as the one-byte payload in every case, whatever the answer.
    const auto info = run_sync(read_keys_info(kkt.device, 0x01));
    EXPECT_EQ(kkt.payloads_of(testing::fs_command(0xD7)), std::vector<Bytes>{Bytes{0x01}});
    if (c.fails) {
      EXPECT_FALSE(info);
      continue;
    }
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(*info, c.expected);
  }
  {
    TestDevice kkt;
    // Class 4 with code 1 goes through the drive's answer check and fails as a drive response
    // error, for selector 0 as well.
    kkt.reply(0x04, 0x01);
    const auto failed = run_sync(read_keys_info(kkt.device, 0x00));
    ASSERT_FALSE(failed);
    EXPECT_NE(command_error<kkt_commands::FiscalStorageResponseError>(failed.error()), nullptr) << failed.error();
  }
}

TEST(KeyUpdateSteps, AnswerOutcomesAndFailures) {
  struct Case {
    const char* what;
    std::uint8_t klass;
    std::uint8_t code;
    Bytes payload;
    std::optional<KeysAnswerOutcome> expected;
  };
  // 0x30 (with or without bit 7) asks for another cycle. 0x20 takes its first payload byte as the
  // status and ignores the bytes after it.
  const std::vector<Case> cases = {
      {"done", 0x00, 0x00, {}, KeysAnswerOutcome::done()},
      {"more", 0x00, 0x30, {}, KeysAnswerOutcome::more()},
      {"more with bit 7", 0x00, 0xB0, {}, KeysAnswerOutcome::more()},
      {"rejected 0", 0x00, 0x20, {0x00}, KeysAnswerOutcome::rejected(0)},
      {"rejected 1", 0x00, 0x20, {0x01, 0x09}, KeysAnswerOutcome::rejected(1)},
      {"rejected without status", 0x00, 0x20, {}, std::nullopt},
      {"no marking", 0x03, 0x00, {}, std::nullopt},
      {"register error", 0x05, 0x00, {}, std::nullopt},
      {"drive error", 0x00, 0x02, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDevice kkt;
    kkt.reply(c.klass, c.code, c.payload);
    // The answer body is sent unchanged as the whole 0xD1 payload.
    const auto outcome = run_sync(put_keys_answer(kkt.device, Bytes{0xAA, 0xBB}));
    EXPECT_EQ(kkt.payloads_of(testing::fs_command(0xD1)), (std::vector<Bytes>{Bytes{0xAA, 0xBB}}));
    if (c.expected) {
      ASSERT_TRUE(outcome) << outcome.error();
      EXPECT_EQ(*outcome, *c.expected);
    } else {
      ASSERT_FALSE(outcome);
    }
  }
  TestDevice kkt;
  // Code 0x20 with no status byte is a length error, not a Rejected outcome.
  kkt.reply(0x00, 0x20);
  EXPECT_NE(command_error<WrongResponseLength>(run_sync(put_keys_answer(kkt.device, Bytes{1})).error()), nullptr);
  kkt.reply(0x03, 0x00);
  EXPECT_NE(command_error<kkt_commands::MarkingIsNotSupported>(run_sync(put_keys_answer(kkt.device, Bytes{1})).error()),
            nullptr);
  kkt.reply(0x05, 0x00);
  const auto refused = run_sync(put_keys_answer(kkt.device, Bytes{1}));
  ASSERT_FALSE(refused);
  // Class 5 keeps its reply class in the KktError, unlike class 3, which becomes
  // MarkingIsNotSupported.
  const auto* klass = command_error<kkt_commands::KktError>(refused.error());
  ASSERT_NE(klass, nullptr);
  EXPECT_EQ(klass->reply_class, 0x05);
}

// The marking system's answer handed to the drive (0xB6): one operation frame, the answer
// unchanged, the result byte split off, and the reply rules of the marking commands.

constexpr std::uint16_t kCheckAnswer = 0xB602;

TEST(PassCheckAnswer, TheResultByteAndTheDataAfterIt) {
  struct Case {
    const char* what;
    std::uint8_t code;
    Bytes payload;
    CheckAnswerResult expected;
  };
  // The first byte is always the result. Codes 0x00 and 0x30 keep the bytes after it, possibly
  // none. With 0x20, or 0xA0 which is 0x20 with bit 7, the data is nullopt even when bytes follow.
  const Case cases[] = {
      {"success", 0x00, hex("0F D5 07 01 00 05"), {0x0F, hex("D5 07 01 00 05")}},
      {"the result byte alone", 0x00, hex("07"), {0x07, Bytes{}}},
      {"answer code 0x30", 0x30, hex("03 AA"), {0x03, hex("AA")}},
      {"answer code 0x20: no data", 0x20, hex("05 AA BB"), {0x05, std::nullopt}},
      {"answer code 0xA0: no data", 0xA0, hex("06"), {0x06, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh capture per case, so the session lines compared below belong to this one call.
    util::log::LogCapture log{util::log::Level::debug};
    TestDevice kkt;
    kkt.reply(0, c.code, c.payload);
    const auto answer = run_sync(pass_check_answer(kkt.device, hex("43 43 41 01 02 61 62 00")));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, c.expected);
    EXPECT_EQ(kkt.commands(), Commands{kCheckAnswer});
    EXPECT_EQ(kkt.payloads_of(kCheckAnswer), std::vector<Bytes>{hex("43 43 41 01 02 61 62 00")});
    // Exactly one open and one close, so the command ran in one frame.
    EXPECT_EQ(log.texts("kkt_session"), (std::vector<std::string>{"Session::open()", "Session::close()"}))
        << "opened and closed around the one command";
  }
}

TEST(PassCheckAnswer, RefusalsAreTheMarkingCommandsErrors) {
  TestDevice kkt;
  kkt.reply(0x03, 0x00, hex("01"));
  // Class 3 becomes MarkingIsNotSupported, carrying the firmware message.
  const auto unsupported = run_sync(pass_check_answer(kkt.device, Bytes{1}));
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error().text(),
            "ККТ не поддерживает работу с маркированными товарами. Требуется обновить прошивку.");

  // Classes 4 and 5 give KktError with the class unchanged.
  for (const std::uint8_t klass : {0x04, 0x05}) {
    kkt.reply(klass, 0x00, hex("01"));
    const auto refused = run_sync(pass_check_answer(kkt.device, Bytes{1}));
    ASSERT_FALSE(refused);
    const auto* error = command_error<kkt_commands::KktError>(refused.error());
    ASSERT_NE(error, nullptr) << refused.error();
    EXPECT_EQ(error->reply_class, klass);
  }

  // The drive's code 0x08 is an error here, with its code kept.
  kkt.reply(0x00, 0x08, hex("01"));
  const auto drive_error = run_sync(pass_check_answer(kkt.device, Bytes{1}));
  ASSERT_FALSE(drive_error);
  EXPECT_EQ(command_error<FiscalStorageError>(drive_error.error())->code, 0x08);

  // An accepted answer with no result byte is a length error, for 0x00 and 0x20 alike.
  for (const std::uint8_t code : {0x00, 0x20}) {
    kkt.reply(0x00, code);
    const auto empty = run_sync(pass_check_answer(kkt.device, Bytes{1}));
    ASSERT_FALSE(empty);
    EXPECT_NE(command_error<WrongResponseLength>(empty.error()), nullptr) << empty.error();
    EXPECT_EQ(empty.error().text(), "Ответ ККТ имеет неожиданный размер");
  }
}

TEST(PassCheckAnswer, TheGivenTimeOutsAndNoConnection) {
  util::log::LogCapture log{util::log::Level::debug};
  TestDevice kkt;
  // Keeps the register from answering, so the read time-out runs out.
  kkt.silence();
  const auto silent =
      run_sync(pass_check_answer(kkt.device, Bytes{1}, std::chrono::milliseconds(700), std::chrono::milliseconds(1300)));
  ASSERT_FALSE(silent);
  EXPECT_NE(silent.error().get<kkt_commands::KktCommandError>(), nullptr) << silent.error();
  const auto sleeps = kkt.clock.sleeps();
  ASSERT_FALSE(sleeps.empty());
  // The first sleep of the test clock is the read time-out, 1300, not the write time-out, 700.
  EXPECT_EQ(sleeps.front(), std::chrono::milliseconds(1300)) << "the read waited for the given time-out";
  // A failure still closes the session, once.
  EXPECT_EQ(testing::count_ending(log.lines(), "[kkt_session] Session::close()"), 1) << "closed after a failure too";

  kkt.disconnect();
  const auto sent = kkt.commands().size();
  const auto unconnected = run_sync(pass_check_answer(kkt.device, Bytes{1}));
  ASSERT_FALSE(unconnected);
  EXPECT_EQ(unconnected.error(), DeviceError::no_connection());
  // No connection gives the setup message, and nothing is sent.
  EXPECT_EQ(unconnected.error().text(), "Требуется настройка подключения к ККТ.");
  EXPECT_EQ(kkt.commands().size(), sent);
}

}  // namespace
}  // namespace kkt_device::marking

// The drive's own check of a scanned code (0xB1) and the cashier's decision on it (0xB2).
namespace kkt_device::marking {
namespace detail_code_check_test {

using kkt_commands::FiscalStorageError;
using kkt_commands::WrongResponseLength;
using kkt_commands::testing::hex;
using testing::Bytes;
using testing::command_error;
using testing::run_sync;
using testing::TestDevice;

constexpr auto kFive = std::chrono::seconds(5);
// The command words for 0xB1 and 0xB2, formed by fs_command like 0xD7 and 0xD1 above.
constexpr std::uint16_t kCheckCode = testing::fs_command(0xB1);
constexpr std::uint16_t kConfirmCode = testing::fs_command(0xB2);

// ai91 and ai92 default to 0, and both time-outs are five seconds.
Result<CodeCheckAnswer> check(TestDevice& kkt, std::uint8_t type, const Bytes& raw, std::uint8_t ai91 = 0,
                              std::uint8_t ai92 = 0) {
  return run_sync(check_marking_code(kkt.device, type, raw, ai91, ai92, kFive, kFive));
}

TEST(CodeCheckPayload, TypeLengthCodeAndForTypesTwoAndFourTheGroupPositions) {
  const Bytes raw = hex("30 31 1D 39 31");
  struct Case {
    std::uint8_t type;
    Bytes payload;
  };
  // Only types 2 and 4 append the two positions, 0x1A and 0x21; the other types end at the code.
  const Case cases[] = {
      {0, hex("00 05 30 31 1D 39 31")},       {1, hex("01 05 30 31 1D 39 31")},
      {2, hex("02 05 30 31 1D 39 31 1A 21")}, {3, hex("03 05 30 31 1D 39 31")},
      {4, hex("04 05 30 31 1D 39 31 1A 21")}, {5, hex("05 05 30 31 1D 39 31")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(code_check_payload(c.type, raw, 0x1A, 0x21), c.payload) << int(c.type);
  }
  // A longer code goes with its first 255 bytes.
  const Bytes longest(300, 0x41);
  // 300 bytes cut to 255 give 257: the type, the length byte 255 and the first 255 bytes.
  const auto cut = code_check_payload(0, longest, 0, 0);
  ASSERT_EQ(cut.size(), 257u);
  EXPECT_EQ(cut[1], 255);
}

TEST(CheckMarkingCode, SendsThePayloadAndGivesResultAndReason) {
  TestDevice kkt;
  // The emulator's own check answers result 0x0F with reason 0, meaning checked and passed.
  const auto answer = check(kkt, 2, hex("41 42 43"), 7, 9);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (CodeCheckAnswer{0x0F, 0x00}));
  // Type 2, so the payload ends with the positions 7 and 9.
  EXPECT_EQ(kkt.payloads_of(kCheckCode), (std::vector<Bytes>{hex("02 03 41 42 43 07 09")}));

  // A queued answer is passed through as result 3 and reason 5.
  kkt.reply(0x00, 0x00, hex("03 05"));
  const auto own = check(kkt, 0, hex("41"));
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(*own, (CodeCheckAnswer{0x03, 0x05}));
}

TEST(CheckMarkingCode, ReplyRules) {
  TestDevice kkt;
  kkt.reply(0x03, 0x00);
  const auto unsupported = check(kkt, 0, hex("41"));
  ASSERT_FALSE(unsupported);
  EXPECT_NE(command_error<kkt_commands::MarkingIsNotSupported>(unsupported.error()), nullptr) << unsupported.error();

  // A non-zero class other than 3 keeps its class.
  kkt.reply(0x05, 0x00);
  const auto other_class = check(kkt, 0, hex("41"));
  ASSERT_FALSE(other_class);
  ASSERT_NE(command_error<kkt_commands::KktError>(other_class.error()), nullptr) << other_class.error();
  EXPECT_EQ(command_error<kkt_commands::KktError>(other_class.error())->reply_class, 0x05);

  kkt.reply(0x00, 0x08);
  const auto drive_error = check(kkt, 0, hex("41"));
  ASSERT_FALSE(drive_error);
  ASSERT_NE(command_error<FiscalStorageError>(drive_error.error()), nullptr) << drive_error.error();
  EXPECT_EQ(command_error<FiscalStorageError>(drive_error.error())->code, 0x08);

  // The accepted answer must be exactly 2 bytes: 1, 3 and 0 bytes all fail.
  for (const Bytes& payload : {hex("0F"), hex("0F 00 00"), Bytes{}}) {
    kkt.reply(0x00, 0x00, payload);
    const auto wrong = check(kkt, 0, hex("41"));
    ASSERT_FALSE(wrong);
    EXPECT_NE(command_error<WrongResponseLength>(wrong.error()), nullptr) << wrong.error();
  }
  // Answer codes 0x20 and 0x30 pass the drive's check.
  kkt.reply(0x00, 0x20, hex("01 02"));
  // Code 0x20 with two bytes still gives result and reason.
  EXPECT_EQ(check(kkt, 0, hex("41")).value(), (CodeCheckAnswer{0x01, 0x02}));
}

TEST(CheckMarkingCode, WaitsForTheGivenReadTimeOut) {
  TestDevice kkt;
  kkt.silence();
  const auto silent = run_sync(check_marking_code(kkt.device, 0, hex("41"), 0, 0, std::chrono::milliseconds(900),
                                                  std::chrono::milliseconds(1700)));
  ASSERT_FALSE(silent);
  const auto sleeps = kkt.clock.sleeps();
  ASSERT_FALSE(sleeps.empty());
  // The first sleep is the read time-out, 1700, not the write time-out, 900.
  EXPECT_EQ(sleeps.front(), std::chrono::milliseconds(1700));
}

TEST(ConfirmMarkingCode, AcceptGivesTheDrivesByteRejectNothing) {
  TestDevice kkt;
  // 0xB2 needs a checked code before it, so each confirm follows a check.
  ASSERT_TRUE(check(kkt, 0, hex("41")));
  const auto accepted = run_sync(confirm_marking_code(kkt.device, true, kFive, kFive));
  ASSERT_TRUE(accepted) << accepted.error();
  // Accepting returns the emulator's one byte, 0x0F.
  EXPECT_EQ(*accepted, std::optional<std::uint8_t>(0x0F));

  ASSERT_TRUE(check(kkt, 0, hex("42")));
  const auto rejected = run_sync(confirm_marking_code(kkt.device, false, kFive, kFive));
  ASSERT_TRUE(rejected) << rejected.error();
  // Rejecting returns nullopt, because a rejected answer has no bytes.
  EXPECT_EQ(*rejected, std::nullopt);
  // Accept is sent as 01 and reject as 00, one byte each.
  EXPECT_EQ(kkt.payloads_of(kConfirmCode), (std::vector<Bytes>{hex("01"), hex("00")}));
}

TEST(ConfirmMarkingCode, AnswerLengthsAndReplyRules) {
  struct Case {
    bool accept;
    Bytes payload;
  };
  // The lengths are bound to the choice: accept needs exactly 1 byte and reject exactly 0. An
  // empty or 2-byte accept fails, and so does a 1-byte reject.
  for (const auto& c : {Case{true, {}}, Case{true, hex("0F 00")}, Case{false, hex("0F")}}) {
    TestDevice kkt;
    kkt.reply(0x00, 0x00, c.payload);
    const auto wrong = run_sync(confirm_marking_code(kkt.device, c.accept, kFive, kFive));
    ASSERT_FALSE(wrong);
    EXPECT_NE(command_error<WrongResponseLength>(wrong.error()), nullptr) << wrong.error();
  }
  TestDevice kkt;
  // The queued class 3 answers the first confirm. The next confirm reaches the emulator itself.
  kkt.reply(0x03, 0x00);
  const auto unsupported = run_sync(confirm_marking_code(kkt.device, true, kFive, kFive));
  ASSERT_FALSE(unsupported);
  EXPECT_NE(command_error<kkt_commands::MarkingIsNotSupported>(unsupported.error()), nullptr);
  // Nothing checked before: the emulated drive refuses the order of commands.
  const auto out_of_order = run_sync(confirm_marking_code(kkt.device, true, kFive, kFive));
  ASSERT_FALSE(out_of_order);
  EXPECT_NE(command_error<FiscalStorageError>(out_of_order.error()), nullptr) << out_of_order.error();
}

}  // namespace detail_code_check_test
}  // namespace kkt_device::marking
