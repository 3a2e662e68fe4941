#include "storage/backup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <sqlite3.h>

#include "util/log.hpp"

namespace storage::backup {

namespace fs = std::filesystem;

std::error_code create_private_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return {errno, std::generic_category()};
  // The mode given to open() is narrowed by the umask only, never widened; state it anyway.
  (void)::fchmod(fd, S_IRUSR | S_IWUSR);
  ::close(fd);
  return {};
}

namespace {

std::error_code prepare_folder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return {};
  if (!fs::create_directories(folder, ec) && ec) return ec;
  // Only copies of the database live here.
  fs::permissions(folder, fs::perms::owner_all, ec);
  return ec;
}

}  // namespace

std::expected<fs::path, Error> make_backup(Connection& conn, const fs::path& data_dir, std::int64_t unix_time) {
  auto& log = util::log::get("storage");
  const fs::path folder = data_dir / "backup";
  if (auto ec = prepare_folder(folder)) return std::unexpected(Error::BackupFileError{ec});

  const fs::path path = folder / ("backup-" + std::to_string(unix_time) + ".sqlite");
  log.debug("Файл бэкапа БД: {}", path.string());

  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec))) {
    // Removes a file, a link or an empty folder; a folder with content fails.
    if (!fs::remove(path, ec) && ec) return std::unexpected(Error::BackupFileError{ec});
  }
  if (auto created = create_private_file(path)) {
    return std::unexpected(Error::SqlError{DbError::sqlite(SQLITE_CANTOPEN, "unable to create backup file: " + created.message())});
  }

  auto target = Connection::open(path);
  if (!target) return std::unexpected(Error::SqlError{std::move(target.error())});

  sqlite3_backup* copy = sqlite3_backup_init(target->handle(), "main", conn.handle(), "main");
  if (!copy) return std::unexpected(Error::SqlError{target->last_error(SQLITE_ERROR)});

  // The copy keeps its own steps and waits: the source's busy timeout would stretch each step.
  sqlite3_busy_timeout(conn.handle(), 0);
  int rc = SQLITE_OK;
  for (int step = 1;; ++step) {
    rc = sqlite3_backup_step(copy, -1);
    if (rc != SQLITE_DONE && rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
      sqlite3_backup_finish(copy);
      sqlite3_busy_timeout(conn.handle(), static_cast<int>(kBusyTimeout.count()));
      return std::unexpected(Error::SqlError{DbError::sqlite(rc, sqlite3_errstr(rc))});
    }
    if (rc == SQLITE_DONE || step >= max_steps) break;
    std::this_thread::sleep_for(step_wait);
  }
  if (rc == SQLITE_DONE) log.debug("Бэкап выполнен успешно");
  else log.debug("Бэкап не выполнен");
  sqlite3_backup_finish(copy);
  sqlite3_busy_timeout(conn.handle(), static_cast<int>(kBusyTimeout.count()));
  if (rc != SQLITE_DONE) return std::unexpected(Error::BackupError{});
  return path;
}

}  // namespace storage::backup
