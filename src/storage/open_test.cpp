// Opening storage.sqlite: file permissions, the backup before migrating, and open failures.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "storage/backup.hpp"
#include "storage/migrations.hpp"
#include "storage/open.hpp"
#include "storage/test_support.hpp"

namespace storage {
namespace {

namespace fs = std::filesystem;

// Masks st_mode with 07777 so only the permission, setuid, setgid and sticky bits are compared,
// not the file type bits. If stat fails, the EXPECT records a failure but the function still
// returns the mode of the zeroed struct, which is 0.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Sets a permissive umask for the scope, as a service started by a careless unit might have.
struct Umask {
  // ::umask returns the previous mask, which is kept in `old` and restored by the destructor so
  // later tests run with the process's own mask. With Umask(0), a file created with mode 0666
  // would stay readable and writable by everyone.
  explicit Umask(mode_t m) : old(::umask(m)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

std::int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A current file whose migration list is incomplete, so that opening it backs it up.
void make_behind(const fs::path& data_dir) {
  // The first open creates the current schema with every migration recorded. Deleting one row from
  // `migrations` then makes migrations_pending report that name as missing, so the next open backs
  // up and migrates. An ASSERT failing here returns only from this helper, not from the calling
  // test.
  ASSERT_TRUE(storage::open(data_dir).has_value());
  auto conn = test::raw_connection(data_dir / "storage.sqlite");
  ASSERT_TRUE(conn.execute("DELETE FROM migrations WHERE migration = '_2021_10_08_143000_alter_table_document_add_ffd'"));
}

TEST(OpenPermissions, NewDatabaseIsOwnerOnly) {
  // With umask 0, a file SQLite created with its default mode would be open to group and others,
  // so 0600 here shows the mode was set when the file was created.
  Umask open_umask(0);
  test::TempDir dir;
  auto conn = storage::open(dir.path());
  ASSERT_TRUE(conn.has_value()) << conn.error().debug();
  EXPECT_EQ(mode_of(dir.path() / "storage.sqlite"), 0600);
  // The journal SQLite writes beside it takes the same mode.
  ASSERT_TRUE(conn->execute_batch("BEGIN; INSERT INTO setting (key, value) VALUES ('k', 'v');"));
  ASSERT_TRUE(fs::exists(dir.path() / "storage.sqlite-journal"));
  EXPECT_EQ(mode_of(dir.path() / "storage.sqlite-journal"), 0600);
  ASSERT_TRUE(conn->execute_batch("COMMIT;"));
}

TEST(OpenPermissions, BackupIsOwnerOnly) {
  Umask open_umask(0);
  test::TempDir dir;
  make_behind(dir.path());
  // This second open finds the deleted migration missing and calls make_backup before migrating,
  // so exactly one file is expected in backup.
  ASSERT_TRUE(storage::open(dir.path()).has_value());
  std::vector<fs::path> files;
  for (auto& e : fs::directory_iterator(dir.path() / "backup")) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(mode_of(files[0]), 0600);
  EXPECT_EQ(mode_of(dir.path() / "backup"), 0700);
}

TEST(OpenPermissions, ExistingReadableFileIsNarrowed) {
  test::TempDir dir;
  ASSERT_TRUE(storage::open(dir.path()).has_value());
  // 0644 sets group and others read bits, so narrow_permissions finds (st_mode & (S_IRWXG |
  // S_IRWXO)) non-zero and chmods the file to 0600.
  fs::permissions(dir.path() / "storage.sqlite", fs::perms(0644));
  ASSERT_TRUE(storage::open(dir.path()).has_value());
  EXPECT_EQ(mode_of(dir.path() / "storage.sqlite"), 0600);
}

TEST(OpenBackup, CopiesTheFileAsItWasBeforeMigrating) {
  test::TempDir dir;
  make_behind(dir.path());
  {
    auto conn = test::raw_connection(dir.path() / "storage.sqlite");
    // The row is inserted after make_behind and before open, so the backup must hold it. The
    // enclosing braces close this connection before open runs.
    ASSERT_TRUE(conn.execute_batch("INSERT INTO cashbox (number) VALUES ('before')"));
  }
  const auto started = now();
  ASSERT_TRUE(storage::open(dir.path()).has_value());
  std::vector<fs::path> files;
  for (auto& e : fs::directory_iterator(dir.path() / "backup")) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  const auto name = files[0].filename().string();
  ASSERT_TRUE(name.starts_with("backup-") && name.ends_with(".sqlite")) << name;
  // 7 is the length of "backup-", and 14 is that plus the 7 of ".sqlite". For "backup-100.sqlite"
  // (17 chars), substr(7, 3) gives "100".
  const auto stamp = std::stoll(name.substr(7, name.size() - 14));
  // open takes unix_now when it backs up, so the stamp must fall between the seconds read before
  // and after the call.
  EXPECT_GE(stamp, started);
  EXPECT_LE(stamp, now());

  auto copy = test::raw_connection(files[0]);
  EXPECT_EQ(test::rows(copy, "SELECT number FROM cashbox"), std::vector<std::string>{"before"});
  // One less than the full list because make_behind removed a row and the copy is made before
  // migrations::run records it again.
  EXPECT_EQ(test::scalar(copy, "SELECT COUNT(*) FROM migrations"),
            static_cast<std::int64_t>(migrations::migration_count) - 1);  // as it was before the run
}

TEST(OpenBackup, ReplacesAFileOrAnEmptyFolderAtItsPath) {
  test::TempDir dir;
  ASSERT_TRUE(storage::open(dir.path()).has_value());
  auto conn = test::raw_connection(dir.path() / "storage.sqlite");
  fs::create_directories(dir.path() / "backup");

  // A regular file already at the timestamped path is replaced. The copy's 5 role rows are the
  // ones seeded by the schema script.
  std::ofstream(dir.path() / "backup" / "backup-100.sqlite") << "stale";
  auto over_file = backup::make_backup(conn, dir.path(), 100);
  ASSERT_TRUE(over_file.has_value()) << over_file.error().debug();
  auto copy = test::raw_connection(*over_file);
  EXPECT_EQ(test::scalar(copy, "SELECT COUNT(*) FROM role"), 5);

  // An empty directory at the path is also replaced, by a regular file.
  fs::create_directory(dir.path() / "backup" / "backup-200.sqlite");
  auto over_folder = backup::make_backup(conn, dir.path(), 200);
  ASSERT_TRUE(over_folder.has_value()) << over_folder.error().debug();
  EXPECT_TRUE(fs::is_regular_file(*over_folder));

  // A directory with content cannot be replaced, so make_backup fails with BackupFileError and its
  // prefixed text.
  fs::create_directories(dir.path() / "backup" / "backup-300.sqlite" / "inside");
  auto over_full = backup::make_backup(conn, dir.path(), 300);
  ASSERT_FALSE(over_full.has_value());
  ASSERT_TRUE(over_full.error().is<Error::BackupFileError>());
  EXPECT_TRUE(over_full.error().text().starts_with("Ошибка при создании файла бэкапа: ")) << over_full.error().text();
}

TEST(OpenBackup, AFolderWithContentAtTheBackupPathStopsTheOpening) {
  test::TempDir dir;
  make_behind(dir.path());
  // The ten names cover ten consecutive seconds starting now, so whichever second open reads for
  // its stamp, provided it runs within them, meets a non-empty folder.
  const auto t = now();
  for (auto s = t; s < t + 10; ++s)
    fs::create_directories(dir.path() / "backup" / ("backup-" + std::to_string(s) + ".sqlite") / "x");
  auto r = storage::open(dir.path());
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<Error::BackupFileError>()) << r.error().debug();
  // Nothing migrated.
  auto conn = test::raw_connection(dir.path() / "storage.sqlite");
  // The count is still one short: the backup failure returns before migrations::run.
  EXPECT_EQ(test::scalar(conn, "SELECT COUNT(*) FROM migrations"),
            static_cast<std::int64_t>(migrations::migration_count) - 1);
}

TEST(OpenBackup, ABackupThatKeepsMeetingALockGivesUpAfterFiveSteps) {
  test::TempDir dir;
  make_behind(dir.path());
  // Another connection holds the file exclusively once it has been opened: each backup step
  // meets a busy source.
  auto conn = test::raw_connection(dir.path() / "storage.sqlite");
  auto other = test::raw_connection(dir.path() / "storage.sqlite");
  // The exclusive transaction holds the lock until the ROLLBACK below, so each backup step from
  // `conn` finds the source busy.
  ASSERT_TRUE(other.execute_batch("BEGIN EXCLUSIVE"));
  test::LogCapture log;
  const auto started = std::chrono::steady_clock::now();
  auto r = backup::make_backup(conn, dir.path(), 400);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<Error::BackupError>());
  EXPECT_EQ(r.error().text(), "Бэкап не выполнен");
  // Four waits of 500 ms between five steps.
  EXPECT_GE(took, std::chrono::milliseconds(2000));
  // The upper bound leaves 500 ms for the steps themselves; a sixth wait would push the call past
  // it.
  EXPECT_LT(took, std::chrono::milliseconds(2500));
  EXPECT_TRUE(log.contains("debug [storage] Бэкап не выполнен"));
  // Releases the lock before both connections are destroyed.
  ASSERT_TRUE(other.execute_batch("ROLLBACK"));
}

TEST(OpenFailure, AFolderThatCannotHoldTheFile) {
  test::TempDir dir;
  // data_dir/missing does not exist, so stat fails, create_private_file cannot create the file,
  // and open returns DbCreateError.
  auto r = storage::open(dir.path() / "missing");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<Error::DbCreateError>()) << r.error().debug();
  EXPECT_TRUE(r.error().text().starts_with("Ошибка при создании БД: ")) << r.error().text();
}

TEST(OpenFailure, AFileThatIsNotADatabase) {
  test::TempDir dir;
  // stat succeeds, so open takes the existing-file branch. The failure is expected as SqlError,
  // not DbCreateError, because it comes from the first read in has_tables rather than from
  // Connection::open.
  std::ofstream(dir.path() / "storage.sqlite") << std::string(4096, 'x');
  auto r = storage::open(dir.path());
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<Error::SqlError>()) << r.error().debug();
  EXPECT_EQ(r.error().text(), "file is not a database");
}

