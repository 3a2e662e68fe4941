// The coworker transaction against a real storage.sqlite, read back table by table: updates,
// deactivations and new coworkers, the owner rules, the sections, the progress steps, and the
// rollback of a failed run.

#include "backend/sync/coworker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/open.hpp"
#include "storage/test_support.hpp"
#include "util/log_capture.hpp"

namespace backend::sync::coworker::store_tests {
namespace {

using backoffice::SyncCoworker;
using Rows = std::vector<std::string>;

// Builds a received coworker with only id, access code, sections and type set; every optional
// field stays empty.
SyncCoworker received(std::int64_t id, std::string code, std::vector<std::string> sections = {},
                      std::string type = "cashier") {
  SyncCoworker c;
  c.id = id;
  c.access_code = std::move(code);
  c.sections = std::move(sections);
  c.typ = std::move(type);
  return c;
}

// Role ids of the seeded roles; section ids of the seeded sections used below.
constexpr int kOwner = 1;
constexpr int kCashier = 3;

// Each test gets a fresh database in a temporary directory with cash boxes 1 and 2, and calls
// save_coworkers directly for cash box 1 on the test's thread.
class SaveCoworkers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The opened database already holds the roles, the sections and one default coworker, which
    // the first test counts.
    auto opened = storage::open(dir_.path());
    ASSERT_TRUE(opened) << opened.error().text();
    conn_.emplace(std::move(*opened));
    exec("INSERT INTO cashbox (id, number) VALUES (1, 'N1'), (2, 'N2');");
    // No lock is needed: save_coworkers runs synchronously on the test's thread.
    progress_->set_recorder([this](std::optional<float> value) { recorded_.push_back(value); });
  }

  void exec(const std::string& sql) {
    auto r = conn_->execute_batch(sql);
    ASSERT_TRUE(r) << r.error().text();
  }
  Rows rows(const std::string& sql) { return storage::test::rows(*conn_, sql); }
  std::int64_t scalar(const std::string& sql) { return storage::test::scalar(*conn_, sql); }

  // A coworker of cash box `cashbox` with the given sections.
  void add(int id, const std::string& backoffice_id, int role, int active, const std::vector<int>& sections,
           int cashbox = 1) {
    // backoffice_id is pasted in as SQL text so a test can pass NULL; first names start as "old
    // <id>" and codes as "c<id>", so a row left untouched is easy to spot.
    exec("INSERT INTO coworker (id, backoffice_id, role_id, firstname, code, active) VALUES (" + std::to_string(id) +
         ", " + backoffice_id + ", " + std::to_string(role) + ", 'old " + std::to_string(id) + "', 'c" +
         std::to_string(id) + "', " + std::to_string(active) + ");" + "INSERT INTO cashbox_coworker VALUES (" +
         std::to_string(cashbox) + ", " + std::to_string(id) + ");");
    for (int section : sections) {
      exec("INSERT INTO coworker_section (coworker_id, section_id) VALUES (" + std::to_string(id) + ", " +
           std::to_string(section) + ");");
    }
  }

  // Always saves for cash box 1, with the fixture's progress.
  storage::DbResult<void> save(std::vector<SyncCoworker> list) {
    return save_coworkers(*conn_, 1, std::move(list), progress_);
  }

  // The coworker's row: backoffice_id, role_id, names, login, phone, inn, code, flags.
  Rows coworker(const std::string& where) {
    return rows("SELECT backoffice_id, role_id, firstname, lastname, middlename, login, phone, inn, code, "
                "is_internet_cashier, def, active FROM coworker WHERE " +
                where);
  }
  Rows sections(const std::string& coworker_where) {
    return rows("SELECT section_id FROM coworker_section WHERE coworker_id IN (SELECT id FROM coworker WHERE " +
                coworker_where + ") ORDER BY section_id");
  }
  // A full snapshot of the three tables, ordered by their first two columns, for the rollback
  // test.
  Rows everything() {
    Rows out;
    for (const char* table : {"coworker", "coworker_section", "cashbox_coworker"}) {
      for (auto& row : rows(std::string("SELECT * FROM ") + table + " ORDER BY 1, 2")) out.push_back(std::move(row));
    }
    return out;
  }

