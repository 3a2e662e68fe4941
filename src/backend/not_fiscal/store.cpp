// Storing non-fiscal documents: the checked row, and the one database job that changes the cash
// box's balance and inserts the row together.

#include "backend/not_fiscal/store.hpp"

#include <utility>

#include "backend/document/fiscal_drive.hpp"
#include "backend/document/save.hpp"
#include "storage/document.hpp"
#include "storage/queries/cashbox.hpp"
#include "storage/queries/document.hpp"

namespace backend::not_fiscal {

namespace detail_store {

storage::document::Document row_of(const SessionIds& ids, const NotFiscalHeader& header, const std::string& json,
                                   std::int64_t amount) {
  storage::document::Document row;
  row.cashbox_id = ids.cashbox_id;
  row.fiscal_drive_id = ids.fiscal_drive_id;
  row.coworker_id = ids.coworker_id;
  row.data = json;
  row.code_id = header.code.value_or(0);
  row.date_time = header.date_time.value_or(std::string());
  row.date_timestamp = backend::document::date_timestamp(row.date_time);
  row.shift_number = header.shift_number;
  // Every other column keeps its default: no format, no number, no operation, the other sums 0.
  row.amount_cash = amount;
  return row;
}

// The balance change inside the job. The balance is read here, in the same transaction that
// changes it: a withdrawal that ran since the caller's own check is seen, and no sum leaves the
// signed 64-bit range (SQLite would turn it into an inexact REAL).
storage::DbResult<store::Refusal> change_balance(storage::Connection& conn, std::int64_t cashbox_id,
                                                 const store::BalanceChange& change) {
  using Kind = store::BalanceChange::Kind;
  using store::Refusal;
  if (change.kind == Kind::None) return Refusal::None;
  if (change.kind == Kind::Set) {
    if (auto set = storage::cashbox::queries::set_cash(conn, cashbox_id, change.amount); !set) {
      return std::unexpected(std::move(set.error()));
    }
    return Refusal::None;
  }
  auto cashbox = storage::cashbox::queries::get_cashbox(conn, cashbox_id);
  if (!cashbox) return std::unexpected(std::move(cashbox.error()));
  const std::int64_t balance = cashbox->cash;
  std::int64_t patch = change.amount;
  if (change.kind == Kind::Take) {
    if (balance < change.amount) return Refusal::Shortage;
    if (__builtin_sub_overflow(std::int64_t{0}, change.amount, &patch)) return Refusal::OutOfRange;
  }
  if (std::int64_t sum = 0; __builtin_add_overflow(balance, patch, &sum)) return Refusal::OutOfRange;
  if (auto added = storage::cashbox::queries::add_cash(conn, cashbox_id, patch); !added) {
    return std::unexpected(std::move(added.error()));
  }
  return Refusal::None;
}

// The job of store_row, built apart from the co_await that runs it.
auto store_job(store::PreparedRow row, store::BalanceChange change) {
  return [row = std::move(row), change](storage::Connection& conn) {
    return store::store_with_balance(conn, row, change);
  };
}

}  // namespace detail_store

storage::DbResult<void> insert_row(storage::Connection& conn, const SessionIds& ids, const NotFiscalHeader& header,
                                   const std::string& json, std::int64_t amount) {
  auto inserted = storage::document::queries::insert_document(conn, detail_store::row_of(ids, header, json, amount));
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  return {};
}

namespace store {

boost::asio::awaitable<Result<PreparedRow>> prepare_row(Backend backend, const NotFiscalDocument& document) {
  const NotFiscalHeader& header = document.header();
  // The drive the header names becomes the current one first; it stays so when a later check
  // refuses the document.
  auto drive = co_await backend::document::fiscal_drive_id_for(backend, header.fiscal_drive_number);
  if (!drive) co_return std::unexpected(std::move(drive.error()));

  const auto current = backend.session->current();
  if (!current) co_return std::unexpected(Error(current.error()));
  const auto coworker_id = backend.session->current_id();
  if (!coworker_id) co_return std::unexpected(Error(coworker_id.error()));

  // The canonical writer cannot fail, so there is no unwritable document to refuse.
  std::string json = document.to_json();
  if (!header.code) co_return std::unexpected(Error::business(kNoCode));
  if (!header.date_time) co_return std::unexpected(Error::business(kNoDateTime));
  co_return PreparedRow{SessionIds{current->cashbox_id, current->fiscal_drive_id, *coworker_id}, header,
                        std::move(json), document.amount()};
}

storage::DbResult<Refusal> store_with_balance(storage::Connection& conn, const PreparedRow& row,
                                              const BalanceChange& change) {
  // Dropped without a commit (a refusal or a failure), the transaction rolls back.
  auto tx = storage::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto changed = detail_store::change_balance(conn, row.ids.cashbox_id, change);
  if (!changed) return std::unexpected(std::move(changed.error()));
  if (*changed != Refusal::None) return *changed;
  if (auto inserted = insert_row(conn, row.ids, row.header, row.json, row.amount); !inserted) {
    return std::unexpected(std::move(inserted.error()));
  }
  if (auto committed = tx->commit(); !committed) return std::unexpected(std::move(committed.error()));
  return Refusal::None;
}

boost::asio::awaitable<Result<void>> store_row(Backend backend, PreparedRow row, BalanceChange change) {
  const auto shortage = change.shortage;
  auto job = detail_store::store_job(std::move(row), change);
  auto stored = co_await backend.storage.run(std::move(job));
  if (!stored) co_return std::unexpected(Error(std::move(stored.error())));
  switch (*stored) {
    case Refusal::None:
      break;
    case Refusal::Shortage:
      co_return std::unexpected(Error::business(shortage));
    case Refusal::OutOfRange:
      co_return std::unexpected(Error::validation(std::string(kBalanceOutOfRange)));
  }
  co_return Result<void>{};
}

}  // namespace store

boost::asio::awaitable<Result<void>> save_document(Backend backend, NotFiscalDocument document) {
  auto row = co_await store::prepare_row(backend, document);
  if (!row) co_return std::unexpected(std::move(row.error()));
  co_return co_await store::store_row(std::move(backend), std::move(*row), {});
}

}  // namespace backend::not_fiscal
