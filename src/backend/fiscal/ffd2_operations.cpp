/*
 * Runs each FFD 1.05 fiscal operation as a coroutine with the same path: check the session, send
 * the record to the local register through a LocalKkt member-function pointer, then hand the
 * registration read back to the completion step. register_and_complete serves the reports that
 * have no steps of their own. register_receipt also books a pending write carrying the receipt's
 * cash before the register command, and closes it as refused if the register fails. After any
 * register failure the missing-document recovery is awaited before the error is returned.
 * open_shift and close_shift add shift steps around this path.
 */
#include "backend/fiscal/ffd2_operations.hpp"

#include <utility>

#include "backend/document/missing.hpp"
#include "backend/fiscal/completion.hpp"
#include "backend/fiscal/drawer.hpp"
#include "backend/fiscal/pending_write.hpp"
#include "backend/fiscal/shift_cash.hpp"

namespace backend::fiscal {

namespace ffd2_operations_detail {

namespace d2 = docs_parser::ffd2;
using kkt::local::Ffd2Registration;
using kkt::local::LocalKkt;

// Lets one template serve every document kind: the public functions pass members such as
// &LocalKkt::ffd2_registration_report, each taking the record by value plus the print flag.
template <class Record>
using Register = kkt::local::Op<Ffd2Registration> (LocalKkt::*)(Record, bool) const;

// Session, register, complete: the operations without steps of their own.
template <class Record>
boost::asio::awaitable<Ffd2Result> register_and_complete(Backend backend, Register<Record> register_document,
                                                         Record record, bool print) {
  // The session error is returned as it stands, and nothing reaches the register.
  if (auto session = require_session(backend); !session) co_return std::unexpected(session.error());
  auto registration = co_await (backend.kkt.*register_document)(std::move(record), print);
  if (!registration) {
    // Recovery is awaited on every refusal and is told whether the failure was a link error; the
    // error is moved out only afterwards because is_link_error reads it here.
    co_await document::recover_missing_documents(backend, document::is_link_error(registration.error()));
    co_return std::unexpected(std::move(registration.error()));
  }
  // No pending write is passed here; only close_shift and the receipts hand one to completion.
  co_return co_await complete_document(backend, std::move(*registration), print);
}

template <class Record>
boost::asio::awaitable<Ffd2Result> register_receipt(Backend backend, Register<Record> register_document, Record record,
                                                    std::int32_t code_id, std::optional<document::GoodsReferences> goods,
                                                    std::optional<std::string> reference_number, bool print) {
  // The session is kept this time because its cashbox_id goes into the cash record.
  auto session = require_session(backend);
  if (!session) co_return std::unexpected(session.error());
  // The cash fields are copied out of the record now because the record is moved into the register
  // call below. For example, a sale with cashTotalSum 250 keeps 250 here for the pending write and
  // for completion.
  const ReceiptCash cash{.cashbox_id = session->cashbox_id,
                         .operation_type = record.operationType,
                         .cash_total_sum = record.cashTotalSum};
  // The pending write is opened before the register command, so it exists even when the register
  // refuses; close_refused then settles it on the failure path.
  const auto pending = co_await open_pending(backend, code_id, pending_cash(cash), goods, reference_number);
  auto registration = co_await (backend.kkt.*register_document)(std::move(record), print);
  if (!registration) {
    // The refused pending write is closed before recovery runs, and both happen before the error
    // is returned.
    co_await close_refused(backend, pending, registration.error());
    co_await document::recover_missing_documents(backend, document::is_link_error(registration.error()));
    co_return std::unexpected(std::move(registration.error()));
  }
  // The goods and reference number are moved only here, after open_pending has used them, and
  // completion gets the same cash and pending handle as the pending write.
  co_return co_await complete_receipt(backend, std::move(*registration), print, std::move(goods),
                                      std::move(reference_number), cash, pending);
}

}  // namespace ffd2_operations_detail

namespace d2 = docs_parser::ffd2;
using ffd2_operations_detail::register_and_complete;
using ffd2_operations_detail::register_receipt;
using kkt::local::LocalKkt;

boost::asio::awaitable<Ffd2Result> fiscal_report(Backend backend, d2::FiscalReport report, bool print) {
  return register_and_complete<d2::FiscalReport>(std::move(backend), &LocalKkt::ffd2_registration_report,
                                                 std::move(report), print);
}

boost::asio::awaitable<Ffd2Result> fiscal_report_correction(Backend backend, d2::FiscalReportCorrection report,
                                                            bool print) {
  return register_and_complete<d2::FiscalReportCorrection>(std::move(backend), &LocalKkt::ffd2_reregistration_report,
                                                           std::move(report), print);
}

// backend is copied rather than moved because store_opening_cash still needs it after
// registration.
boost::asio::awaitable<Ffd2Result> open_shift(Backend backend, d2::OpenShift report, bool print) {
  auto registered = co_await register_and_complete<d2::OpenShift>(backend, &LocalKkt::ffd2_open_shift,
                                                                  std::move(report), print);
  // The cash in the drawer at the opening is recorded once the shift is open in the drive.
  if (registered) co_await store_opening_cash(backend);
  // The result of store_opening_cash is not checked, so the reply is the registration's result
  // whatever the cash fixation did.
  co_return registered;
}

boost::asio::awaitable<Ffd2Result> current_state_report(Backend backend, d2::CurrentStateReport report, bool print) {
  return register_and_complete<d2::CurrentStateReport>(std::move(backend), &LocalKkt::ffd2_current_state_report,
                                                       std::move(report), print);
}

boost::asio::awaitable<Ffd2Result> receipt(Backend backend, d2::Receipt receipt, document::GoodsReferences goods,
                                           std::optional<std::string> reference_number, bool print) {
  // A sale receipt is the only caller that passes goods references and a reference number.
  return register_receipt<d2::Receipt>(std::move(backend), &LocalKkt::ffd2_make_receipt, std::move(receipt),
                                       kReceiptCode, std::move(goods), std::move(reference_number), print);
}

boost::asio::awaitable<Ffd2Result> receipt_correction(Backend backend, d2::ReceiptCorrection correction, bool print) {
  // A correction books its cash like a receipt but carries no goods and no reference number.
  return register_receipt<d2::ReceiptCorrection>(std::move(backend), &LocalKkt::ffd2_make_correction_receipt,
                                                 std::move(correction), kCorrectionReceiptCode, std::nullopt, std::nullopt, print);
}

boost::asio::awaitable<Ffd2Result> close_shift(Backend backend, d2::CloseShift report, bool print) {
  if (auto session = require_session(backend); !session) co_return std::unexpected(session.error());
  // The shift's end documents run before any pending write or register command. If they fail,
  // their error is returned and the drive is never asked to close the shift.
  if (auto documents = co_await store_closing_documents(backend, print); !documents) {
    co_return std::unexpected(std::move(documents.error()));
  }
  // The closing is booked as a pending write with zero cash and no goods or reference number.
  const auto pending = co_await open_pending(backend, kCloseShiftCode, 0, std::nullopt, std::nullopt);
  auto registration = co_await backend.kkt.ffd2_close_shift(std::move(report), print);
  if (!registration) {
    co_await close_refused(backend, pending, registration.error());
    co_await document::recover_missing_documents(backend, document::is_link_error(registration.error()));
    co_return std::unexpected(std::move(registration.error()));
  }
  // The pending handle passed here lets completion settle the write that was opened for the
  // closing.
  co_return co_await complete_document(backend, std::move(*registration), print, pending);
}

boost::asio::awaitable<Ffd2Result> close_archive(Backend backend, d2::CloseArchive report, bool print) {
  return register_and_complete<d2::CloseArchive>(std::move(backend), &LocalKkt::ffd2_close_fiscal_storage,
                                                 std::move(report), print);
}

}  // namespace backend::fiscal
