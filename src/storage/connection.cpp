/*
 * Wraps one sqlite3 handle. `open` configures it, `prepare`, `execute` and `kept` build statements
 * on it, and `Transaction` scopes a BEGIN/COMMIT pair on a borrowed connection. Kept statements
 * live in `kept_` and are cleared before the handle is closed. Failures come back as `DbResult`,
 * preferring SQLite's extended code over the plain one.
 */
#include "storage/connection.hpp"

#include <string>

#include <sqlite3.h>

namespace storage {

DbResult<Connection> Connection::open(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  // A connection is only ever used by one thread at a time (the "db" thread owns the service's),
  // so SQLite's per-connection lock is left out: it is taken and released on every column read,
  // and a catalogue of twenty thousand rows reads hundreds of thousands of columns.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    // A failed open may still return a handle that carries the message; with no handle, the
    // generic text for `rc` is used instead.
    DbError error = DbError::sqlite(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return std::unexpected(std::move(error));
  }
  // Extended codes separate causes such as the kinds of constraint failure; `last_error` and
  // `execute_batch` read them back.
  sqlite3_extended_result_codes(db, 1);
  // kBusyTimeout is 5000 ms, so SQLite retries a locked database for up to 5000 ms before failing.
  sqlite3_busy_timeout(db, static_cast<int>(kBusyTimeout.count()));
  return Connection(db);
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), kept_(std::exchange(other.kept_, {})) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // Kept statements are finalized before the old handle is closed, so `sqlite3_close_v2` can
    // release it at once instead of waiting for open statements.
    kept_.clear();
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
    kept_ = std::exchange(other.kept_, {});
  }
  return *this;
}

Connection::~Connection() {
  kept_.clear();
  sqlite3_close_v2(db_);
}

DbError Connection::last_error(int code) const {
  // A recorded code wins over the caller's; for example, a prepare failure recorded as 1 is
  // reported as 1. The caller's `code` is used only when the handle holds SQLITE_OK.
  int recorded = sqlite3_extended_errcode(db_);
  return DbError::sqlite(recorded != SQLITE_OK ? recorded : code, sqlite3_errmsg(db_));
}

DbResult<void> Connection::execute_batch(std::string_view sql) {
  std::string text(sql);
  char* message = nullptr;
  // Statements run in order and stop at the first failure; `message` is allocated by SQLite and
  // must be released with `sqlite3_free`.
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    DbError error = DbError::sqlite(sqlite3_extended_errcode(db_) != SQLITE_OK ? sqlite3_extended_errcode(db_) : rc,
                                    message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return std::unexpected(std::move(error));
  }
  return {};
}

DbResult<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // Passing the byte length lets a string_view that is not null-terminated be compiled. Only the
  // first statement is prepared; any text after it is ignored.
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::unexpected(last_error(rc));
  }
  // SQL made only of whitespace or comments prepares with SQLITE_OK but yields no statement.
  if (!stmt) return std::unexpected(DbError::sqlite(SQLITE_MISUSE, "empty statement"));
  return Statement(db_, stmt);
}

DbResult<KeptStatement> Connection::kept(std::string_view sql) {
  // The `std::less<>` comparator lets a string_view be looked up without building a string; a
  // string is made only when a new text is stored.
  auto found = kept_.find(sql);
  if (found == kept_.end()) {
    auto prepared = prepare(sql);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    found = kept_.emplace(std::string(sql), std::move(*prepared)).first;
  }
  // The statement is rewound before it is lent, but its bindings stay from the last use.
  found->second.reset();
  return KeptStatement(found->second);
}

DbResult<std::int64_t> Connection::execute(std::string_view sql, NamedParams params) {
  auto st = prepare(sql);
  if (!st) return std::unexpected(std::move(st.error()));
  if (auto b = st->bind_named(params); !b) return std::unexpected(std::move(b.error()));
  return st->execute();
}

DbResult<std::int64_t> Connection::execute_positional(std::string_view sql, std::span<const ParamValue> values) {
  auto st = prepare(sql);
  if (!st) return std::unexpected(std::move(st.error()));
  if (auto b = st->bind_positional(values); !b) return std::unexpected(std::move(b.error()));
  return st->execute();
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

DbResult<Transaction> Transaction::begin(Connection& conn) {
  // DEFERRED takes no lock until the first read or write inside the transaction.
  if (auto r = conn.execute_batch("BEGIN DEFERRED"); !r) return std::unexpected(std::move(r.error()));
  return Transaction(conn);
}

void Transaction::rollback() {
  // Some errors make SQLite roll back on its own; the autocommit check skips a ROLLBACK that would
  // then fail.
  if (conn_ && conn_->in_transaction()) (void)conn_->execute_batch("ROLLBACK");
  conn_ = nullptr;
}

Transaction::~Transaction() { rollback(); }

DbResult<void> Transaction::commit() {
  if (!conn_) return {};
  auto r = conn_->execute_batch("COMMIT");
  if (!r) {
    // A failed COMMIT (for example SQLITE_BUSY) can leave the transaction open, so it is ended
    // here while the commit's error is still returned.
    rollback();
    return r;
  }
  conn_ = nullptr;
  return {};
}

}  // namespace storage
