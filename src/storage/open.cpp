#include "storage/open.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "storage/backup.hpp"
#include "storage/migrations.hpp"
#include "storage/sql/schema.sql.hpp"
#include "util/log.hpp"

namespace storage {

namespace fs = std::filesystem;

namespace {

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The file holds access codes and tokens: an existing file readable by others is narrowed to its
// owner. A failure here is not fatal (the file may belong to another user who let us in).
void narrow_permissions(const fs::path& path, const struct stat& st) {
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) == 0) return;
  if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0) {
    util::log::get("storage").warn("Не удалось ограничить права доступа к файлу БД {}", path.string());
  }
}

DbResult<bool> migrations_table_exists(Connection& conn) {
  auto st = conn.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?");
  if (!st) return std::unexpected(std::move(st.error()));
  if (auto b = st->bind_positional({"migrations"}); !b) return std::unexpected(std::move(b.error()));
  return st->step();
}

// Whether any migration of the list is not applied yet.
DbResult<bool> migrations_pending(Connection& conn) {
  auto exists = migrations_table_exists(conn);
  if (!exists) return std::unexpected(std::move(exists.error()));
  if (!*exists) return true;
  auto applied = migrations::applied_migrations(conn);
  if (!applied) return std::unexpected(std::move(applied.error()));
  return std::ranges::any_of(migrations::MIGRATIONS, [&](const migrations::Migration& m) {
    return std::ranges::find(*applied, m.name) == applied->end();
  });
}

// Whether the file holds any table. A file created but killed before its schema was committed
// holds none (SQLite rolls a hot journal back on this first read).
DbResult<bool> has_tables(Connection& conn) {
  auto st = conn.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' LIMIT 1");
  if (!st) return std::unexpected(std::move(st.error()));
  return st->step();
}

// The schema script in one transaction: a script that stops midway (an error, a kill) leaves no
// table behind, so the next start takes the file for new again.
DbResult<void> create_schema(Connection& conn) {
  if (auto r = conn.execute_batch("BEGIN IMMEDIATE;"); !r) return r;
  if (auto r = conn.execute_batch(sql::schema); !r) {
    (void)conn.execute_batch("ROLLBACK;");
    return r;
  }
  return conn.execute_batch("COMMIT;");
}

}  // namespace

std::expected<Connection, Error> open(const fs::path& data_dir) {
  auto& log = util::log::get("storage");
  const fs::path path = data_dir / "storage.sqlite";

  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  std::optional<Connection> opened;
  if (!exists) {
    log.trace("База данных не существует. Создаем пустую базу.");
    // Created here rather than by SQLite so that it is owner-only from its first byte.
    if (auto ec = backup::create_private_file(path)) {
      return std::unexpected(Error::DbCreateError{
          DbError::sqlite(SQLITE_CANTOPEN, "unable to create database file: " + ec.message())});
    }
    auto conn = Connection::open(path);
    if (!conn) return std::unexpected(Error::DbCreateError{std::move(conn.error())});
    log.trace("Создание пустой базы завершено.");
    opened = std::move(*conn);
  } else {
    log.trace("База данных существует.");
    narrow_permissions(path, st);
    auto conn = Connection::open(path);
    if (!conn) return std::unexpected(Error::DbCreateError{std::move(conn.error())});
    opened = std::move(*conn);
  }
  Connection& conn = *opened;

  // A file without a single table (created, then the start killed before its schema was in) is
  // as good as missing: it gets the schema, never the migrations.
  bool fresh = !exists;
  if (exists) {
    auto tables = has_tables(conn);
    if (!tables) return std::unexpected(Error::SqlError{std::move(tables.error())});
    if (!*tables) {
      log.warn("Файл БД {} не содержит таблиц: создаем схему заново", path.string());
      fresh = true;
    }
  }
  if (fresh) {
    log.trace("Воссоздаем схему БД.");
    if (auto r = create_schema(conn); !r) return std::unexpected(Error::SqlError{std::move(r.error())});
    log.trace("Схема БД воссоздана.");
  }

  if (auto r = conn.execute_batch("PRAGMA foreign_keys = ON;"); !r)
    return std::unexpected(Error::SqlError{std::move(r.error())});

  auto pending = migrations_pending(conn);
  if (!pending) return std::unexpected(Error::SqlError{std::move(pending.error())});
  if (!*pending) return std::move(conn);

  log.debug("Нужна миграция БД");
  log.debug("Начало миграции БД");
  log.debug("Бэкап БД");
  if (auto copied = backup::make_backup(conn, data_dir, unix_now()); !copied)
    return std::unexpected(std::move(copied.error()));

  log.debug("Выполнение миграции БД");
  if (auto r = migrations::run(conn); !r) return std::unexpected(Error::SqlError{std::move(r.error())});
  log.debug("Миграция БД завершена");
  return std::move(conn);
}

}  // namespace storage
