#pragma once
// The operations that create non-fiscal documents: the cash documents, the X report, the shift
// cash fixations with the automatic encashment and the Z report, and the REST write request.
//
// Order of every cash document: checks, header (register's common information and clock, the
// signed-in cashier), then ONE database job that changes the balance and stores the row (both
// or neither), then printing; a printing failure never undoes what was stored.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.hpp"
#include "backend/error.hpp"
#include "backend/not_fiscal/counters.hpp"
#include "backend/not_fiscal/document.hpp"
#include "storage/connection.hpp"
#include "storage/db_error.hpp"

namespace backend::not_fiscal {

// The connection and the signed-in cashier every non-fiscal document needs.
struct SessionIds {
  std::int64_t cashbox_id = 0;
  std::int64_t fiscal_drive_id = 0;
  std::int64_t coworker_id = 0;

  friend bool operator==(const SessionIds&, const SessionIds&) = default;
};

// "Требуется подключение к кассе." (1) / "Требуется вход сотрудника в кассовое ПО." (11).
Result<SessionIds> session_ids(const Backend& backend);

// The header (every field but `code`) and the strict-reporting flag of the register.
struct OperatorHeader {
  NotFiscalHeader header;
  bool bso = false;
};
boost::asio::awaitable<Result<OperatorHeader>> find_operator(Backend backend, SessionIds ids);

// ok, or the error of building the template context or of printing.
using PrintOutcome = Result<void>;

template <class Doc>
struct Stored {
  Doc document;
  PrintOutcome printed;
};

// Stores one complete document (its balance change, when the kind has one, is made by the caller
// in the same job: see store_with_balance in operations.cpp).
boost::asio::awaitable<Result<void>> save_document(Backend backend, NotFiscalDocument document);

// The shift's end, as one database job.
struct ShiftClosingJob {
  SessionIds ids;
  std::uint64_t keep = 0;
  std::int64_t cash = 0;  // the balance read before the job (its read keeps its place in the
                          // error order); the job reads it again inside its transaction
  NotFiscalHeader header;
  bool auto_encashment = false;
  bool z_report = false;
};
struct ShiftClosingDocuments {
  CloseShiftFixationCash fixation;
  std::optional<Encashment> encashment;
  std::optional<ZReport> z_report;
};
storage::DbResult<ShiftClosingDocuments> store_in_transaction(storage::Connection& conn, const ShiftClosingJob& job);
// One `document` row of a non-fiscal document.
storage::DbResult<void> insert_row(storage::Connection& conn, const SessionIds& ids, const NotFiscalHeader& header,
                                   const std::string& json, std::int64_t amount);

// The cash documents. `amount` in kopecks (for the correction: the new balance).
boost::asio::awaitable<Result<Stored<DepositCash>>> deposit_cash(Backend backend, std::int64_t amount,
                                                                 std::optional<std::string> reason,
                                                                 std::optional<std::string> comment, bool print);
boost::asio::awaitable<Result<Stored<WithdrawalCash>>> withdraw_cash(Backend backend, std::int64_t amount,
                                                                     std::optional<std::string> reason,
                                                                     std::optional<std::string> comment, bool print);
boost::asio::awaitable<Result<Stored<Encashment>>> encash(Backend backend, std::int64_t amount,
                                                          std::optional<std::string> reason,
                                                          std::optional<std::string> comment, bool print);
boost::asio::awaitable<Result<Stored<CorrectionCash>>> correct_cash(Backend backend, std::int64_t amount,
                                                                    std::optional<std::string> reason,
                                                                    std::optional<std::string> comment, bool print);
// The 1C entries: a printed deposit / withdrawal without reason or comment.
boost::asio::awaitable<Result<PrintOutcome>> cash_income(Backend backend, std::int64_t amount);
boost::asio::awaitable<Result<PrintOutcome>> cash_outcome(Backend backend, std::int64_t amount);

// The X report of the open shift.
boost::asio::awaitable<Result<Stored<XReport>>> print_x_report(Backend backend, bool print);

// The opening cash fixation (after the opening report is stored).
boost::asio::awaitable<Result<OpenShiftFixationCash>> open_shift_cash(Backend backend);
// The shift's end documents, before the drive closes the shift.
boost::asio::awaitable<Result<void>> close_shift(Backend backend, bool print);

// The REST write request: reads the body and runs its kind's operation.
boost::asio::awaitable<Result<Stored<NotFiscalDocument>>> write_document(Backend backend, std::string body,
                                                                         bool print);
// {"status":"ok","printerStatus":…,["printerReason":…,]"response":<document>}.
std::string write_document_reply(const Stored<NotFiscalDocument>& stored);
// The same for the request's whole result: a failure gives the error envelope (and is logged as
// every error reply is).
std::string write_document_reply(Result<Stored<NotFiscalDocument>> result);

}  // namespace backend::not_fiscal
