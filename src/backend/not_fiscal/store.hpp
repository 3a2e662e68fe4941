#pragma once
// The storing steps the non-fiscal operations share (private to backend::not_fiscal).
//
// A document is stored in two stages. prepare_row does everything that needs the register's
// header, the session or the fiscal drive row, and refuses a document that lacks what a row
// needs, before the cash box's balance is touched. store_row then runs ONE database job: the
// balance change (when the kind has one) and the insert, both or neither. So a refused or failed
// document never leaves cash moved without a document, and a withdrawal checks the balance in
// the same job that lowers it.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "backend/backend.hpp"
#include "backend/error.hpp"
#include "backend/not_fiscal/document.hpp"
#include "backend/not_fiscal/operations.hpp"
#include "storage/connection.hpp"
#include "storage/db_error.hpp"

namespace backend::not_fiscal::store {

// Refusals of a document whose header lacks what its row needs.
inline constexpr std::string_view kNoCode = "Не определен код документа";
inline constexpr std::string_view kNoDateTime = "Не определено время документа";
// A balance change whose result would leave the signed 64-bit range.
inline constexpr std::string_view kBalanceOutOfRange = "Сумма наличных в кассе выходит за допустимые пределы";

// Everything the row of one document needs, checked.
struct PreparedRow {
  SessionIds ids;            // read after the document's drive was made current
  NotFiscalHeader header;    // `code` and `date_time` present
  std::string json;          // the kind-tagged JSON text
  std::int64_t amount = 0;   // NotFiscalDocument::amount
};

// In this order: the drive of the header's fiscal drive number found or created and made current
// (no number: "Не определен номер ФН"), the session's connection, the signed-in cashier, the JSON
// text, the code ("Не определен код документа"), the date-time ("Не определено время
// документа"). Nothing is stored; a failure after the first step leaves the drive current.
boost::asio::awaitable<Result<PreparedRow>> prepare_row(Backend backend, const NotFiscalDocument& document);

// What a cash document does to the balance in the job that stores it.
struct BalanceChange {
  enum class Kind : std::uint8_t {
    None,  // the row alone
    Add,   // balance + amount
    Take,  // balance − amount; refused with `shortage` when the balance is smaller than amount
    Set,   // balance := amount
  };
  Kind kind = Kind::None;
  std::int64_t amount = 0;
  std::string_view shortage;  // the refusal text of Take (a constant)
};

// The job's own refusals, decided inside it before anything is written.
enum class Refusal : std::uint8_t { None, Shortage, OutOfRange };

// The database job of one document, on the database thread's connection: "BEGIN DEFERRED", the
// balance read again and changed as `change` says, the row inserted, "COMMIT"; a refusal or a
// failure rolls back, so neither the balance nor the table changes.
storage::DbResult<Refusal> store_with_balance(storage::Connection& conn, const PreparedRow& row,
                                              const BalanceChange& change);

// store_with_balance as one job of the database thread; a refusal becomes its error
// (`change.shortage` as BusinessError, an out-of-range balance as a validation failure).
boost::asio::awaitable<Result<void>> store_row(Backend backend, PreparedRow row, BalanceChange change);

}  // namespace backend::not_fiscal::store
