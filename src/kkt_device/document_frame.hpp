#pragma once
// The road every fiscal document takes through the register, shared by all document builders.
//
//   1. take the device lock;                      (Device::run)
//   2. no session configured: NoKktConnection;    (Device::run)
//   3. open the session: SessionError;            (Device::run)
//   4. the kind's `prepare` (on the open session, on the blocking pool):
//        its reads, normally read_fs_status() then read_registration() (0x30, 0xF100), with any
//        further reads where the kind needs them; the request's completion from them;
//        check_document(): validation first, then the phase rule, then the kind's shift rule;
//        the TLV writer; it returns a PreparedDocument (how to send it, how to complete it);
//   5. the transfer: status, cancel of a document left open, start, blocks, finish, read-back.
//      Everything up to the drive's acceptance of the finish is a plain error (the document does
//      not exist). TLV with a record that fits no 1024-byte block is refused before the start;
//   6. from the accepted finish on the result is a Registration: the number, the read-back
//      document of the operation's version (one of the other version is dropped), completed by
//      the kind's `complete`, and the first failure of a later step as its follow-up error,
//      logged at error level with the document number;
//   7. the kind's `after_registration` steps, if any, on the same session (registration reports
//      write 0xF100 there); their failure becomes the follow-up error too, never a plain error;
//   8. close the session and release the lock;    (Device::run)
//   9. device.notify_document_registered(ffd12), with the lock already free.
//
// A builder is a coroutine of a few lines:
//
//   awaitable<Result<Ffd2Registration>> open_shift(const Device& device, ffd2::OpenShift request, bool print) {
//     co_return co_await register_document<docs_parser::ffd2::Document>(device,
//         [&](kkt_session::OpenSession& link) -> Result<PreparedDocument<docs_parser::ffd2::Document>> {
//           auto status = read_fs_status(link);          if (!status) return std::unexpected(...);
//           auto registration = read_registration(link); if (!registration) return ...;
//           validation::Messages messages; /* the kind's checks */
//           if (auto ok = check_document(std::move(messages), *status, shift_rule::kOpenShift); !ok) return ...;
//           return PreparedDocument<docs_parser::ffd2::Document>{
//               .transfer = transfer_with(&kkt_commands::fs::fs_docs::send_open_shift,
//                                         transform::write_open_shift_ffd105(request)),
//               .complete = [&](docs_parser::ffd2::Document& document) { /* fill from request */ }};
//         });
//   }
//
// `prepare`, `complete` and `after_registration` may capture the builder's locals by reference:
// register_document finishes with them before the builder's coroutine resumes.

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "docs_parser/ffd2/document.hpp"
#include "docs_parser/ffd4/document.hpp"
#include "kkt_commands/error.hpp"
#include "kkt_commands/fs/service.hpp"
#include "kkt_commands/registration.hpp"
#include "kkt_device/device.hpp"
#include "kkt_device/device_error.hpp"
#include "kkt_device/format_versions.hpp"
#include "kkt_session/session.hpp"
#include "transform/document_tlv.hpp"
#include "transform/registration_data.hpp"
#include "validation/validation_error.hpp"

