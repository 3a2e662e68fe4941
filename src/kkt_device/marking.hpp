#pragma once
// The fiscal drive's marking commands as device operations: clearing the table of checked codes,
// the drive's request about a code for the marking system, the state of the notifications that
// wait for the marking system, the register steps of the notification exchange (cancel a read,
// read the next notification, hand the marking system's receipt back), and the export of the
// notifications a drive in autonomous mode keeps (begin, read one by one, name the next to
// confirm, confirm).
//
// Each operation runs in one operation frame and keeps no state: the selector bytes and the
// confirmations its caller sends are all that links the steps of an export. A register whose
// firmware has no marking support answers with reply class 3: the command set's
// MarkingIsNotSupported.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kkt_commands/fs/marking.hpp"
#include "kkt_device/device.hpp"

namespace kkt_device::marking {

// The drive's answer to a notification receipt: Data (the whole answer) or Code (answer code 0x20).
using NotificationReceiptAnswer = kkt_commands::fs::marking::NotificationReceiptAnswer;

// A fractional quantity of the code request (STLV 1291).
struct Fraction {
  std::optional<std::uint64_t> numerator;    // 1293
  std::optional<std::uint64_t> denominator;  // 1294

  friend bool operator==(const Fraction&, const Fraction&) = default;
};

// The parameters of a code request. An absent field writes nothing.
struct CodeRequestParams {
  std::optional<double> quantity;                // 1023, FVLN
  std::optional<Fraction> fraction;              // 1291; present with both members absent: length 0
  std::optional<std::uint8_t> planned_status;    // 2003
  std::optional<std::uint8_t> measure;           // 2108
  std::optional<std::uint8_t> processing_mode;   // 2102

  friend bool operator==(const CodeRequestParams&, const CodeRequestParams&) = default;
};

// The records of `params` in the drive's order: 2003, 1023, 2108, 1291 {1293, 1294}, 2102.
std::vector<std::uint8_t> code_request_payload(const CodeRequestParams& params);

// The drive's state of the notifications for the marking system (0xBA, 13 bytes).
struct MarkingStatus {
  std::uint8_t exchange_state = 0;
  std::uint16_t pending_count = 0;  // notifications waiting to be sent; 0: none
  std::uint32_t first_number = 0;
  std::uint32_t first_date_time = 0;  // Unix seconds; 0 when the drive gives no date
  std::uint8_t storage_fill = 0;

  friend bool operator==(const MarkingStatus&, const MarkingStatus&) = default;
};

// The start of a notification export (0xD3, 12 bytes, fields in wire order).
struct NotificationExportState {
  std::uint16_t unexported_count = 0;  // 0: nothing to export
  std::uint32_t first_value = 0;
  std::uint16_t batch_count = 0;  // notifications the caller is to read in this export
  std::uint32_t second_value = 0;

  friend bool operator==(const NotificationExportState&, const NotificationExportState&) = default;
};

// One exported notification: the drive's number for it and its bytes.
struct ExportNotification {
  std::uint32_t number = 0;
  std::vector<std::uint8_t> data;

  friend bool operator==(const ExportNotification&, const ExportNotification&) = default;
};

// 0xB3.
boost::asio::awaitable<Result<void>> clear_check_results(const Device& device);
// 0xB5 with code_request_payload(params): the drive's request, any length, unchanged. `params` is
// taken by value: the operation may start after the caller's statement has ended.
boost::asio::awaitable<Result<std::vector<std::uint8_t>>> form_code_request(const Device& device,
                                                                            CodeRequestParams params);
// 0xBA. An answer of another length than 13 bytes is WrongResponseLength; date bytes that form
// no date are the drive's wrong-date error.
boost::asio::awaitable<Result<MarkingStatus>> get_marking_status(const Device& device);
// The register steps of the notification exchange, each in one operation frame (a whole read, with
// its blocks, under one hold of the device lock; nothing across the exchange with the marking
// system).
// 0xBD: cancels a notification read the drive has in progress.
boost::asio::awaitable<Result<void>> cancel_notification_read(const Device& device);
// The next notification (kkt_commands::fs::marking::read_notification: 0xBB, the blocks, 0xBE).
boost::asio::awaitable<Result<std::vector<std::uint8_t>>> read_notification(const Device& device);
// 0xBF with the marking system's receipt, unchanged.
boost::asio::awaitable<Result<NotificationReceiptAnswer>> send_notification_receipt(const Device& device,
                                                                                    std::vector<std::uint8_t> receipt);

// 0xD3 with `selector` (1 to start an export). Exactly 12 bytes.
boost::asio::awaitable<Result<NotificationExportState>> begin_notification_export(const Device& device,
                                                                                  std::uint8_t selector);
// 0xD4 with `selector` (0 for the first notification, 1 for each next), then 0xD5 for each block
// of up to 1536 bytes. Nothing when the drive has no further notification ("no data").
boost::asio::awaitable<Result<std::optional<ExportNotification>>> read_export_notification(const Device& device,
                                                                                          std::uint8_t selector);
// 0xD6 with 0: the number of the notification to confirm next (exactly 6 bytes).
boost::asio::awaitable<Result<std::uint32_t>> get_notification_to_confirm(const Device& device);
// 0xD6 with 1, `number` and `checksum`.
boost::asio::awaitable<Result<void>> confirm_notification_export(const Device& device, std::uint32_t number,
                                                                 std::uint16_t checksum);


// The drive's answer to a key server's answer (0xD1): keys taken, another cycle wanted, or
// refused with the drive's status byte.
struct KeysAnswerOutcome {
  enum class Kind : std::uint8_t { Done, More, Rejected };
  Kind kind = Kind::Done;
  std::uint8_t status = 0;  // Rejected only