// A first start killed between creating the file and the end of its schema leaves a file with no
// table: the next start takes it for new.
TEST(OpenKilledFirstStart, AnEmptyFileOpensAsNew) {
  test::TempDir dir;
  const auto file = dir.path() / "storage.sqlite";
  // create_private_file returns an error_code that is false on success. The zero-byte file gives
  // has_tables no table, so open treats it as fresh.
  ASSERT_FALSE(backup::create_private_file(file));
  ASSERT_EQ(fs::file_size(file), 0u);
  auto conn = storage::open(dir.path());
  ASSERT_TRUE(conn.has_value()) << conn.error().debug();
  EXPECT_EQ(test::scalar(*conn, "SELECT COUNT(*) FROM coworker WHERE def = 1"), 1) << "the seed rows are in";
  // A fresh file ends with every migration recorded, so migrations_pending is false and the backup
  // branch is never reached.
  EXPECT_EQ(test::scalar(*conn, "SELECT COUNT(*) FROM migrations"), std::ssize(migrations::MIGRATIONS));
  EXPECT_FALSE(fs::exists(dir.path() / "backup")) << "a new file is not migrated, so not backed up";
  EXPECT_TRUE(storage::open(dir.path()).has_value()) << "and it opens again as it is";
}

TEST(OpenKilledFirstStart, AScriptThatFailsLateLeavesNoTableAndTheNextOpenSucceeds) {
  test::TempDir dir;
  const auto file = dir.path() / "storage.sqlite";
  {
    // An object holding the name of an index the script creates after all its tables: the
    // script fails there.
    auto conn = test::raw_connection(file);
    // has_tables counts only type = 'table', so this view still leaves the file treated as fresh,
    // and the schema script runs into the name.
    ASSERT_TRUE(conn.execute_batch("CREATE VIEW migrations_migration_uindex AS SELECT 1;"));
  }
  auto failed = storage::open(dir.path());
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().is<Error::SqlError>()) << failed.error().debug();
  {
    auto conn = test::raw_connection(file);
    EXPECT_EQ(test::scalar(conn, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 0)
        << "everything the script made is rolled back";
    // With the view gone the script can complete on the next open.
    ASSERT_TRUE(conn.execute_batch("DROP VIEW migrations_migration_uindex;"));
  }
  auto conn = storage::open(dir.path());
  ASSERT_TRUE(conn.has_value()) << conn.error().debug();
  EXPECT_EQ(test::scalar(*conn, "SELECT COUNT(*) FROM role"), 5);
}

