/*
 * Wraps the fiscal drive's marking commands as device operations: code requests, checking and
 * confirming marking codes, notifications and their export, and the key exchange. Each public
 * function runs one body through device.run on an open session link. Some bodies call
 * kkt_commands::fs::marking and lift its error into a DeviceError. The others build the payload
 * here and go through run_marking, which applies one answer rule before the drive's answer code is
 * checked: reply class 3 means no marking support, and any other non-zero class is a register
 * error. Payloads are built in the coroutine frame before the co_await, so a body that captures
 * them by reference finds them still alive.
 */
#include "kkt_device/marking.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "kkt_commands/command.hpp"
#include "kkt_commands/fs/marking.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "tlv/tag_writer.hpp"
#include "tlv/tlv_buffer.hpp"

namespace kkt_device::marking {

namespace commands = kkt_commands::fs::marking;
using Bytes = std::vector<std::uint8_t>;

namespace detail_marking_reply {

// Reply class 3 marks a register without marking support. judged_exchange turns it into
// MarkingIsNotSupported, and read_keys_info turns it into an empty result.
constexpr std::uint8_t kNoMarkingSupport = 0x03;

// A command's answer lifted into the device error and converted to the device's record.
template <class T, class F>
auto lift_as(std::expected<T, kkt_commands::KktCommandError>&& answer, F convert)
    -> Result<std::invoke_result_t<F&, T&>> {
  // A command failure is moved into a DeviceError; a success is passed to convert, whose result
  // type becomes the value type.
  if (!answer) return std::unexpected(DeviceError(std::move(answer.error())));
  return convert(*answer);
}

// The answer rule of the marking commands: reply class 3 is a register without marking support,
// any other class but 0 a register error, class 0 the drive's answer code.
Result<kkt_session::Response> judged_exchange(kkt_session::OpenSession& link, kkt_session::Request request) {
  // The checks run in a fixed order: a failed exchange first, then class 3, then any other
  // non-zero class, and check_fs_answer only for class 0. Class 3 is tested before the general
  // non-zero test so that it gets its own error.
  auto response = link.execute(std::move(request));
  if (!response) return std::unexpected(DeviceError(kkt_commands::KktCommandError(std::move(response.error()))));
  if (response->klass == kNoMarkingSupport) {
    return std::unexpected(DeviceError(kkt_commands::KktCommandError(kkt_commands::MarkingIsNotSupported{})));
  }
  if (response->klass != 0) {
    return std::unexpected(DeviceError(kkt_commands::KktCommandError(kkt_commands::KktError{response->klass})));
  }
  if (auto checked = kkt_commands::check_fs_answer(*response); !checked) {
    return std::unexpected(DeviceError(std::move(checked.error())));
  }
  return std::move(*response);
}

// A drive command with the command set's own time-outs, under the marking answer rule.
Result<kkt_session::Response> run_marking(kkt_session::OpenSession& link, std::uint8_t code, Bytes payload) {
  // The command id is formed in the fiscal drive class; make_request supplies the command set's
  // time-outs.
  const auto command = kkt_commands::command_id(kkt_commands::kFiscalDriveClass, code);
  return judged_exchange(link, kkt_commands::make_request(command, std::move(payload)));
}

// A drive command with the caller's time-outs, under the marking answer rule.
Result<kkt_session::Response> run_marking(kkt_session::OpenSession& link, std::uint8_t code, Bytes payload,
                                          std::chrono::milliseconds write_timeout,
                                          std::chrono::milliseconds read_timeout) {
  // The Request is built directly here so that the caller's write and read time-outs replace the
  // defaults.
  return judged_exchange(link, kkt_session::Request{kkt_commands::command_id(kkt_commands::kFiscalDriveClass, code),
                                                    std::move(payload), write_timeout, read_timeout});
}

// This is the error for an answer too short to hold what the caller reads from it.
DeviceError wrong_length() { return DeviceError(kkt_commands::KktCommandError(kkt_commands::WrongResponseLength{})); }

}  // namespace detail_marking_reply

using detail_marking_reply::kNoMarkingSupport;
using detail_marking_reply::lift_as;
using detail_marking_reply::run_marking;
using detail_marking_reply::wrong_length;

// Each parameter is written only when set, in a fixed order: tag 2003, the quantity, tag 2108, the
// container 1291 holding 1293 and 1294, then tag 2102. With no parameter set, the payload is
// empty.
Bytes code_request_payload(const CodeRequestParams& params) {
  tlv::TlvBuffer b;
  if (params.planned_status) tlv::write_u8_tag(b, 2003, *params.planned_status);
  if (params.quantity) tlv::write_fvln_tag(b, *params.quantity);
  if (params.measure) tlv::write_u8_tag(b, 2108, *params.measure);
  if (params.fraction) {
    // The container 1291 is opened and closed whenever a fraction is present, even if it has
    // neither numerator nor denominator.
    b.begin_stlv(1291);
    if (params.fraction->numerator) tlv::write_vln_tag(b, 1293, *params.fraction->numerator);
    if (params.fraction->denominator) tlv::write_vln_tag(b, 1294, *params.fraction->denominator);
    b.end_stlv();
  }
  if (params.processing_mode) tlv::write_u8_tag(b, 2102, *params.processing_mode);
  return b.take();
}

boost::asio::awaitable<Result<void>> clear_check_results(const Device& device) {
  // The command and its error come from the command set unchanged; only the error is lifted.
  co_return co_await device.run(
      [](kkt_session::OpenSession& link) -> Result<void> { return lift(commands::clear_check_results(link)); });
}

boost::asio::awaitable<Result<Bytes>> form_code_request(const Device& device, CodeRequestParams params) {
  // The payload stays in this frame; the body only refers to it.
  const Bytes payload = code_request_payload(params);
  co_return co_await device.run([&payload](kkt_session::OpenSession& link) -> Result<Bytes> {
    // run_marking takes the payload by value, so passing the const lvalue copies it, and the
    // captured payload stays unchanged.
    auto answer = run_marking(link, 0xB5, payload);
    if (!answer) return std::unexpected(std::move(answer.error()));
    // The drive's answer payload is returned as it is, without being parsed.
    return std::move(answer->payload);
  });
}

boost::asio::awaitable<Result<MarkingStatus>> get_marking_status(const Device& device) {
  co_return co_await device.run([](kkt_session::OpenSession& link) -> Result<MarkingStatus> {
    return lift_as(commands::get_marking_status(link), [](const commands::MarkingNotificationStatus& s) {
      // The command set's status record is copied field by field into the device's MarkingStatus.
      return MarkingStatus{s.status, s.unsent_count, s.first_unsent_number, s.first_unsent_time, s.last_byte};
    });
  });
}

boost::asio::awaitable<Result<void>> cancel_notification_read(const Device& device) {
  co_return co_await device.run(
      [](kkt_session::OpenSession& link) -> Result<void> { return lift(commands::command_0xbd(link)); });
}

boost::asio::awaitable<Result<Bytes>> read_notification(const Device& device) {
  co_return co_await device.run(
      [](kkt_session::OpenSession& link) -> Result<Bytes> { return lift(commands::read_notification(link)); });
}

boost::asio::awaitable<Result<NotificationReceiptAnswer>> send_notification_receipt(const Device& device,
                                                                                    Bytes receipt) {
  // The receipt stays in this frame; the body moves it into the command.
  co_return co_await device.run([&receipt](kkt_session::OpenSession& link) -> Result<NotificationReceiptAnswer> {
    // receipt is a coroutine parameter, so it lives in the frame across the co_await and can be
    // moved into the command from inside the body.
    return lift(commands::send_notification_receipt(link, std::move(receipt)));
  });
}

boost::asio::awaitable<Result<NotificationExportState>> begin_notification_export(const Device& device,
                                                                                  std::uint8_t selector) {
  // selector is captured by value; it is a single byte that the body passes on.
  co_return co_await device.run([selector](kkt_session::OpenSession& link) -> Result<NotificationExportState> {
    return lift_as(commands::begin_notification_export(link, selector), [](const commands::NotificationExportInfo& i) {
      return NotificationExportState{i.remaining, i.second, i.third, i.fourth};
    });
  });
}

boost::asio::awaitable<Result<std::optional<ExportNotification>>> read_export_notification(const Device& device,
                                                                                          std::uint8_t selector) {
  co_return co_await device.run(
      [selector](kkt_session::OpenSession& link) -> Result<std::optional<ExportNotification>> {
        auto read = lift(commands::read_export_notification(link, selector));
        if (!read) return std::unexpected(std::move(read.error()));
        // A successful read that found no notification becomes an empty optional, which is not an
        // error.
        if (!*read) return std::nullopt;
        // The notification's bytes are moved out of the command's answer rather than copied.
        return ExportNotification{(*read)->number, std::move((*read)->bytes)};
      });
}

boost::asio::awaitable<Result<std::uint32_t>> get_notification_to_confirm(const Device& device) {
  co_return co_await device.run([](kkt_session::OpenSession& link) -> Result<std::uint32_t> {
    return lift(commands::get_notification_to_confirm(link));
  });
}

boost::asio::awaitable<Result<void>> confirm_notification_export(const Device& device, std::uint32_t number,
                                                                 std::uint16_t checksum) {
  // number and checksum are captured by value and passed on unchanged.
  co_return co_await device.run([number, checksum](kkt_session::OpenSession& link) -> Result<void> {
    return lift(commands::confirm_notification_export(link, number, checksum));
  });
}

namespace detail_keys {

constexpr std::uint8_t kUnknownCommand = 0x01;
constexpr std::uint8_t kPartialSuccess = 0x20;
constexpr std::uint8_t kMoreWanted = 0x30;

}  // namespace detail_keys

// Uses kkt_commands::execute instead of run_marking so that a command the register does not know
// becomes an empty result rather than an error.
boost::asio::awaitable<Result<std::optional<Bytes>>> read_keys_info(const Device& device, std::uint8_t selector) {
  co_return co_await device.run([selector](kkt_session::OpenSession& link) -> Result<std::optional<Bytes>> {
    auto response = kkt_commands::execute(
        link, kkt_commands::command_id(kkt_commands::kFiscalDriveClass, 0xD7), Bytes{selector});
    if (!response) return std::unexpected(DeviceError(std::move(response.error())));
    // A register or drive that does not know the command simply has nothing to say.
    if (response->klass == kNoMarkingSupport ||
        (response->klass == 0 && (response->code & 0x7F) == detail_keys::kUnknownCommand)) {
      return std::nullopt;
    }
    if (auto checked = kkt_commands::check_fs_answer(*response); !checked) {
      return std::unexpected(DeviceError(std::move(checked.error())));
    }
    // Only a checked answer reaches this point; its payload is returned whole.
    return std::optional<Bytes>(std::move(response->payload));
  });
}

boost::asio::awaitable<Result<Bytes>> get_keys_request(const Device& device) {
  co_return co_await device.run(
      [](kkt_session::OpenSession& link) -> Result<Bytes> { return lift(commands::make_key_request(link)); });
}

boost::asio::awaitable<Result<KeysAnswerOutcome>> put_keys_answer(const Device& device, Bytes answer) {
  co_return co_await device.run([&answer](kkt_session::OpenSession& link) -> Result<KeysAnswerOutcome> {
    // answer is a coroutine parameter that lives in the frame, so the body moves it into the
    // request.
    auto response = run_marking(link, 0xD1, std::move(answer));
    if (!response) return std::unexpected(std::move(response.error()));
    // The top bit of the answer code is dropped first: 0x00 is done, 0x30 asks for more and 0x20
    // is a rejection. For example, 0xA0 masks to 0x20. Any other masked code is
    // UnexpectedFiscalStorageResponse carrying that masked code.
    switch (const std::uint8_t code = response->code & 0x7F) {
      case 0x00:
        return KeysAnswerOutcome::done();
      case detail_keys::kMoreWanted:
        return KeysAnswerOutcome::more();
      case detail_keys::kPartialSuccess:
        // A rejection has to carry at least its reason byte; an empty payload is
        // WrongResponseLength. Only the first byte is used.
        if (response->payload.empty()) return std::unexpected(wrong_length());
        return KeysAnswerOutcome::rejected(response->payload[0]);
      default:
        return std::unexpected(
            DeviceError(kkt_commands::KktCommandError(kkt_commands::UnexpectedFiscalStorageResponse{code})));
    }
  });
}

boost::asio::awaitable<Result<std::optional<Bytes>>> read_keys_update_stamp(const Device& device) {
  co_return co_await device.run([](kkt_session::OpenSession& link) -> Result<std::optional<Bytes>> {
    // The parameter is read through the configuration commands and may be absent, which gives an
    // empty optional.
    return lift(kkt_commands::kkt::configs::read_param(link, kkt_commands::kkt::configs::kKeyUpdateAddressParam));
  });
}

boost::asio::awaitable<Result<void>> write_keys_update_stamp(const Device& device, std::string fs_number,
                                                             std::uint32_t updated_at) {
  // The stamp has the layout of an address record: the number in the host's place, the time in
  // the port's.
  const kkt_commands::kkt::configs::OfdAddress stamp{std::move(fs_number), updated_at};
  co_return co_await device.run([&stamp](kkt_session::OpenSession& link) -> Result<void> {
    return lift(kkt_commands::kkt::configs::write_key_update_address(link, stamp));
  });
}

namespace detail_check_answer {

constexpr std::uint8_t kCheckAnswer = 0xB6;
constexpr std::uint8_t kNoData = 0x20;

// answer is taken by reference and moved into the request, so the caller's Bytes are left
// moved-from after the call.
Result<CheckAnswerResult> pass(kkt_session::OpenSession& link, Bytes& answer, std::chrono::milliseconds write_timeout,
                               std::chrono::milliseconds read_timeout) {
  auto response = run_marking(link, kCheckAnswer, std::move(answer), write_timeout, read_timeout);
  if (!response) return std::unexpected(std::move(response.error()));
  const auto& p = response->payload;
  // The result byte always comes first; an answer without it says nothing.
  if (p.empty()) return std::unexpected(wrong_length());
  CheckAnswerResult result{p[0], std::nullopt};
  // The result byte is always kept, while the bytes after it become data unless the masked code is
  // 0x20. For example, code 0x00 with {5, 1, 2} gives 5 with data {1, 2}, and code 0x20 with {5}
  // gives 5 with no data.
  if ((response->code & 0x7F) != kNoData) result.data = Bytes(p.begin() + 1, p.end());
  return result;
}

}  // namespace detail_check_answer

boost::asio::awaitable<Result<CheckAnswerResult>> pass_check_answer(const Device& device, Bytes answer,
                                                                    std::chrono::milliseconds write_timeout,
                                                                    std::chrono::milliseconds read_timeout) {
  // The answer stays in this frame; the body moves it into the request.
  co_return co_await device.run(
      [&answer, write_timeout, read_timeout](kkt_session::OpenSession& link) -> Result<CheckAnswerResult> {
        // The body only forwards to pass; the answer it hands over is the coroutine's own
        // parameter, which lives in the frame.
        return detail_check_answer::pass(link, answer, write_timeout, read_timeout);
      });
}

namespace detail_code_check {

constexpr std::uint8_t kCheckCode = 0xB1;
constexpr std::uint8_t kConfirmCode = 0xB2;
// 255 is the largest length the single length byte of the payload can hold.
constexpr std::size_t kLongestCode = 255;

}  // namespace detail_code_check

Bytes code_check_payload(std::uint8_t code_type, std::span<const std::uint8_t> raw, std::uint8_t ai91_start,
                         std::uint8_t ai92_start) {
  // A raw code longer than 255 bytes is cut to its first 255, so the length byte is never larger
  // than 255.
  const auto code = raw.first(std::min(raw.size(), detail_code_check::kLongestCode));
  // Reserved up front: growing a two-byte vector by a range trips a false array-bounds warning
  // of g++ 12 at -O2.
  Bytes payload;
  payload.reserve(2 + code.size() + 2);
  payload.push_back(code_type);
  payload.push_back(static_cast<std::uint8_t>(code.size()));
  payload.insert(payload.end(), code.begin(), code.end());
  // Code types 2 and 4 get two more bytes after the code. For example, type 2 with a three-byte
  // code gives seven bytes: 2, 3, the code, ai91_start and ai92_start. Type 1 with the same code
  // gives five bytes.
  if (code_type == 2 || code_type == 4) payload.insert(payload.end(), {ai91_start, ai92_start});
  return payload;
}

boost::asio::awaitable<Result<CodeCheckAnswer>> check_marking_code(const Device& device, std::uint8_t code_type,
                                                                   Bytes raw, std::uint8_t ai91_start,
                                                                   std::uint8_t ai92_start,
                                                                   std::chrono::milliseconds write_timeout,
                                                                   std::chrono::milliseconds read_timeout) {
  // The payload stays in this frame; the body moves it into the request.
  Bytes payload = code_check_payload(code_type, raw, ai91_start, ai92_start);
  co_return co_await device.run(
      [&payload, write_timeout, read_timeout](kkt_session::OpenSession& link) -> Result<CodeCheckAnswer> {
        auto response =
            run_marking(link, detail_code_check::kCheckCode, std::move(payload), write_timeout, read_timeout);
        if (!response) return std::unexpected(std::move(response.error()));
        // The answer has to be exactly two bytes, and they fill the two fields of CodeCheckAnswer
        // in order.
        if (response->payload.size() != 2) return std::unexpected(wrong_length());
        return CodeCheckAnswer{response->payload[0], response->payload[1]};
      });
}

boost::asio::awaitable<Result<std::optional<std::uint8_t>>> confirm_marking_code(
    const Device& device, bool accept, std::chrono::milliseconds write_timeout,
    std::chrono::milliseconds read_timeout) {
  co_return co_await device.run([accept, write_timeout, read_timeout](
                                    kkt_session::OpenSession& link) -> Result<std::optional<std::uint8_t>> {
    auto response = run_marking(link, detail_code_check::kConfirmCode,
                                Bytes{static_cast<std::uint8_t>(accept ? 1 : 0)}, write_timeout, read_timeout);
    if (!response) return std::unexpected(std::move(response.error()));
    const auto& p = response->payload;
    // An acceptance has to answer one byte and a rejection none. A rejection then returns an empty
    // optional, and an acceptance returns its byte.
    if (p.size() != (accept ? 1u : 0u)) return std::unexpected(wrong_length());
    if (!accept) return std::nullopt;
    return p[0];
  });
}

}  // namespace kkt_device::marking
