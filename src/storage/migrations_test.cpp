// Migrating a file written by a version older than the migration list, the runner's stops and
// retries, and the guards of single migrations.

#include <gtest/gtest.h>

#include <algorithm>

#include "storage/migrations.hpp"
#include "storage/open.hpp"
#include "storage/old_layout_test_support.hpp"
#include "storage/test_support.hpp"

namespace storage {
namespace {

namespace fs = std::filesystem;
using test::old_layout;

// Writes storage.sqlite from the old-layout script with `extra` appended, so a test can alter the
// old file before storage::open migrates it. A failed ASSERT here ends only this helper, not the
// calling test.
void write_old_layout(const fs::path& data_dir, std::string_view extra = {}) {
  auto conn = test::raw_connection(data_dir / "storage.sqlite");
  auto r = conn.execute_batch(std::string(old_layout) + std::string(extra));
  ASSERT_TRUE(r.has_value()) << r.error().text();
}

// The error_code overload turns a missing backup directory into an empty list rather than an
// exception, so the count is 0 before any backup exists.
std::vector<fs::path> backups(const fs::path& data_dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(data_dir / "backup", ec)) out.push_back(e.path());
  return out;
}

// The columns that migrations add, in the order they stand at the end of their tables.
const std::map<std::string, std::vector<std::string>> added_last = {
    {"document", {"amount_nds20", "amount_nds_calc_20", "ffd"}},
    {"ws_document_request", {"attempt", "next_try", "ffd"}},
    {"good_unit", {"active"}},
    {"good_kind", {"active"}},
    {"good_sno", {"active"}},
    {"good_nds", {"active"}},
    {"agent_type", {"active"}},
};

// Opens a fresh directory to get the current structure, then migrates an old file and compares
// table names, columns, indexes, foreign keys, constraint names, AUTOINCREMENT and WITHOUT ROWID.
// The inner block ends the fresh connection before the old file is opened.
TEST(Migrations, OldLayoutReachesTheStructureOfANewFile) {
  test::TempDir fresh, old;
  std::map<std::string, test::TableInfo> expected;
  {
    auto conn = storage::open(fresh.path());
    ASSERT_TRUE(conn.has_value());
    expected = test::read_structure(*conn);
  }
  write_old_layout(old.path());
  auto conn = storage::open(old.path());
  ASSERT_TRUE(conn.has_value()) << conn.error().debug();
  auto migrated = test::read_structure(*conn);

  std::set<std::string> expected_names, migrated_names;
  for (auto& [name, t] : expected) expected_names.insert(name);
  for (auto& [name, t] : migrated) migrated_names.insert(name);
  EXPECT_EQ(migrated_names, expected_names);

  for (auto& [name, want] : expected) {
    SCOPED_TRACE(name);
    auto it = migrated.find(name);
    ASSERT_NE(it, migrated.end());
    auto& got = it->second;
    // Same columns; those that a migration added stand last, in the order they were added.
    auto want_columns = want.columns;
    // ALTER TABLE ADD always appends, while a fresh file may declare the same column anywhere;
    // each added column is therefore moved to the end of the expected list in added_last order, so
    // an expected a, ffd, b becomes a, b, ffd.
    if (auto added = added_last.find(name); added != added_last.end()) {
      for (const auto& column : added->second) {
        // A name not found in the fresh table fails the test, since added_last would then name a
        // column the current structure lacks.
        auto c = std::ranges::find(want_columns, column, &test::ColumnInfo::name);
        ASSERT_NE(c, want_columns.end()) << column;
        auto moved = *c;
        want_columns.erase(c);
        want_columns.push_back(moved);
      }
    }
    EXPECT_EQ(got.columns, want_columns);
    EXPECT_EQ(got.indexes, want.indexes);
    EXPECT_EQ(got.foreign_keys, want.foreign_keys);
    EXPECT_EQ(got.constraint_names, want.constraint_names);
    EXPECT_EQ(got.autoincrement, want.autoincrement);
    EXPECT_EQ(got.without_rowid, want.without_rowid);
  }

  // A single open of an old file leaves exactly one backup and records all migration_count
  // migrations as applied.
  EXPECT_EQ(backups(old.path()).size(), 1u);
  auto applied = migrations::applied_migrations(*conn);
  ASSERT_TRUE(applied.has_value());
  EXPECT_EQ(applied->size(), migrations::migration_count);
}

// Checks the data, not only the shape: rows from the old-layout script must survive the table
// rebuilds and moved columns. Rows come back as '|'-joined strings with NULL spelled out.
TEST(Migrations, OldRowsAreCarriedOver) {
  test::TempDir dir;
  write_old_layout(dir.path());
  auto conn = storage::open(dir.path());
  ASSERT_TRUE(conn.has_value()) << conn.error().debug();

  // Each cash box's drive number became its current fiscal drive; fn_number is gone.
  EXPECT_EQ(test::rows(*conn, "SELECT cashbox_id, number, current FROM fiscal_drive ORDER BY cashbox_id"),
            (std::vector<std::string>{"1|FN-1|1", "2|FN-2|1"}));
  // The expected rows show what rows predating a column receive: uid stays NULL, and websocket
  // through last read 0.
  EXPECT_EQ(test::rows(*conn, "SELECT id, uid, rnm, number, model, inn, code, token, websocket, is_remote, demo, cash, last "
                              "FROM cashbox ORDER BY id"),
            (std::vector<std::string>{"1|NULL|R1|N1|M|7700|c1|t1|0|0|0|0|0", "2|NULL|R2|N2|NULL|NULL|NULL|NULL|0|0|0|0|0"}));
  // Coworkers keep their rows; their cash box moved into the link table.
  EXPECT_EQ(test::rows(*conn, "SELECT id, firstname, code, is_internet_cashier, def, active FROM coworker ORDER BY id"),
            (std::vector<std::string>{"1|Owner|NULL|0|1|1", "2|Cashier|1234|0|0|1", "3|Other|5678|0|0|0"}));
  // Only coworkers 2 and 3 get a link row; coworker 1 gets none.
  EXPECT_EQ(test::rows(*conn, "SELECT cashbox_id, coworker_id FROM cashbox_coworker ORDER BY coworker_id"),
            (std::vector<std::string>{"1|2", "2|3"}));
  EXPECT_EQ(test::rows(*conn, "SELECT coworker_id, section_id FROM coworker_section ORDER BY id"),
            (std::vector<std::string>{"1|1", "2|2"}));
  EXPECT_EQ(test::rows(*conn, "SELECT name, unit_id, nds_id FROM good"), std::vector<std::string>{"Tea|11|2"});
  // The dictionaries: codes renamed and completed, the 20 % rates added, every row active.
  EXPECT_EQ(test::scalar(*conn, "SELECT COUNT(*) FROM document_code"), 18);
  EXPECT_EQ(test::rows(*conn, "SELECT key FROM document_code WHERE id < 0 ORDER BY id DESC"),
            (std::vector<std::string>{"correctionCash", "openShiftFixationCash", "closeShiftFixationCash", "depositCash",
                                      "withdrawalCash", "encashment", "x", "z"}));
  // Ids 7 and 8 are the two added rates, and 8 rows are active afterwards.
  EXPECT_EQ(test::rows(*conn, "SELECT id, key, value, active FROM good_nds WHERE id > 6"),
            (std::vector<std::string>{"7|nds_20|1|1", "8|nds_120|3|1"}));
  EXPECT_EQ(test::scalar(*conn, "SELECT COUNT(*) FROM good_nds WHERE active = 1"), 8);
  EXPECT_EQ(test::scalar(*conn, "SELECT COUNT(*) FROM document_operation_type"), 4);
  EXPECT_EQ(test::scalar(*conn, "SELECT COUNT(*) FROM document_correction_type"), 2);
  // The references of the rebuilt tables still hold, with foreign keys on.
  EXPECT_TRUE(test::rows(*conn, "PRAGMA foreign_key_check").empty());
  EXPECT_EQ(test::scalar(*conn, "PRAGMA foreign_keys"), 1);
  // Coworker 99 does not exist, so this link must be refused with SQLite's own text.
  auto orphan = conn->execute("INSERT INTO cashbox_coworker (cashbox_id, coworker_id) VALUES (1, 99)");
  ASSERT_FALSE(orphan.has_value());
  EXPECT_EQ(orphan.error().text(), "FOREIGN KEY constraint failed");
}

// A second open of an already migrated file runs nothing: no new backup, no line under
// storage::migrations, and a single line under storage, compared literally.
TEST(Migrations, SecondStartFindsNothingPending) {
  test::TempDir dir;
  write_old_layout(dir.path());
  ASSERT_TRUE(storage::open(dir.path()).has_value());
  ASSERT_EQ(backups(dir.path()).size(), 1u);
  test::LogCapture log;
  ASSERT_TRUE(storage::open(dir.path()).has_value());
  EXPECT_EQ(backups(dir.path()).size(), 1u);
  EXPECT_EQ(log.texts("storage"), std::vector<std::string>{"База данных существует."});
  EXPECT_TRUE(log.texts("storage::migrations").empty());
}

// Expects one log line per migration, the first and last naming the earliest and latest migration.
// Under storage the first seven lines are checked in order, the fifth only by its prefix, then the
// closing line.
TEST(Migrations, LogsEveryMigrationItRuns) {
  test::TempDir dir;
  write_old_layout(dir.path());
  test::LogCapture log;
  ASSERT_TRUE(storage::open(dir.path()).has_value());
  auto texts = log.texts("storage::migrations");
  ASSERT_EQ(texts.size(), migrations::migration_count);
  EXPECT_EQ(texts.front(), "Применение миграции: _2018_09_03_111400_create_table_fiscal_drive");
  EXPECT_EQ(texts.back(), "Применение миграции: _2026_12_14_220000_create_index_document_shift_counters");
  auto storage_texts = log.texts("storage");
  ASSERT_GE(storage_texts.size(), 7u);
  EXPECT_EQ(storage_texts[0], "База данных существует.");
  EXPECT_EQ(storage_texts[1], "Нужна миграция БД");
  EXPECT_EQ(storage_texts[2], "Начало миграции БД");
  EXPECT_EQ(storage_texts[3], "Бэкап БД");
  EXPECT_TRUE(storage_texts[4].starts_with("Файл бэкапа БД: ")) << storage_texts[4];
  EXPECT_EQ(storage_texts[5], "Бэкап выполнен успешно");
  EXPECT_EQ(storage_texts[6], "Выполнение миграции БД");
  EXPECT_EQ(storage_texts.back(), "Миграция БД завершена");
}

// The third migration is made to fail partway; its transaction must undo all of its body while the
// first two stay applied, and the next start must resume from it.
TEST(Migrations, StopAtTheFailingMigrationAndRetryItNextTime) {
  test::TempDir dir;
  // A cash box without a registration number (allowed by some old files) cannot enter the
  // rebuilt table of the cash-box migration, which fails in the middle of its body, after it
  // has dropped the index and created its new table.
  {
    std::string layout(old_layout);
    // 17 is the length of "rnm TEXT NOT NULL", so exactly that text loses its NOT NULL; if the
    // text were absent, find would return npos and replace would throw std::out_of_range.
    layout.replace(layout.find("rnm TEXT NOT NULL"), 17, "rnm TEXT");
    auto conn = test::raw_connection(dir.path() / "storage.sqlite");
    // Cash box 3 also carries fn_number FN-3, which the seed migration copies before the failure.
    ASSERT_TRUE(conn.execute_batch(layout + "INSERT INTO cashbox (id, rnm, number, fn_number) VALUES (3, NULL, 'N3', 'FN-3');"));
  }

  test::LogCapture log;
  auto first = storage::open(dir.path());
  ASSERT_FALSE(first.has_value());
  ASSERT_TRUE(first.error().is<Error::SqlError>());
  // The error text names cashbox_temp, the table the rebuild creates, and the log line names the
  // migration that failed.
  EXPECT_EQ(first.error().text(), "NOT NULL constraint failed: cashbox_temp.rnm");
  EXPECT_TRUE(log.contains("error [storage::migrations] Ошибка при применении миграции "
                           "'_2018_09_03_112000_alter_table_cashbox_add_demo_and_remove_fn_number': "
                           "NOT NULL constraint failed: cashbox_temp.rnm"));

  // A raw connection inspects what the failed start left.
  auto conn = test::raw_connection(dir.path() / "storage.sqlite");
  // The two migrations before it are applied and recorded; it and the later ones are not.
  auto applied = migrations::applied_migrations(conn);
  ASSERT_TRUE(applied.has_value());
  EXPECT_EQ(*applied, (std::vector<std::string>{"_2018_09_03_111400_create_table_fiscal_drive",
                                                "_2018_09_03_111600_seed_table_fiscal_drive"}));
  // Three drives: the two old cash boxes plus cash box 3, copied by the seed migration that
  // committed before the failure.
  EXPECT_EQ(test::scalar(conn, "SELECT COUNT(*) FROM fiscal_drive"), 3);
  // Nothing of the failed body stays: the old table, its index and fn_number are back.
  EXPECT_EQ(test::scalar(conn, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'cashbox_temp'"), 0);
  EXPECT_EQ(test::scalar(conn, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'cashbox_number_uindex'"), 1);
  EXPECT_EQ(test::scalar(conn, "SELECT COUNT(*) FROM pragma_table_info('cashbox') WHERE name = 'fn_number'"), 1);
  EXPECT_EQ(test::scalar(conn, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'document_code'"), 0);
  // The failed start still leaves its one backup.
  EXPECT_EQ(backups(dir.path()).size(), 1u);

  // Mended data: the next start backs up again and goes on from the failed migration.
  ASSERT_TRUE(conn.execute_batch("UPDATE cashbox SET rnm = 'R3' WHERE id = 3"));
  test::LogCapture second_log;
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a new second, a new backup name
  auto second = storage::open(dir.path());
  ASSERT_TRUE(second.has_value()) << second.error().debug();
  auto ran = second_log.texts("storage::migrations");
  // The retry runs exactly the remaining migration_count - 2 = 37 migrations, starting with the
  // one that failed, and makes a second backup.
  ASSERT_EQ(ran.size(), migrations::migration_count - 2);
  EXPECT_EQ(ran.front(), "Применение миграции: _2018_09_03_112000_alter_table_cashbox_add_demo_and_remove_fn_number");
  EXPECT_EQ(backups(dir.path()).size(), 2u);
}

// The cash-box migration needs cashbox_number_uindex to exist: when the old file lacks it, open
// fails with SQLite's "no such index" instead of skipping that step.
TEST(Migrations, AFileWithoutTheOldNumberIndexStopsAtTheCashBoxRebuild) {
  test::TempDir dir;
  write_old_layout(dir.path(), "DROP INDEX cashbox_number_uindex;");
  auto r = storage::open(dir.path());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "no such index: cashbox_number_uindex");
}

// A migrations row whose applied_at is NULL counts as pending: each open re-runs that migration,
// logs it, and makes a backup, yet applied_at stays NULL, so the next open runs it again. Its
// guard makes the body a no-op on a current file; the fresh first open made no backup, so two
// opens leave two.
TEST(Migrations, ARowWithoutApplicationTimeRunsAgainAtEveryStart) {
  test::TempDir dir;
  ASSERT_TRUE(storage::open(dir.path()).has_value());
  const std::string name = "_2021_10_08_143000_alter_table_document_add_ffd";
  {
    auto conn = test::raw_connection(dir.path() / "storage.sqlite");
    // Clears only the time and keeps the row.
    ASSERT_TRUE(conn.execute("UPDATE migrations SET applied_at = NULL WHERE migration = :m", {{":m", name}}));
  }
  for (int start = 0; start < 2; ++start) {
    test::LogCapture log;
    auto conn = storage::open(dir.path());
    ASSERT_TRUE(conn.has_value()) << conn.error().debug();
    EXPECT_EQ(log.texts("storage::migrations"), std::vector<std::string>{"Применение миграции: " + name});
    EXPECT_EQ(test::rows(*conn, "SELECT applied_at FROM migrations WHERE migration = '" + name + "'"),
              std::vector<std::string>{"NULL"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  }
  EXPECT_EQ(backups(dir.path()).size(), 2u);
}

// Single migration bodies, run on a current file.
class MigrationBody : public ::testing::Test {
 protected:
  // Each test gets a freshly created, fully migrated file in its own temp directory; conn is
  // filled only after open succeeds.
  void SetUp() override {
    auto c = storage::open(dir.path());
    ASSERT_TRUE(c.has_value());
    conn.emplace(std::move(*c));
  }
  // Matches by the end of the name, so tests omit the time prefix; with two matches, find_if
  // returns the earlier in application order.
  const migrations::Migration& named(std::string_view suffix) {
    auto it = std::ranges::find_if(migrations::MIGRATIONS, [&](auto& m) { return m.name.ends_with(suffix); });
    EXPECT_NE(it, migrations::MIGRATIONS.end()) << suffix;
    return *it;
  }
  test::TempDir dir;
  std::optional<Connection> conn;
};

// The cases show the rule: only status-3 requests whose response is the full exhausted-drive text
// and whose attempt is 0 to 3 get attempt 10. Attempt 4, attempt NULL, another status or a shorter
// text stay unchanged.
TEST_F(MigrationBody, RetiresRequestsThatFailedOnAnExhaustedDrive) {
  // The requests use cashbox_id 1, so that cash box is inserted first.
  ASSERT_TRUE(conn->execute_batch("INSERT INTO cashbox (id, number) VALUES (1, 'N')"));
  const std::string exhausted =
      R"json({"status":"error","code":1020,"reason":"Ошибка ФН","details":"Исчерпан ресурс хранения (20)"})json";
  struct Row {
    int status;
    std::optional<int> attempt;
    std::string response;
    std::string after;  // attempt afterwards
  };
  const Row cases[] = {
      {3, 0, exhausted, "10"},
      {3, 3, exhausted, "10"},
      {3, 4, exhausted, "4"},          // attempts already used up
      {2, 0, exhausted, "0"},          // another status
      {3, std::nullopt, exhausted, "NULL"},
      {3, 0, R"json({"status": "error", "code": 1020})json", "0"},  // another text
  };
  // Ids 1 to 6 follow the order of cases, which the final ORDER BY id relies on; request_id is the
  // id as text, giving each row its own value.
  int id = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(conn->execute("INSERT INTO ws_document_request (id, cashbox_id, request_id, status, document, created, "
                              "updated, attempt, kkt_response) VALUES (:id, 1, :rid, :status, 'd', 0, 0, :attempt, :resp)",
                              {{":id", ++id}, {":rid", std::to_string(id)}, {":status", c.status}, {":attempt", c.attempt},
                               {":resp", c.response}}));
  }
  // Calling the body directly bypasses the runner, so no transaction is opened and no migrations
  // row is written.
  ASSERT_TRUE(named("update_ws_document_request_with_error_1020").body(*conn));
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.push_back(c.after);
  EXPECT_EQ(test::rows(*conn, "SELECT ifnull(attempt, 'NULL') FROM ws_document_request ORDER BY id"), expected);
}

// Runs bodies whose guards must recognise a current file: each must succeed and change neither
// document_code's rows nor any table's columns.
TEST_F(MigrationBody, GuardsLeaveACurrentFileAlone) {
  auto before = test::read_structure(*conn);
  auto codes = test::rows(*conn, "SELECT * FROM document_code ORDER BY id");
  for (auto suffix : {"seed_table_fiscal_drive", "alter_table_cashbox_add_demo_and_remove_fn_number",
                      "seed_table_document_code", "seed_table_document_code_add_new_not_fiscal_document_codes",
                      "alter_table_cashbox_add_cash", "alter_table_cashbox_add_websocket",
                      "alter_table_ws_document_request_add_attempt", "alter_table_document_add_ffd",
                      "alter_table_ws_document_request_add_ffd", "create_table_document", "create_table_fiscal_drive"}) {
    auto r = named(suffix).body(*conn);
    EXPECT_TRUE(r.has_value()) << suffix << ": " << (r ? "" : r.error().text());
  }
  EXPECT_EQ(test::rows(*conn, "SELECT * FROM document_code ORDER BY id"), codes);
  auto after = test::read_structure(*conn);
  // after[name] inserts an empty entry for a vanished table, so a missing table fails the
  // comparison rather than throwing.
  for (auto& [name, t] : before) EXPECT_EQ(after[name].columns, t.columns) << name;
}

// The seed copies fn_number only when fiscal_drive is empty and cashbox still has that column: the
// first run leaves 'other' alone, and after the table is emptied the second copies FN-1 as
// current.
TEST_F(MigrationBody, FiscalDriveSeedNeedsAnEmptyTableAndTheOldColumn) {
  // With the old column but a drive already present: nothing copied.
  ASSERT_TRUE(conn->execute_batch("ALTER TABLE cashbox ADD fn_number TEXT;"
                                  "INSERT INTO cashbox (id, number, fn_number) VALUES (1, 'N1', 'FN-1');"
                                  "INSERT INTO fiscal_drive (cashbox_id, number) VALUES (1, 'other');"));
  ASSERT_TRUE(named("seed_table_fiscal_drive").body(*conn));
  EXPECT_EQ(test::rows(*conn, "SELECT number FROM fiscal_drive"), std::vector<std::string>{"other"});
  ASSERT_TRUE(conn->execute_batch("DELETE FROM fiscal_drive"));
  ASSERT_TRUE(named("seed_table_fiscal_drive").body(*conn));
  EXPECT_EQ(test::rows(*conn, "SELECT cashbox_id, number, current FROM fiscal_drive"), std::vector<std::string>{"1|FN-1|1"});
}

// has_column matches case-sensitively ("last" vs "Last") and gives false for a missing table,
// while count_rows fails there with SQLite's error; a fresh file holds 5 roles.
TEST_F(MigrationBody, HelpersReadColumnsAndCounts) {
  EXPECT_EQ(migrations::has_column(*conn, "cashbox", "last"), true);
  EXPECT_EQ(migrations::has_column(*conn, "cashbox", "Last"), false);
  EXPECT_EQ(migrations::has_column(*conn, "no_such_table", "id"), false);
  EXPECT_EQ(migrations::count_rows(*conn, "role"), 5);
  auto missing = migrations::count_rows(*conn, "no_such_table");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "no such table: no_such_table");
}

}  // namespace
}  // namespace storage