// A kill inside the schema's transaction leaves a hot journal; the next open rolls it back and
// finds no table.
TEST(OpenKilledFirstStart, AnUnfinishedSchemaTransactionLeftByAKill) {
  test::TempDir dir;
  const auto file = dir.path() / "storage.sqlite";
  {
    auto conn = test::raw_connection(file);
    ASSERT_TRUE(conn.execute_batch("PRAGMA user_version = 1;"));  // a first page, so the journal matters
  }
  // The child's one-page cache forces SQLite to spill uncommitted pages into the database file
  // mid-transaction, so the journal left behind is hot. _exit skips destructors, so nothing rolls
  // back or closes.
  const auto child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto conn = test::raw_connection(file);
    (void)conn.execute_batch("PRAGMA cache_size = 1; BEGIN; CREATE TABLE cashbox (id INTEGER); "
                             "CREATE TABLE role (id INTEGER); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                             "WHERE i < 20000) INSERT INTO role SELECT i FROM n;");
    ::_exit(0);  // no rollback, no close: as if killed
  }
  int status = 0;
  // Only reaps the child; its exit status is not checked.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(fs::exists(dir.path() / "storage.sqlite-journal")) << "the killed transaction's journal stays";
  auto conn = storage::open(dir.path());
  ASSERT_TRUE(conn.has_value()) << conn.error().debug();
  // Five rows are the schema seed, not the child's 20000, which shows the hot journal was rolled
  // back and the schema created afresh.
  EXPECT_EQ(test::scalar(*conn, "SELECT COUNT(*) FROM role"), 5);
  EXPECT_EQ(test::scalar(*conn, "SELECT COUNT(*) FROM migrations"), std::ssize(migrations::MIGRATIONS));
}