  static KeysAnswerOutcome done() { return {Kind::Done, 0}; }
  static KeysAnswerOutcome more() { return {Kind::More, 0}; }
  static KeysAnswerOutcome rejected(std::uint8_t s) { return {Kind::Rejected, s}; }

  friend bool operator==(const KeysAnswerOutcome&, const KeysAnswerOutcome&) = default;
};

// 0xD7 with `selector` (1: the key server's address, 0: the key-update status), its payload as the
// drive gave it, possibly empty. Nothing, without an error, when the register has no marking
// support (reply class 3) or the drive does not know the command (class 0, answer code 1); any
// other answer goes through the drive's answer check.
boost::asio::awaitable<Result<std::optional<std::vector<std::uint8_t>>>> read_keys_info(const Device& device,
                                                                                       std::uint8_t selector);
// 0xD0: the drive's next request for the key server; empty when it has none.
boost::asio::awaitable<Result<std::vector<std::uint8_t>>> get_keys_request(const Device& device);
// 0xD1 with the key server's answer body. Code 0x20 without a payload is WrongResponseLength; a
// code the answer check passes that is none of 0x00, 0x30, 0x20 is UnexpectedFiscalStorageResponse.
boost::asio::awaitable<Result<KeysAnswerOutcome>> put_keys_answer(const Device& device,
                                                                  std::vector<std::uint8_t> answer);
// Parameter 0xE500 as the register holds it (header included); nothing when it is not set.
boost::asio::awaitable<Result<std::optional<std::vector<std::uint8_t>>>> read_keys_update_stamp(const Device& device);
// Writes parameter 0xE500: 0xE501 the drive's number (IBM866), then 0xE502 `updated_at` (u32).
boost::asio::awaitable<Result<void>> write_keys_update_stamp(const Device& device, std::string fs_number,
                                                             std::uint32_t updated_at);

// The drive's verdict on the marking system's answer to a code check (0xB6): its result byte and,
// unless its answer code was 0x20, the data after it.
using CheckAnswerResult = kkt_commands::fs::marking::MarkingAnswerResult;

// 0xB6 with the marking system's answer, unchanged, sent with the given write and read time-outs.
// Reply class 3 is MarkingIsNotSupported, another non-zero class the register error, class 0 goes
// through the drive's answer check; an accepted answer without its result byte is
// WrongResponseLength.
boost::asio::awaitable<Result<CheckAnswerResult>> pass_check_answer(
    const Device& device, std::vector<std::uint8_t> answer,
    std::chrono::milliseconds write_timeout = std::chrono::seconds(5),
    std::chrono::milliseconds read_timeout = std::chrono::seconds(5));

// The drive's own check of a scanned marking code (0xB1): its result byte (bit 0: the code was
// checked, bit 1: the check passed) and the reason byte.
struct CodeCheckAnswer {
  std::uint8_t result = 0;
  std::uint8_t reason = 0;

  friend bool operator==(const CodeCheckAnswer&, const CodeCheckAnswer&) = default;
};

// 0xB1's payload: the code type, the length of `raw` and its bytes (at most 255 of them), then,
// for types 2 and 4 only, the positions of the code's 91 and 92 groups.
std::vector<std::uint8_t> code_check_payload(std::uint8_t code_type, std::span<const std::uint8_t> raw,
                                             std::uint8_t ai91_start, std::uint8_t ai92_start);

// 0xB1 with code_check_payload(...), sent with the given time-outs. The reply rules of 0xB6; the
// accepted answer is exactly 2 bytes, else WrongResponseLength.
boost::asio::awaitable<Result<CodeCheckAnswer>> check_marking_code(const Device& device, std::uint8_t code_type,
                                                                   std::vector<std::uint8_t> raw,
                                                                   std::uint8_t ai91_start, std::uint8_t ai92_start,
                                                                   std::chrono::milliseconds write_timeout,
                                                                   std::chrono::milliseconds read_timeout);
// 0xB2 for the code checked last: 1 accepts it, 0 rejects it. The reply rules of 0xB1; accepted,
// the drive's one byte (exactly 1 byte), rejected, nothing (exactly 0 bytes), else
// WrongResponseLength.
boost::asio::awaitable<Result<std::optional<std::uint8_t>>> confirm_marking_code(
    const Device& device, bool accept, std::chrono::milliseconds write_timeout,
    std::chrono::milliseconds read_timeout);

}  // namespace kkt_device::marking

namespace kkt_device {

// The export operations under the names of the register's boxed operations.
inline boost::asio::awaitable<Result<marking::NotificationExportState>> marking_notification_begin(
    const Device& device, std::uint8_t selector) {
  return marking::begin_notification_export(device, selector);
}
inline boost::asio::awaitable<Result<std::optional<marking::ExportNotification>>> marking_notification_read(
    const Device& device, std::uint8_t selector) {
  return marking::read_export_notification(device, selector);
}
inline boost::asio::awaitable<Result<std::uint32_t>> marking_notification_to_confirm(const Device& device) {
  return marking::get_notification_to_confirm(device);
}
inline boost::asio::awaitable<Result<void>> marking_notification_confirm(const Device& device, std::uint32_t number,
                                                                         std::uint16_t checksum) {
  return marking::confirm_notification_export(device, number, checksum);
}

}  // namespace kkt_device