  storage::test::TempDir dir_;
  std::optional<storage::Connection> conn_;
  std::shared_ptr<SyncProgress> progress_ = std::make_shared<SyncProgress>();
  std::vector<std::optional<float>> recorded_;
};

TEST_F(SaveCoworkers, UpdatesDeactivatesAndCreates) {
  // Cash box 1 gets coworker 10 (listed, updated), 11 (its id 101 not listed), 12 (owner without
  // back-office id), 13 (cashier without one) and 14 (inactive but listed).
  add(10, "100", kCashier, 1, {1, 9});
  add(11, "101", kCashier, 1, {1});
  add(12, "NULL", kOwner, 1, {1, 2});
  add(13, "NULL", kCashier, 1, {});
  add(14, "104", kCashier, 0, {2});
  add(20, "100", kCashier, 1, {1}, 2);  // cash box 2's, with the same back-office id
  const auto owner_before = coworker("id = 12");
  const auto other_before = coworker("id = 20");

  // Holds one unknown section name and "check" twice.
  auto updated = received(100, "1111", {"shift", "check", "no_such_section", "check"});
  updated.login = "ivanov";
  updated.fname = "Иван";
  updated.lname = "Иванов";
  updated.mname = "Иванович";
  updated.phone = "+7 (900) 000-00-01";
  updated.inn = "500100732259";
  updated.is_internet_cashier = true;
  // Back-office id 200 comes twice; early precedes late in the list passed below.
  auto early = received(200, "early");
  early.fname = "early";
  auto late = received(200, "2222", {"goods", "goods", "nope"});
  late.fname = "late";
  late.phone = "телефон";
  late.is_internet_cashier = false;

  util::log::LogCapture log;
  ASSERT_TRUE(save({early, updated, received(104, "4444"), late}));

  // Every received field replaces the old one, the phone is filtered to +79000000001, the internet
  // flag becomes 1, and the role stays a cashier.
  EXPECT_EQ(coworker("id = 10"),
            Rows{"100|3|Иван|Иванов|Иванович|ivanov|+79000000001|500100732259|1111|1|0|1"});
  // Old sections 1 and 9 are replaced by 9 and 12; the unknown name is dropped and the repeated
  // "check" is stored once.
  EXPECT_EQ(sections("id = 10"), (Rows{"9", "12"}));
  // A back-office id that is no longer listed only clears active; names, code and sections are
  // kept and nothing is logged.
  EXPECT_EQ(coworker("id = 11"), Rows{"101|3|old 11|NULL|NULL|NULL|NULL|NULL|c11|0|0|0"});
  EXPECT_EQ(sections("id = 11"), Rows{"1"});
  EXPECT_EQ(coworker("id = 12"), owner_before);
  EXPECT_EQ(sections("id = 12"), (Rows{"1", "2"}));
  // A cashier without a back-office id is deactivated and logged by its local id.
  EXPECT_EQ(coworker("id = 13"), Rows{"NULL|3|old 13|NULL|NULL|NULL|NULL|NULL|c13|0|0|0"});
  // An inactive listed coworker is reactivated; fields the entry lacks are cleared to NULL and its
  // sections are emptied.
  EXPECT_EQ(coworker("id = 14"), Rows{"104|3|NULL|NULL|NULL|NULL|NULL|NULL|4444|0|0|1"});
  EXPECT_EQ(sections("id = 14"), Rows{});
  // One row for id 200 with late's fields; "телефон" filters to an empty text, stored empty rather
  // than NULL.
  EXPECT_EQ(coworker("backoffice_id = 200"), Rows{"200|3|late|NULL|NULL|NULL||NULL|2222|0|0|1"});
  EXPECT_EQ(sections("backoffice_id = 200"), (Rows{"16", "16"}));
  EXPECT_EQ(rows("SELECT cashbox_id FROM cashbox_coworker WHERE coworker_id = (SELECT id FROM coworker WHERE "
                 "backoffice_id = 200)"),
            Rows{"1"});
  // Matching is per cash box: coworker 20 shares back-office id 100 but belongs to cash box 2 and
  // stays as it was.
  EXPECT_EQ(coworker("id = 20"), other_before);
  EXPECT_EQ(scalar("SELECT count(*) FROM coworker"), 8);  // the seeded default, the six, the new one

  const auto lines = log.lines("trace [backend::sync::coworker]");
  auto has = [&](const std::string& text) {
    return std::count(lines.begin(), lines.end(), "trace [backend::sync::coworker] sync_coworkers: " + text);
  };
  EXPECT_EQ(has("Обновляем существующих сотрудников"), 1);
  EXPECT_EQ(has("Деактивируем сотрудника 13"), 1);
  EXPECT_EQ(has("В backoffice не найден владелец кабинета"), 1);
  EXPECT_EQ(has("Создаём новых сотрудников"), 1);
  EXPECT_EQ(lines.size(), 4u) << "no record for the coworker with a back-office id that is no longer listed";
  EXPECT_EQ(log.text().find("1111"), std::string::npos);
  EXPECT_EQ(log.text().find("2222"), std::string::npos);

  // Five existing coworkers: steps of 9 up to 55; one new one: a step of 45.
  EXPECT_EQ(recorded_, (std::vector<std::optional<float>>{6, 8, 10, 19, 28, 37, 46, 55, 55, 100}));
}