TEST(OpenLog, NewFileTraceTexts) {
  test::TempDir dir;
  test::LogCapture log;
  ASSERT_TRUE(storage::open(dir.path()).has_value());
  // A new file has no pending migration, so none of open's debug lines for backing up and
  // migrating appear; only these four traces do.
  EXPECT_EQ(log.texts("storage"),
            (std::vector<std::string>{"База данных не существует. Создаем пустую базу.", "Создание пустой базы завершено.",
                                      "Воссоздаем схему БД.", "Схема БД воссоздана."}));
}

TEST(ErrorText, DisplayAndDebugForms) {
  // is_no_rows is true only for this wrapped no_rows error, as the BackupError check below shows.
  Error sql = Error::SqlError{DbError::no_rows()};
  EXPECT_EQ(sql.text(), "Query returned no rows");
  EXPECT_EQ(sql.debug(), "SqlError(QueryReturnedNoRows)");
  EXPECT_TRUE(sql.is_no_rows());
  Error backup = Error::BackupError{};
  EXPECT_EQ(backup.text(), "Бэкап не выполнен");
  EXPECT_EQ(backup.debug(), "BackupError");
  EXPECT_FALSE(backup.is_no_rows());
  // DbCreateError's text is its fixed prefix followed by the SQLite message; the code 14 does not
  // appear in it.
  Error create = Error::DbCreateError{DbError::sqlite(14, "unable to open database file")};
  EXPECT_EQ(create.text(), "Ошибка при создании БД: unable to open database file");
  // The part after the prefix is the system's message for the error code.
  Error file = Error::BackupFileError{std::make_error_code(std::errc::directory_not_empty)};
  EXPECT_EQ(file.text(), "Ошибка при создании файла бэкапа: Directory not empty");
}

}  // namespace
}  // namespace storage
