/*
 * Stores and reads back the pending-write records in table pending_write. insert_pending drops the
 * drive's outdated records and inserts the new one in a single transaction, writing the goods
 * references as JSON text through goods_text. pending_of_drive reads a drive's records row by row
 * through read_row, which turns that text back into references with goods_of. remove_pending and
 * mark_pending_booked change one row by its id. Each function returns the first database error it
 * meets.
 */
#include "backend/document/pending.hpp"

#include <nlohmann/json.hpp>

#include <utility>

namespace backend::document {

namespace pending_detail {

// The goods references as a JSON array of ids and nulls; absent stays NULL.
std::optional<std::string> goods_text(const std::optional<GoodsReferences>& goods) {
  // Absent references store as NULL, which stays distinct from an empty list stored as "[]".
  if (!goods) return std::nullopt;
  auto array = nlohmann::json::array();
  // Each missing id becomes a JSON null, keeping positions: references {5, none, 9} store as
  // [5,null,9].
  for (const auto& id : *goods) array.push_back(id ? nlohmann::json(*id) : nlohmann::json(nullptr));
  return array.dump();
}

// A text this service did not write (edited by hand) gives no references rather than failing the
// store of a registered document.
std::optional<GoodsReferences> goods_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // Parsed with exceptions off: a malformed text gives a discarded value, which is not an array
  // and so gives no references.
  const auto array = nlohmann::json::parse(*text, nullptr, false);
  if (!array.is_array()) return std::nullopt;
  GoodsReferences goods;
  goods.reserve(array.size());
  for (const auto& id : array) {
    // Any element that is not an integer (a string, a float, a null) becomes an absent reference,
    // so the list keeps its length and positions.
    if (id.is_number_integer()) {
      goods.emplace_back(id.get<std::int64_t>());
    } else {
      goods.emplace_back(std::nullopt);
    }
  }
  return goods;
}

// Column indexes follow the SELECT of pending_of_drive. All ten columns are read first; the first
// failing one in this order is the error returned.
storage::DbResult<PendingWrite> read_row(const storage::Statement& row) {
  PendingWrite out;
  auto id = row.get<std::int64_t>(0);
  auto cashbox = row.get<std::int64_t>(1);
  auto drive = row.get<std::int64_t>(2);
  auto last = row.get<std::uint32_t>(3);
  auto code = row.get<std::int32_t>(4);
  auto cash = row.get<std::int64_t>(5);
  auto goods = row.get<std::optional<std::string>>(6);
  auto reference = row.get<std::optional<std::string>>(7);
  auto coworker = row.get<std::int64_t>(8);
  auto booked = row.get<std::int64_t>(9);
  if (!id) return std::unexpected(std::move(id.error()));
  if (!cashbox) return std::unexpected(std::move(cashbox.error()));
  if (!drive) return std::unexpected(std::move(drive.error()));
  if (!last) return std::unexpected(std::move(last.error()));
  if (!code) return std::unexpected(std::move(code.error()));
  if (!cash) return std::unexpected(std::move(cash.error()));
  if (!goods) return std::unexpected(std::move(goods.error()));
  if (!reference) return std::unexpected(std::move(reference.error()));
  if (!coworker) return std::unexpected(std::move(coworker.error()));
  if (!booked) return std::unexpected(std::move(booked.error()));
  out.id = *id;
  out.cashbox_id = *cashbox;
  out.fiscal_drive_id = *drive;
  out.last_document_number = *last;
  out.code_id = *code;
  out.cash_change = *cash;
  // A goods text that does not read as an array gives absent references rather than a failed row.
  out.goods = goods_of(*goods);
  out.reference_number = std::move(*reference);
  out.coworker_id = *coworker;
  // Any nonzero stored value reads as booked.
  out.cash_booked = *booked != 0;
  return out;
}

}  // namespace pending_detail

storage::DbResult<std::int64_t> insert_pending(storage::Connection& conn, const PendingWrite& record) {
  // The delete and the insert share one transaction, so a failure leaves the old records in place.
  // With records at 5 and 8 stored, a new record at 7 drops the one at 8, keeps 5, and would also
  // drop another at 7.
  return storage::in_transaction(conn, [&](storage::Connection& c) -> storage::DbResult<std::int64_t> {
    auto outdated = c.execute_positional(
        "DELETE FROM pending_write WHERE fiscal_drive_id = ? AND last_document_number >= ?",
        {record.fiscal_drive_id, record.last_document_number});
    if (!outdated) return std::unexpected(std::move(outdated.error()));
    auto inserted = c.execute_positional(
        "INSERT INTO pending_write (cashbox_id, fiscal_drive_id, last_document_number, code_id, cash_change, goods,"
        " reference_number, coworker_id, cash_booked) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {record.cashbox_id, record.fiscal_drive_id, record.last_document_number, record.code_id, record.cash_change,
         pending_detail::goods_text(record.goods), record.reference_number, record.coworker_id, record.cash_booked});
    if (!inserted) return std::unexpected(std::move(inserted.error()));
    // The new row's id, read on the same connection inside the transaction.
    return c.last_insert_rowid();
  });
}

storage::DbResult<void> remove_pending(storage::Connection& conn, std::int64_t id) {
  auto removed = conn.execute_positional("DELETE FROM pending_write WHERE id = ?", {id});
  if (!removed) return std::unexpected(std::move(removed.error()));
  return {};
}

storage::DbResult<void> mark_pending_booked(storage::Connection& conn, std::int64_t id) {
  auto marked = conn.execute_positional("UPDATE pending_write SET cash_booked = 1 WHERE id = ?", {id});
  if (!marked) return std::unexpected(std::move(marked.error()));
  return {};
}

storage::DbResult<std::vector<PendingWrite>> pending_of_drive(storage::Connection& conn, std::int64_t fiscal_drive_id) {
  auto statement = conn.prepare(
      "SELECT id, cashbox_id, fiscal_drive_id, last_document_number, code_id, cash_change, goods, reference_number,"
      " coworker_id, cash_booked FROM pending_write WHERE fiscal_drive_id = ? ORDER BY last_document_number, id");
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind_positional({fiscal_drive_id}); !bound) return std::unexpected(bound.error());
  std::vector<PendingWrite> out;
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(std::move(row.error()));
    // step() gives false after the last row, ending the loop; a drive without records gives an
    // empty vector.
    if (!*row) break;
    auto record = pending_detail::read_row(*statement);
    // One unreadable row fails the whole call; no partial list is returned.
    if (!record) return std::unexpected(std::move(record.error()));
    out.push_back(std::move(*record));
  }
  return out;
}

}  // namespace backend::document
