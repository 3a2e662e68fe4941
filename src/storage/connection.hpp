#pragma once
// The SQLite connection: owns one sqlite3 handle. Used by one thread at a time (the start-up
// thread while opening, then the database thread); never shared.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "storage/db_error.hpp"
#include "storage/statement.hpp"

struct sqlite3;

namespace storage {

// How long a statement waits for a database another connection holds (a backup tool, an sqlite3
// shell, a reader of another process) before it fails with "database is locked": long enough for
// any brief hold, short enough that a caller still answers within its client's patience.
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

// A lease of a statement the connection keeps (Connection::kept): reset when it ends, so the
// statement holds no read open between uses.
class KeptStatement {
 public:
  explicit KeptStatement(Statement& statement) : statement_(&statement) {}
  KeptStatement(KeptStatement&& other) noexcept : statement_(std::exchange(other.statement_, nullptr)) {}
  KeptStatement& operator=(KeptStatement&&) = delete;
  ~KeptStatement() {
    if (statement_) statement_->reset();
  }

  Statement& operator*() const { return *statement_; }
  Statement* operator->() const { return statement_; }

 private:
  Statement* statement_;
};

class Connection {
 public:
  // Opens `path` for reading and writing, creating the file when missing. Extended result codes
  // are switched on, the busy timeout set and SQLite's own lock of the connection left out (one
  // thread at a time); nothing else is configured.
  static DbResult<Connection> open(const std::filesystem::path& path);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();  // closes

  // Runs a text of one or more statements (no parameters, rows ignored).
  DbResult<void> execute_batch(std::string_view sql);
  // Prepares one statement; it is finalized when the Statement is dropped.
  DbResult<Statement> prepare(std::string_view sql);
  // The statement of `sql`, prepared on its first use and kept by the connection until it closes:
  // for a long statement whose preparing costs more than its run. Lent reset, with the bindings
  // of its last use (bind every parameter); one lease of a text at a time.
  DbResult<KeptStatement> kept(std::string_view sql);
  // Prepares, binds by name (every name must exist), runs to the end; returns the changed rows.
  DbResult<std::int64_t> execute(std::string_view sql, NamedParams params = {});
  DbResult<std::int64_t> execute(std::string_view sql, std::initializer_list<NamedParam> params) {
    return execute(sql, NamedParams(params.begin(), params.size()));
  }
  // The same with "?" placeholders bound in order.
  DbResult<std::int64_t> execute_positional(std::string_view sql, std::span<const ParamValue> values);
  DbResult<std::int64_t> execute_positional(std::string_view sql, std::initializer_list<ParamValue> values) {
    return execute_positional(sql, std::span<const ParamValue>(values.begin(), values.size()));
  }

  // Rows changed by the last finished INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  std::int64_t last_insert_rowid() const;
  // True between BEGIN and COMMIT/ROLLBACK.
  bool in_transaction() const;

  // The current error of the handle as a DbError (`code` when SQLite has none recorded).
  DbError last_error(int code) const;

  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
  std::map<std::string, Statement, std::less<>> kept_;  // finalized before db_ closes
};

// A "BEGIN DEFERRED" ... "COMMIT" scope. Dropped without a successful commit, it rolls back
// while the connection is still inside the transaction (a failing rollback is ignored: the
// first failure is what the caller reports).
class Transaction {
 public:
  static DbResult<Transaction> begin(Connection& conn);
  Transaction(Transaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  // "COMMIT"; when it fails, rolls back and returns the commit's failure.
  DbResult<void> commit();

 private:
  explicit Transaction(Connection& conn) : conn_(&conn) {}
  void rollback();
  Connection* conn_;
};

// Runs `fn(conn)` (returning DbResult<T>) inside one transaction: commit when it succeeds,
// rollback at the first failure (the commit's included). Called inside a transaction it joins
// that one: the outer job commits or rolls back the whole.
template <class F>
auto in_transaction(Connection& conn, F&& fn) -> std::invoke_result_t<F&, Connection&> {
  if (conn.in_transaction()) return fn(conn);
  auto tx = Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto result = fn(conn);
  if (!result) return result;  // tx rolls back
  if (auto c = tx->commit(); !c) return std::unexpected(std::move(c.error()));
  return result;
}

}  // namespace storage
