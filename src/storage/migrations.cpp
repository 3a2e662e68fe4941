/*
 * Brings a database up to the schema by applying, in name order, each entry of MIGRATIONS not yet
 * recorded in the migrations table. run creates that table if needed, reads the applied names
 * through applied_migrations, and hands each pending migration to apply_one. apply_one runs the
 * body and the record in one transaction. has_column and count_rows are the probes the migration
 * bodies use as guards. run stops at the first failure, leaving the earlier migrations committed.
 */
#include "storage/migrations.hpp"

#include <algorithm>
#include <set>

#include "util/log.hpp"

namespace storage::migrations {

DbResult<std::vector<std::string>> applied_migrations(Connection& conn) {
  // A row whose applied_at is NULL does not count as applied.
  auto st = conn.prepare("SELECT migration FROM migrations WHERE applied_at IS NOT NULL ORDER BY migration ASC");
  if (!st) return std::unexpected(std::move(st.error()));
  std::vector<std::string> names;
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    auto name = st->get<std::string>(0);
    if (!name) return std::unexpected(std::move(name.error()));
    names.push_back(std::move(*name));
  }
  return names;
}

DbResult<bool> has_column(Connection& conn, std::string_view table, std::string_view column) {
  auto st = conn.prepare("PRAGMA table_info(" + std::string(table) + ");");
  if (!st) return std::unexpected(std::move(st.error()));
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return false;
    auto name = st->get<std::string>("name");
    if (!name) return std::unexpected(std::move(name.error()));
    if (*name == column) return true;
  }
}

DbResult<std::int64_t> count_rows(Connection& conn, std::string_view table) {
  // COUNT(*) always yields one row, so the no_rows branch below only guards against a failed step;
  // a missing table fails at prepare.
  auto st = conn.prepare("SELECT COUNT(*) FROM " + std::string(table));
  if (!st) return std::unexpected(std::move(st.error()));
  auto row = st->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::unexpected(DbError::no_rows());
  return st->get<std::int64_t>(0);
}

namespace {

// Body, recording and commit of one migration inside its transaction; rolled back on failure.
DbResult<void> apply_one(Connection& conn, const Migration& m) {
  // The body and its record commit together, so a migration is either both applied and recorded,
  // or neither.
  if (auto r = conn.execute_batch("BEGIN DEFERRED"); !r) return r;
  auto outcome = m.body(conn);
  if (outcome) {
    auto recorded = conn.execute_positional(
        "INSERT OR IGNORE INTO migrations (migration, applied_at) VALUES (?, datetime())", {m.name});
    if (!recorded) outcome = std::unexpected(std::move(recorded.error()));
  }
  if (outcome) outcome = conn.execute_batch("COMMIT");
  // ROLLBACK is sent only while a transaction is still open, since a failed step may already have
  // ended it; the ROLLBACK's own error is dropped so the first error is the one returned.
  if (!outcome && conn.in_transaction()) (void)conn.execute_batch("ROLLBACK");
  return outcome;
}

}  // namespace

DbResult<void> run(Connection& conn) {
  auto& log = util::log::get("storage::migrations");

  std::vector<const Migration*> ordered;
  for (const auto& m : MIGRATIONS) ordered.push_back(&m);
  // Sorting by name makes the name prefix, not the position in MIGRATIONS, decide when an entry
  // runs.
  std::ranges::sort(ordered, {}, &Migration::name);

  if (auto r = conn.execute_batch(
          "CREATE TABLE IF NOT EXISTS migrations ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, migration TEXT "
          "NOT NULL, applied_at TEXT );\n"
          "CREATE UNIQUE INDEX IF NOT EXISTS migrations_migration_uindex ON migrations (migration);");
      !r)
    return r;

  auto applied = applied_migrations(conn);
  if (!applied) return std::unexpected(std::move(applied.error()));
  // A set is used for lookups by name against the recorded names.
  std::set<std::string, std::less<>> done(applied->begin(), applied->end());

  for (const Migration* m : ordered) {
    if (done.contains(m->name)) continue;
    log.debug("Применение миграции: {}", m->name);
    // Table rebuilds drop and rename tables that others refer to; foreign keys stay off for
    // the migration (the pragma has no effect inside a transaction, hence outside it).
    if (auto r = conn.execute_batch("PRAGMA foreign_keys = OFF"); !r) return r;
    auto outcome = apply_one(conn, *m);
    // Foreign keys are turned back on even when the migration failed, before that failure is
    // returned.
    if (auto r = conn.execute_batch("PRAGMA foreign_keys = ON"); !r) return r;
    if (!outcome) {
      log.error("Ошибка при применении миграции '{}': {}", m->name, outcome.error().text());
      return outcome;
    }
  }
  return {};
}

}  // namespace storage::migrations
