// The generic record operations: statement templates, parameters, save, row reading, debug forms.

#include <gtest/gtest.h>

#include "storage/cashbox.hpp"
#include "storage/coworker.hpp"
#include "storage/document.hpp"
#include "storage/fiscal_drive.hpp"
#include "storage/open.hpp"
#include "storage/setting.hpp"
#include "storage/test_support.hpp"

namespace storage {
namespace {

using cashbox::Cashbox;
using coworker::CoworkerSection;
using document::Document;
using fiscal_drive::FiscalDrive;

// Only the columns after id enter the templates; id appears solely in the UPDATE's WHERE.
TEST(ModelTemplates, BuildInsertAndUpdateFromTheColumnList) {
  auto fd = model::value_params<FiscalDrive>();
  EXPECT_EQ(model::insert_sql("fiscal_drive", fd),
            "INSERT INTO fiscal_drive (cashbox_id, number, current) VALUES (:cashbox_id, :number, :current)");
  EXPECT_EQ(model::update_sql("fiscal_drive", fd),
            "UPDATE fiscal_drive SET cashbox_id = :cashbox_id, number = :number, current = :current WHERE id = :id");
  auto cs = model::value_params<CoworkerSection>();
  EXPECT_EQ(model::insert_sql("coworker_section", cs),
            "INSERT INTO coworker_section (coworker_id, section_id) VALUES (:coworker_id, :section_id)");
  EXPECT_EQ(model::update_sql("coworker_section", cs),
            "UPDATE coworker_section SET coworker_id = :coworker_id, section_id = :section_id WHERE id = :id");
}

// All 29 columns come back in record order with :id first; unset optionals bind as null, and ffd =
// 4 binds as an integer at index 5.
TEST(ModelParams, ListEveryColumnInRecordOrderIdFirst) {
  Document d;
  d.reference_number = "ref";
  d.ffd = 4;
  auto p = model::params(d);
  std::vector<std::string> names;
  for (const auto& n : p) names.emplace_back(n.name);
  const std::vector<std::string> expected = {
      ":id", ":cashbox_id", ":fiscal_drive_id", ":coworker_id", ":data", ":ffd", ":sent", ":fiscal_document_number",
      ":code_id", ":date_time", ":date_timestamp", ":shift_number", ":operation_type_id", ":correction_type_id",
      ":amount_cash", ":amount_electronic", ":amount_prepay", ":amount_postpay", ":amount_counter", ":amount_total",
      ":amount_nds18", ":amount_nds20", ":amount_nds10", ":amount_nds_calc_18", ":amount_nds_calc_20",
      ":amount_nds_calc_10", ":amount_nds_calc_0", ":amount_without_nds", ":reference_number"};
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(p[0].value.is_null());
  EXPECT_EQ(*p[5].value.integer(), 4);
  EXPECT_TRUE(p[6].value.is_null());
  // Texts are borrowed from the record, not copied.
  EXPECT_EQ(p[28].value.text()->data(), d.reference_number->data());
}

// Each test gets its own freshly created file and connection.
class ModelSave : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = storage::open(dir.path());
    ASSERT_TRUE(c.has_value()) << c.error().debug();
    conn.emplace(std::move(*c));
  }
  test::TempDir dir;
  std::optional<Connection> conn;
};

// The first save has no id, so it inserts and takes the new rowid; the second has one, so it
// updates that row and the count stays 1. Reading by id returns an equal record, so every column
// round-trips; is_remote, demo and last keep their default 0.
TEST_F(ModelSave, InsertsThenUpdatesTheSameRow) {
  Cashbox box;
  box.number = "0001";
  box.uid = "u-1";
  box.websocket = true;
  box.cash = -150;
  ASSERT_TRUE(model::save(box, *conn).has_value());
  ASSERT_TRUE(box.id.has_value());
  EXPECT_EQ(test::rows(*conn, "SELECT id, uid, number, websocket, is_remote, demo, cash, last FROM cashbox"),
            std::vector<std::string>{std::to_string(*box.id) + "|u-1|0001|1|0|0|-150|0"});

  auto first_id = box.id;
  box.model = "M";
  box.cash = 99;
  ASSERT_TRUE(model::save(box, *conn).has_value());
  EXPECT_EQ(box.id, first_id);
  EXPECT_EQ(test::rows(*conn, "SELECT COUNT(*), model, cash FROM cashbox"), std::vector<std::string>{"1|M|99"});

  auto read = model::query_one<Cashbox>(*conn, cashbox::select_by_id, {{":id", *box.id}});
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(*read, box);
}

// With id set the UPDATE path is taken; WHERE id = 42 matches nothing, which still succeeds
// because only an insert checks its changed-row count, and the id is kept.
TEST_F(ModelSave, UpdateOfAMissingRowSucceedsAndWritesNothing) {
  FiscalDrive fd{42, 1, "FN", 1};
  ASSERT_TRUE(model::save(fd, *conn).has_value());
  EXPECT_EQ(fd.id, 42);
  EXPECT_EQ(test::scalar(*conn, "SELECT COUNT(*) FROM fiscal_drive"), 0);
}

// The constraint error is returned before id would be assigned, so the record stays without one;
// the same holds for a foreign-key failure.
TEST_F(ModelSave, FailedInsertLeavesTheRecordWithoutId) {
  Cashbox a;
  a.number = "dup";
  ASSERT_TRUE(model::save(a, *conn).has_value());
  Cashbox b;
  b.number = "dup";
  auto r = model::save(b, *conn);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "UNIQUE constraint failed: cashbox.number");
  EXPECT_FALSE(b.id.has_value());

  // A reference to nothing, with foreign keys on.
  Document d;
  d.cashbox_id = 999;
  d.fiscal_drive_id = 999;
  d.coworker_id = 1;
  d.code_id = 3;
  auto fk = model::save(d, *conn);
  ASSERT_FALSE(fk.has_value());
  EXPECT_EQ(fk.error().text(), "FOREIGN KEY constraint failed");
  EXPECT_FALSE(d.id.has_value());
}

