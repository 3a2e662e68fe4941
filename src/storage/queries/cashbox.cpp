/*
 * Reads and writes cash box rows and their cash balance. Each operation has a Connection form for
 * use inside a job and a Storage form that passes it to storage.execute with its arguments
 * captured by value or moved in. A missing row is an error for get_cashbox, but an empty optional
 * for find_cashbox_by_number. Only no-rows becomes empty; every other failure is passed on.
 * add_cash reads the balance and checks the sum in C++ before it writes.
 */
#include "storage/queries/cashbox.hpp"

#include <sqlite3.h>

namespace storage::cashbox::queries {

DbResult<Cashbox> get_cashbox(Connection& conn, std::int64_t id) {
  return find_cashbox(conn, select_by_id, {{":id", id}});
}

QueryResult<Cashbox> get_cashbox(const Storage& storage, std::int64_t id) {
  return storage.execute([id](Connection& c) { return get_cashbox(c, id); });
}

DbResult<std::optional<Cashbox>> find_cashbox_by_number(Connection& conn, const std::string& number) {
  // optional_row turns only the no-rows failure into nullopt; a row that fails to read is still an
  // error.
  return model::optional_row(find_cashbox(conn, select_by_number, {{":number", number}}));
}

QueryResult<std::optional<Cashbox>> find_cashbox_by_number(const Storage& storage, std::string number) {
  return storage.execute([number = std::move(number)](Connection& c) { return find_cashbox_by_number(c, number); });
}

DbResult<Cashbox> save_cashbox(Connection& conn, Cashbox cashbox) {
  // model::save takes the record by reference, so a newly inserted row's id is in the copy
  // returned.
  if (auto r = model::save(cashbox, conn); !r) return std::unexpected(std::move(r.error()));
  return cashbox;
}

QueryResult<Cashbox> save_cashbox(const Storage& storage, Cashbox cashbox) {
  // mutable lets the job move its captured record into save_cashbox instead of copying it.
  return storage.execute(
      [cashbox = std::move(cashbox)](Connection& c) mutable { return save_cashbox(c, std::move(cashbox)); });
}

DbResult<void> add_cash(Connection& conn, std::int64_t cashbox_id, std::int64_t amount) {
  // SQLite turns an integer sum that leaves 64 bits into an inexact REAL without a word, so the
  // balance is read and the sum checked first; the job runs alone on the database thread, so
  // nothing changes the row between the read and the update.
  const ParamValue id[] = {cashbox_id};
  // The id is bound to the single positional parameter.
  auto balance = storage::queries::first_integer(conn, "select cash from cashbox where id = ?", id);
  if (!balance) {
    // No row means nothing to add to; this succeeds, as set_cash does when its update matches no
    // row.
    if (balance.error().is_no_rows()) return {};
    return std::unexpected(std::move(balance.error()));
  }
  std::int64_t sum = 0;
  // The builtin reports whether the exact sum fits in int64_t. Example: kMax-10 plus 11 is
  // refused, while kMax plus kMin gives -1 and is allowed.
  if (__builtin_add_overflow(*balance, amount, &sum)) {
    return std::unexpected(DbError::sqlite(SQLITE_CONSTRAINT_CHECK, "cash balance out of range"));
  }
  // The update still adds in SQL, and the sum is now known to fit in 64 bits.
  auto r = conn.execute("update cashbox set cash = cash + :patch where id = :cashbox_id",
                        {{":cashbox_id", cashbox_id}, {":patch", amount}});
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

QueryResult<void> add_cash(const Storage& storage, std::int64_t cashbox_id, std::int64_t amount) {
  return storage.execute([=](Connection& c) { return add_cash(c, cashbox_id, amount); });
}

// No range check is needed because the new value replaces the balance.
DbResult<void> set_cash(Connection& conn, std::int64_t cashbox_id, std::int64_t amount) {
  auto r = conn.execute("update cashbox set cash = :amount where id = :cashbox_id",
                        {{":cashbox_id", cashbox_id}, {":amount", amount}});
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

QueryResult<void> set_cash(const Storage& storage, std::int64_t cashbox_id, std::int64_t amount) {
  return storage.execute([=](Connection& c) { return set_cash(c, cashbox_id, amount); });
}

}  // namespace storage::cashbox::queries
