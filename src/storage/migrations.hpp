#pragma once
// The named migrations that bring a storage.sqlite written by an older version to the current
// schema, and their runner.
//
// A name is "_" + the date and time the migration was written + a description; names sort
// byte-wise into the order of application. Each body checks its own guard and does nothing
// when the change is already there; each runs in its own transaction with foreign keys off and
// is recorded in the table `migrations` (applied when its row has an `applied_at`).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/connection.hpp"
#include "storage/db_error.hpp"

namespace storage::migrations {

struct Migration {
  std::string_view name;
  DbResult<void> (*body)(Connection&);
};

inline constexpr std::size_t migration_count = 39;

// Every migration, in order of application.
extern const std::array<Migration, migration_count> MIGRATIONS;

// Applies the migrations not yet applied, in name order, each in its own transaction. Stops at
// the first failure (that migration rolled back, the earlier ones kept) and returns it.
DbResult<void> run(Connection& conn);

// Names with a non-NULL applied_at, ascending.
DbResult<std::vector<std::string>> applied_migrations(Connection& conn);

// Whether `table` has a column named exactly `column` ("PRAGMA table_info").
DbResult<bool> has_column(Connection& conn, std::string_view table, std::string_view column);

// "SELECT COUNT(*) FROM " + table.
DbResult<std::int64_t> count_rows(Connection& conn, std::string_view table);

}  // namespace storage::migrations