// RAISE(IGNORE) in a BEFORE trigger drops the row without an error, so execute reports 0 changes
// and save turns that into ChangedRows. The TEMP trigger exists only on this connection.
TEST_F(ModelSave, InsertMustChangeExactlyOneRow) {
  // A trigger that swallows the insert: SQLite reports success with nothing changed.
  ASSERT_TRUE(conn->execute_batch("CREATE TEMP TRIGGER swallow BEFORE INSERT ON fiscal_drive BEGIN SELECT RAISE(IGNORE); END;"));
  FiscalDrive fd{std::nullopt, 1, "FN", 0};
  auto r = model::save(fd, *conn);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "Query changed 0 rows");
  EXPECT_EQ(r.error().kind(), DbError::Kind::ChangedRows);
  EXPECT_FALSE(fd.id.has_value());
}

TEST_F(ModelSave, RowReaderFailsOnTheFirstBadColumn) {
  // A bool field reads any nonzero value as true, while an unsigned field keeps 2; saving writes
  // the bool back as 1.
  ASSERT_TRUE(conn->execute_batch("INSERT INTO cashbox (id, number, websocket, demo) VALUES (1, 'n', 5, 2)"));
  auto box = model::query_one<Cashbox>(*conn, cashbox::select_by_id, {{":id", 1}});
  ASSERT_TRUE(box.has_value());
  EXPECT_TRUE(box->websocket);  // 5 reads as true...
  EXPECT_EQ(box->demo, 2u);     // ...and an unsigned flag keeps its number
  ASSERT_TRUE(model::save(*box, *conn).has_value());
  EXPECT_EQ(test::rows(*conn, "SELECT websocket, demo FROM cashbox"), std::vector<std::string>{"1|2"});  // saved as 1

  // -1 is out of range for last's field type, so from_row stops at that column and the whole query
  // fails.
  ASSERT_TRUE(conn->execute_batch("UPDATE cashbox SET last = -1"));
  auto bad = model::query_one<Cashbox>(*conn, cashbox::select_by_id, {{":id", 1}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "Integer -1 out of range at index 12");

  // A SELECT that lacks a column of the record.
  auto partial = model::query_one<FiscalDrive>(*conn, "SELECT id, cashbox_id, number FROM fiscal_drive");
  ASSERT_FALSE(partial.has_value());
  EXPECT_TRUE(partial.error().is_no_rows());
  ASSERT_TRUE(conn->execute_batch("INSERT INTO fiscal_drive (cashbox_id, number) VALUES (1, 'x')"));
  partial = model::query_one<FiscalDrive>(*conn, "SELECT id, cashbox_id, number FROM fiscal_drive");
  ASSERT_FALSE(partial.has_value());
  EXPECT_EQ(partial.error().text(), "Invalid column name: current");
}

// On no rows, query_one fails, query_optional succeeds holding nothing, and query_all returns an
// empty vector.
TEST_F(ModelSave, QueryShapesOnAnEmptyResult) {
  auto one = model::query_one<FiscalDrive>(*conn, fiscal_drive::select_newest_by_number, {{":number", "none"}});
  ASSERT_FALSE(one.has_value());
  EXPECT_EQ(one.error().text(), "Query returned no rows");
  auto optional = model::query_optional<FiscalDrive>(*conn, fiscal_drive::select_newest_by_number, {{":number", "none"}});
  ASSERT_TRUE(optional.has_value());
  EXPECT_FALSE(optional->has_value());
  auto all = model::query_all<FiscalDrive>(*conn, "select id, cashbox_id, number, current from fiscal_drive");
  ASSERT_TRUE(all.has_value());
  EXPECT_TRUE(all->empty());
}

// Every field appears in record order, absent optionals as null, strings quoted, and present
// secrets as <hidden>. The coworker form nests its role record and lists permissions, with phone
// hidden.
TEST(ModelDebug, ListsEveryFieldAndHidesSecrets) {
  Cashbox box;
  box.id = 3;
  box.number = "0001";
  box.code = "123456";
  box.token = "tok";
  EXPECT_EQ(model::debug_string(box),
            "Cashbox { id: 3, uid: null, rnm: null, number: \"0001\", model: null, inn: null, code: <hidden>, token: "
            "<hidden>, websocket: false, is_remote: false, demo: 0, cash: 0, last: 0 }");
  FiscalDrive fd{7, 3, "FN1", 1};
  EXPECT_EQ(model::debug_string(fd), "FiscalDrive { id: 7, cashbox_id: 3, number: \"FN1\", current: 1 }");

  coworker::CoworkerR who{1, {1, "owner", "Owner"}, "Anna", std::nullopt, std::nullopt, "owner", "+7900", std::nullopt,
                          {"operations", "shift"}};
  EXPECT_EQ(coworker::debug_string(who),
            "CoworkerR { id: 1, role: RoleR { id: 1, key: \"owner\", name: \"Owner\" }, first_name: \"Anna\", "
            "last_name: null, middle_name: null, login: \"owner\", phone: <hidden>, inn: null, permissions: "
            "[\"operations\", \"shift\"] }");
}

}  // namespace
}  // namespace storage