namespace kkt_device {

// A registered document of one format version: the drive's number, the read-back document when
// there is one, and the follow-up error when a step after the registration failed.
template <class Doc>
using DocumentRegistration = kkt_commands::Registration<Doc, DeviceError>;
using Ffd2Registration = DocumentRegistration<docs_parser::ffd2::Document>;
using Ffd4Registration = DocumentRegistration<docs_parser::ffd4::Document>;

// The format version of a document record: which read-back documents an operation keeps and what
// the document listener is told (true for FFD 1.2).
template <class Doc>
inline constexpr bool is_ffd12 = std::is_same_v<Doc, docs_parser::ffd4::Document>;

// Completes a read-back field with the request's value: the drive keeps some of what a receipt
// carries (the cashier, the addresses, the cash tendered) out of the stored document.
template <class T>
void fill_if_absent(std::optional<T>& read_back, const std::optional<T>& request) {
  if (!read_back) read_back = request;
}

// ---------------------------------------------------------------------------------------------
// The texts of the state rules. Clients match them: keep them letter for letter.
namespace state_text {
// clang-format off
inline constexpr std::string_view kNotFiscalised = "ФН не фискализирован, допускается формирование 'Отчёта о регистрации'.";
inline constexpr std::string_view kClosed = "ФН закрыт, формирование фискальных документов невозможно.";
inline constexpr std::string_view kFiscalised = "ФН фискализирован; для изменения параметров регистрации сформируйте 'Отчёт об изменении параметров регистрации'.";
inline constexpr std::string_view kReregistration = "Формирование 'Отчёта об изменении параметров регистрации' допустимо только при закрытой смене.";
inline constexpr std::string_view kOpenShift = "Формирование 'Отчёта об открытии смены' допустимо только при закрытой смене.";
inline constexpr std::string_view kReceipt = "Формирование 'Кассового чека' или 'БСО' допустимо только при открытой смене.";
inline constexpr std::string_view kCorrectionReceipt = "Формирование 'Кассового чека коррекции' или 'БСО коррекции' допустимо только при открытой смене.";
inline constexpr std::string_view kCloseShift = "Формирование 'Отчёта о закрытии смены' допустимо только при открытой смене.";
inline constexpr std::string_view kCloseFiscalStorage = "Формирование 'Отчёта о закрытии фискального накопителя' допустимо только при закрытой смене.";
// clang-format on
}  // namespace state_text

// A kind's rule on the drive's shift, with the text that refuses it.
struct ShiftRule {
  enum class Need : std::uint8_t { any, open, closed };
  Need need = Need::any;
  std::string_view text;
};

namespace shift_rule {
inline constexpr ShiftRule kNone{};
inline constexpr ShiftRule kReregistration{ShiftRule::Need::closed, state_text::kReregistration};
inline constexpr ShiftRule kOpenShift{ShiftRule::Need::closed, state_text::kOpenShift};
inline constexpr ShiftRule kReceipt{ShiftRule::Need::open, state_text::kReceipt};
inline constexpr ShiftRule kCorrectionReceipt{ShiftRule::Need::open, state_text::kCorrectionReceipt};
inline constexpr ShiftRule kCloseShift{ShiftRule::Need::open, state_text::kCloseShift};
inline constexpr ShiftRule kCloseFiscalStorage{ShiftRule::Need::closed, state_text::kCloseFiscalStorage};
}  // namespace shift_rule

// ---------------------------------------------------------------------------------------------
// Steps for `prepare`. Each runs on the open session (or on no session at all) and lifts command
// failures into DeviceError::KktError.

// 0x30: the drive's status (phase, open document, shift flag, last document number).
Result<kkt_commands::fs::service::FsStatus> read_fs_status(kkt_session::OpenSession& link);
// 0xF100: the register's registration parameters; absent data are no failure.
Result<std::optional<transform::RegistrationData>> read_registration(kkt_session::OpenSession& link);

// ValidationError when `messages` is not empty (count and messages joined by blanks).
Result<void> check_messages(validation::Messages&& messages);
// The phase rule of every kind but the registration reports: phase below 2 is refused with
// kNotFiscalised, above 3 with kClosed.
Result<void> check_phase(const kkt_commands::fs::service::FsStatus& status);
// The shift rule: InvalidFiscalStorageStateError with `rule.text` when the shift is not as needed.
Result<void> check_shift(const kkt_commands::fs::service::FsStatus& status, ShiftRule rule);
// The checks in the road's order: validation (which wins even over a closed drive), then the
// phase rule, then the shift rule. Nothing is sent to the drive.
Result<void> check_document(validation::Messages&& messages, const kkt_commands::fs::service::FsStatus& status,
                            ShiftRule rule);

// ---------------------------------------------------------------------------------------------
// The transfer.

// Hands a document to the drive and reads it back: a plain error until the drive accepted the
// finish, the command set's registration after it.
using Transfer = std::function<std::expected<kkt_commands::DocumentRegistration, kkt_commands::KktCommandError>(
    kkt_session::OpenSession& link)>;

// A document command of the command set (send_open_shift, send_close_fs, ...): begin, TLV, finish.
using SendDocument = std::expected<kkt_commands::DocumentRegistration, kkt_commands::KktCommandError> (*)(
    kkt_session::OpenSession& link, std::vector<std::uint8_t> begin, std::vector<std::uint8_t> tlv,
    std::vector<std::uint8_t> finish);

// The transfer of a writer's parts with one document command. A top-level record that cannot be
// placed in a block of kkt_commands::fs::fs_docs::kDocumentBlockSize bytes refuses the document
// before the start command, so the drive is never left with an open document.
Transfer transfer_with(SendDocument send, transform::DocumentTlv parts);

// Whether `tlv` can go to the drive in blocks of whole records (the command set's bound); the
// drive's "TLV data too large" error (FiscalStorageError 0x10) when it cannot. For builders that
// drive the start, data and finish commands themselves: call it before their start.
Result<void> check_blocks(std::span<const std::uint8_t> tlv);

// What `prepare` gives: how to send the document and what to do once it is registered.
template <class Doc>
struct PreparedDocument {
  Transfer transfer;
  // Completes the read-back document of the operation's version (of any kind: the callee checks
  // the kind) from the request. Not called when nothing of that version was read back.
  std::function<void(Doc& document)> complete;
  // Steps after the registration on the same session (for example the write of 0xF100). Gets
  // the registration as completed so far; a failure it returns becomes the follow-up error
  // unless an earlier one is set, and is logged with the document number. Never undoes the
  // registration.
  std::function<std::optional<DeviceError>(kkt_session::OpenSession& link, DocumentRegistration<Doc>& registration)>
      after_registration;
};

template <class Doc>
using Prepare = std::function<Result<PreparedDocument<Doc>>(kkt_session::OpenSession& link)>;

// Runs the road above for one document. Doc is docs_parser::ffd2::Document (FFD 1.05) or
// docs_parser::ffd4::Document (FFD 1.2).
// The listener is called only when the drive accepted the finish (also with a follow-up error),
// after the device lock has been released.
template <class Doc>
boost::asio::awaitable<Result<DocumentRegistration<Doc>>> register_document(const Device& device,
                                                                            Prepare<Doc> prepare);

// The same road under a lock the caller already holds (operations that need the lock across more
// than one document). Does NOT call the listener: the caller calls
// device.notify_document_registered() once it has released the lock.
template <class Doc>
boost::asio::awaitable<Result<DocumentRegistration<Doc>>> register_document_locked(Device::SessionLock& held,
                                                                                   Prepare<Doc> prepare);

extern template boost::asio::awaitable<Result<Ffd2Registration>> register_document(const Device&,
                                                                                  Prepare<docs_parser::ffd2::Document>);
extern template boost::asio::awaitable<Result<Ffd4Registration>> register_document(const Device&,
                                                                                  Prepare<docs_parser::ffd4::Document>);
extern template boost::asio::awaitable<Result<Ffd2Registration>> register_document_locked(
    Device::SessionLock&, Prepare<docs_parser::ffd2::Document>);
extern template boost::asio::awaitable<Result<Ffd4Registration>> register_document_locked(
    Device::SessionLock&, Prepare<docs_parser::ffd4::Document>);

// The registration of the command set made one of a format version: the other version's document
// dropped, `complete` run on the kept one, the follow-up error lifted. Used by register_document;
// exposed for builders with a road of their own.
template <class Doc>
DocumentRegistration<Doc> adopt_registration(kkt_commands::DocumentRegistration&& registration,
                                             const std::function<void(Doc&)>& complete);

extern template Ffd2Registration adopt_registration(kkt_commands::DocumentRegistration&&,
                                                    const std::function<void(docs_parser::ffd2::Document&)>&);
extern template Ffd4Registration adopt_registration(kkt_commands::DocumentRegistration&&,
                                                    const std::function<void(docs_parser::ffd4::Document&)>&);

}  // namespace kkt_device