TEST_F(SaveCoworkers, TheOwnerWithoutBackofficeIdFollowsTheFirstReceivedOwner) {
  add(12, "NULL", kOwner, 1, {1, 2});
  auto first_owner = received(301, "9999", {"goods"}, "owner");
  first_owner.fname = "Владелец";
  // A cashier 300, then the first owner 301, then a second owner 302.
  const std::vector<SyncCoworker> list = {received(300, "3000"), first_owner, received(302, "3020", {}, "owner")};

  ASSERT_TRUE(save(list));
  // Owner 12 takes 301's name and code while keeping role 1, its NULL back-office id and its
  // sections.
  EXPECT_EQ(coworker("id = 12"), Rows{"NULL|1|Владелец|NULL|NULL|NULL|NULL|NULL|9999|0|0|1"});
  EXPECT_EQ(sections("id = 12"), (Rows{"1", "2"}));
  // The owner's entry stayed in the list: it is created too, as a cashier.
  EXPECT_EQ(coworker("backoffice_id IS NOT NULL ORDER BY backoffice_id"),
            (Rows{"300|3|NULL|NULL|NULL|NULL|NULL|NULL|3000|0|0|1", "301|3|Владелец|NULL|NULL|NULL|NULL|NULL|9999|0|0|1",
                  "302|3|NULL|NULL|NULL|NULL|NULL|NULL|3020|0|0|1"}));
  EXPECT_EQ(sections("backoffice_id = 301"), Rows{"16"});

  // The next run matches the created row by its back-office id: nothing more is created.
  recorded_.clear();
  ASSERT_TRUE(save(list));
  // Coworkers 12, 300, 301 and 302, the same four as after the first run.
  EXPECT_EQ(scalar("SELECT count(*) FROM cashbox_coworker WHERE cashbox_id = 1"), 4);
  EXPECT_EQ(sections("backoffice_id = 301"), Rows{"16"});
  // Four existing: steps of 11.25 up to 55; none left to create.
  EXPECT_EQ(recorded_, (std::vector<std::optional<float>>{6, 8, 10, 21.25f, 32.5f, 43.75f, 55, 55}));
}

