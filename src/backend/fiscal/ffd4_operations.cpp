/*
 * Runs the FFD 1.2 fiscal operations that are not receipts, plus the FFD 1.2 shift closing in
 * backend::marking. register4 is the shared register step: it awaits missing-document recovery on
 * refusal and returns the Result unchanged. register_and_complete4 wraps register4 with the
 * session check and complete_document4. The marking flags tie the operations together. The closing
 * turns the shift's stored flags into tags 2112 and 2113 through shift_marking_signs. The flags
 * are cleared after a registration report or after a closing the drive accepted. The shift opening
 * first runs the optional key update and writes its outcome into the OpenShift document read back
 * from the drive.
 */
#include "backend/fiscal/ffd4_operations.hpp"

#include <string_view>
#include <utility>
#include <variant>

#include "backend/document/missing.hpp"
#include "backend/fiscal/completion.hpp"
#include "backend/fiscal/pending_write.hpp"
#include "backend/fiscal/shift_cash.hpp"
#include "util/log.hpp"

namespace backend::fiscal {

namespace ffd4_operations_detail {

using kkt::local::Ffd4Registration;
using kkt::local::LocalKkt;

// Same role as the FFD 1.05 pointer type, but the members return an Ffd4Registration.
template <class Record>
using Register4 = kkt::local::Op<Ffd4Registration> (LocalKkt::*)(Record, bool) const;

// Stored as updateMarkingKeysResult whenever the key update step fails; the step's own error text
// goes to updateMarkingKeysError.
constexpr std::string_view kKeysFailedResult = "При обновлении ключей проверки кодов маркировки произошла ошибка";

// The register step alone (after the caller checked the session).
template <class Record>
boost::asio::awaitable<Result<Ffd4Registration>> register4(const Backend& backend, Register4<Record> register_document,
                                                           Record record, bool print) {
  // No pending write is involved here. The caller only checks the Result and returns its error.
  auto registration = co_await (backend.kkt.*register_document)(std::move(record), print);
  if (!registration) {
    co_await document::recover_missing_documents(backend, document::is_link_error(registration.error()));
  }
  co_return registration;
}

template <class Record>
boost::asio::awaitable<Ffd4Result> register_and_complete4(Backend backend, Register4<Record> register_document,
                                                          Record record, bool print) {
  if (auto session = require_session(backend); !session) co_return std::unexpected(session.error());
  auto registration = co_await register4(backend, register_document, std::move(record), print);
  if (!registration) co_return std::unexpected(std::move(registration.error()));
  co_return co_await complete_document4(backend, std::move(*registration), print);
}

// Clears the shift's marking flags once the drive registered a document that ends them; a failure
// leaves them raised for the next shift closing to report, and is a warning.
boost::asio::awaitable<void> clear_marking_flags(Backend backend) {
  // A failed reset only logs the error text; the operation that called it still completes.
  if (auto reset = co_await marking::reset_shift_state(std::move(backend)); !reset) {
    util::log::get(kLogTarget).warn("{}", reset.error().text());
  }
}

// The key update before a shift opening; absent when the service has no key update step.
boost::asio::awaitable<std::optional<MarkingKeysOutcome>> update_marking_keys(Backend backend) {
  const auto steps = backend.steps;
  // With no steps or no key update step the outcome stays absent, so openShift gets no
  // updateMarkingKeys fields at all.
  if (!steps || !steps->update_marking_keys) co_return std::nullopt;
  auto updated = co_await steps->update_marking_keys(backend);
  // On success the step's message becomes the result and its flag the status. For example {0,
  // "..."} yields status 0 and no error.
  if (updated) co_return MarkingKeysOutcome{.result = updated->message, .status = updated->flag, .error = std::nullopt};
  auto& log = util::log::get(kLogTarget);
  log.warn("Ошибка при обновлении ключей проверки кодов маркировки: {}", updated.error().text());
  // The debug string is built only when info logging is on, and goes in a separate line after the
  // warning.
  if (log.should_log(util::log::Level::info)) log.info("{}", updated.error().debug_string());
  // On failure the status is left empty and the fixed text replaces the step's message.
  co_return MarkingKeysOutcome{
      .result = std::string(kKeysFailedResult), .status = std::nullopt, .error = updated.error().text()};
}

}  // namespace ffd4_operations_detail

namespace d4 = docs_parser::ffd4;
using ffd4_operations_detail::register_and_complete4;
using kkt::local::LocalKkt;

ShiftMarkingSigns shift_marking_signs(const std::optional<marking::MarkingShiftState>& flags) {
  if (!flags) return {};
  // Tag 2112 takes its bits at weights 2 and 4, and tag 2113 at weights 1 and 2. For example,
  // flags (false, true, true, true) give 2112 = 0 + 4 = 4 and 2113 = 1 + 2 = 3.
  const auto tag2112 = static_cast<std::uint8_t>((flags->tag2112_bit1 ? 2 : 0) + (flags->tag2112_bit2 ? 4 : 0));
  const auto tag2113 = static_cast<std::uint8_t>((flags->tag2113_bit0 ? 1 : 0) + (flags->tag2113_bit1 ? 2 : 0));
  ShiftMarkingSigns signs;
  // A zero value stays absent, so the tag is omitted rather than sent as 0.
  if (tag2112 != 0) signs.invalid_marking_code_signs = tag2112;
  if (tag2113 != 0) signs.invalid_request_or_notification_signs = tag2113;
  return signs;
}

boost::asio::awaitable<Ffd4Result> fiscal_report4(Backend backend, d4::FiscalReport report, bool print) {
  if (auto session = require_session(backend); !session) co_return std::unexpected(session.error());
  auto registration =
      co_await ffd4_operations_detail::register4(backend, &LocalKkt::ffd4_registration_report, std::move(report), print);
  // A refused registration returns before the flags are touched.
  if (!registration) co_return std::unexpected(std::move(registration.error()));
  // A new registration starts without marking faults of the shifts before it.
  co_await ffd4_operations_detail::clear_marking_flags(backend);
  co_return co_await complete_document4(backend, std::move(*registration), print);
}

boost::asio::awaitable<Ffd4Result> fiscal_report_correction4(Backend backend, d4::FiscalReportCorrection report,
                                                             bool print) {
  return register_and_complete4<d4::FiscalReportCorrection>(std::move(backend), &LocalKkt::ffd4_reregistration_report,
                                                            std::move(report), print);
}

boost::asio::awaitable<Ffd4Result> open_shift4(Backend backend, d4::OpenShift report, bool print) {
  if (auto session = require_session(backend); !session) co_return std::unexpected(session.error());
  // The key update runs before the register command and never stops the opening; a failure is
  // carried in the outcome.
  const auto keys = co_await ffd4_operations_detail::update_marking_keys(backend);
  auto registration =
      co_await ffd4_operations_detail::register4(backend, &LocalKkt::ffd4_open_shift, std::move(report), print);
  // A refused opening returns here, so neither completion nor the cash fixation runs.
  if (!registration) co_return std::unexpected(std::move(registration.error()));
  // The outcome goes into the stored, printed and answered document; the drive never sees it.
  if (keys && registration->document) {
    // The outcome is written only when the read-back document is the OpenShift alternative; any
    // other alternative is left untouched.
    if (auto* opened = std::get_if<d4::OpenShift>(&*registration->document)) {
      opened->updateMarkingKeysResult = keys->result;
      opened->updateMarkingKeysStatus = keys->status;
      opened->updateMarkingKeysError = keys->error;
    }
  }
  auto completed = co_await complete_document4(backend, std::move(*registration), print);
  // The cash fixation runs after completion whatever completion returned, and its own result is
  // ignored; the reply is the completion's.
  co_await store_opening_cash(backend);
  co_return completed;
}

boost::asio::awaitable<Ffd4Result> current_state_report4(Backend backend, d4::CurrentStateReport report, bool print) {
  return register_and_complete4<d4::CurrentStateReport>(std::move(backend), &LocalKkt::ffd4_current_state_report,
                                                        std::move(report), print);
}

boost::asio::awaitable<Ffd4Result> close_archive4(Backend backend, d4::CloseArchive report, bool print) {
  return register_and_complete4<d4::CloseArchive>(std::move(backend), &LocalKkt::ffd4_close_fiscal_storage,
                                                  std::move(report), print);
}

}  // namespace backend::fiscal

