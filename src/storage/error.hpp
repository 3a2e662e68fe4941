#pragma once
// storage::Error: what every storage operation returns on failure.
//
// The first four variants come from opening and migrating the file and from the jobs; the
// last three report that a job got no answer from the database thread, which callers treat
// like any other storage failure.

#include <string>
#include <system_error>
#include <variant>

#include "storage/db_error.hpp"

namespace storage {

class Error {
 public:
  // Opening or creating storage.sqlite failed.
  struct DbCreateError { DbError error; };
  // Preparing the backup folder or removing an old entry at the backup path failed.
  struct BackupFileError { std::error_code error; };
  // The online copy taken before migrating did not complete.
  struct BackupError {};
  // A statement failed, inside a job or while opening and migrating.
  struct SqlError { DbError error; };
  // The database thread has ended: the job was not accepted or was dropped unrun.
  struct Closed {};
  // The caller stopped waiting (its operation was cancelled) before the job answered.
  struct Cancelled {};
  // The database thread could not be started.
  struct ThreadStartError { std::error_code error; };

  using Variant =
      std::variant<DbCreateError, BackupFileError, BackupError, SqlError, Closed, Cancelled, ThreadStartError>;

  template <class V>
    requires std::is_constructible_v<Variant, V&&>
  Error(V&& v) : value_(std::forward<V>(v)) {}  // NOLINT: implicit from any variant

  const Variant& value() const { return value_; }
  template <class V>
  bool is() const { return std::holds_alternative<V>(value_); }

  // The database error of SqlError and DbCreateError; null for the other variants.
  const DbError* db_error() const;
  // True for SqlError carrying "Query returned no rows".
  bool is_no_rows() const;

  // The displayed text (the details of the service's database-failure reply).
  std::string text() const;
  // Variant name with its payload: `SqlError(QueryReturnedNoRows)`, `BackupError`.
  std::string debug() const;

 private:
  Variant value_;
};

}  // namespace storage