TEST_F(SaveCoworkers, AnOwnerWithABackofficeIdKeepsItsSections) {
  add(15, "105", kOwner, 1, {1, 2});
  ASSERT_TRUE(save({received(105, "5555", {"goods"}, "owner")}));
  // The code is updated, the role stays owner, and the first name that was not received is
  // cleared.
  EXPECT_EQ(coworker("id = 15"), Rows{"105|1|NULL|NULL|NULL|NULL|NULL|NULL|5555|0|0|1"});
  // An owner with a back-office id keeps its old sections instead of taking "goods".
  EXPECT_EQ(sections("id = 15"), (Rows{"1", "2"}));
}

TEST_F(SaveCoworkers, AnEmptyListDeactivatesAllButTheOwnersWithoutBackofficeId) {
  add(10, "100", kCashier, 1, {1});
  add(11, "NULL", kOwner, 1, {1});
  add(12, "110", kOwner, 1, {});
  add(13, "NULL", kCashier, 1, {});
  add(14, "NULL", kOwner, 0, {});
  util::log::LogCapture log;
  ASSERT_TRUE(save({}));
  // Only owner 11, which has no back-office id, stays active; owner 12 is deactivated because it
  // has one; inactive owner 14 is not reactivated.
  EXPECT_EQ(rows("SELECT id, active FROM coworker WHERE id >= 10 ORDER BY id"),
            (Rows{"10|0", "11|1", "12|0", "13|0", "14|0"}));
  // Deactivation leaves the coworker's sections in place.
  EXPECT_EQ(sections("id = 10"), Rows{"1"});
  const auto lines = log.lines("trace [backend::sync::coworker]");
  // Logged once per owner without a back-office id: coworkers 11 and 14.
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "trace [backend::sync::coworker] sync_coworkers: В backoffice не найден владелец кабинета"),
            2);
  // Five existing coworkers step by 9 up to 55; with nothing to create, no further value follows.
  EXPECT_EQ(recorded_, (std::vector<std::optional<float>>{6, 8, 10, 19, 28, 37, 46, 55, 55}));
}

TEST_F(SaveCoworkers, NoExistingCoworkersStepByFortyFive) {
  // No existing step: the value goes from 10 straight to 55, then 45 / 3 = 15 per created
  // coworker.
  ASSERT_TRUE(save({received(1, "a"), received(2, "b"), received(3, "c")}));
  EXPECT_EQ(recorded_, (std::vector<std::optional<float>>{6, 8, 10, 55, 70, 85, 100}));
}

TEST_F(SaveCoworkers, AFailedStatementRollsTheWholeRunBack) {
  add(10, "100", kCashier, 1, {1});
  add(13, "NULL", kCashier, 1, {});
  // The goods section may not be granted: the new coworker's section row fails.
  exec("CREATE TRIGGER refuse_goods BEFORE INSERT ON coworker_section WHEN NEW.section_id = 16 BEGIN SELECT "
       "RAISE(ABORT, 'refused'); END;");
  const auto before = everything();
  // The update of back-office id 100 runs before the creation of 500 fails on its goods section.
  auto r = save({received(100, "new code", {"shift"}), received(500, "5000", {"goods"})});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "refused");
  // The update of coworker 10 is undone along with the failed creation.
  EXPECT_EQ(everything(), before);
  // The failed run leaves no transaction open on the connection.
  EXPECT_FALSE(conn_->in_transaction());
  // The existing phase had reached 55; the failure came before any creation step was recorded.
  EXPECT_EQ(recorded_.back(), std::optional<float>(55));
}

// Only '+' and ASCII digits stay, in their order; Arabic-Indic digits and letters are dropped, and
// an empty input gives an empty result.
TEST(FilterPhone, KeepsPlusSignsAndAsciiDigitsInOrder) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const auto& c : std::vector<Case>{{"+7 (912) 345-67-89", "+79123456789"},
                                         {"телефон", ""},
                                         {"", ""},
                                         {"1+2+", "1+2+"},
                                         {"٣٤ 5", "5"},
                                         {"tel:+1-800", "+1800"}}) {
    EXPECT_EQ(filter_phone(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace backend::sync::coworker::store_tests