namespace backend::marking {

boost::asio::awaitable<fiscal::Ffd4Result> close_shift(Backend backend, docs_parser::ffd4::CloseShift report,
                                                       bool print) {
  if (auto session = fiscal::require_session(backend); !session) co_return std::unexpected(session.error());
  if (auto documents = co_await fiscal::store_closing_documents(backend, print); !documents) {
    co_return std::unexpected(std::move(documents.error()));
  }
  // The flags are read only after the end-of-shift documents succeeded. A read failure returns its
  // error before any pending write or register command, so the shift stays open.
  auto flags = co_await load_shift_state(backend);
  if (!flags) co_return std::unexpected(std::move(flags.error()));
  // The shift's own flags decide; whatever the client sent in these fields is replaced.
  const auto signs = fiscal::shift_marking_signs(*flags);
  report.invalidMarkingCodeSigns = signs.invalid_marking_code_signs;
  report.invalidRequestOrNotificationSigns = signs.invalid_request_or_notification_signs;
  // As in the FFD 1.05 closing, a zero-cash pending write is opened before the command, after the
  // tags have been filled in.
  const auto pending = co_await fiscal::open_pending(backend, fiscal::kCloseShiftCode, 0, std::nullopt, std::nullopt);
  auto registration = co_await backend.kkt.ffd4_close_shift(std::move(report), print);
  if (!registration) {
    // A refused closing leaves the flags in the database, so the next closing attempt reports them
    // again.
    co_await fiscal::close_refused(backend, pending, registration.error());
    co_await document::recover_missing_documents(backend, document::is_link_error(registration.error()));
    co_return std::unexpected(std::move(registration.error()));
  }
  // Flags are cleared only after the drive accepted the closing, and before completion.
  co_await fiscal::ffd4_operations_detail::clear_marking_flags(backend);
  co_return co_await fiscal::complete_document4(backend, std::move(*registration), print, pending);
}

}  // namespace backend::marking
