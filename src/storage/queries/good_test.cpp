// The goods catalogue and its dictionaries.

#include "storage/queries/good.hpp"

#include <algorithm>

#include "storage/queries/query_test_support.hpp"

namespace storage {
namespace {

namespace gq = good::queries;
using good::Good;
using gq::DictionaryRow;
using gq::UnitRow;
using test::error_text;

// The fixture adds cash boxes 1 and 2 after QueryTest::SetUp has opened the database and started
// its thread; the seeded dictionaries are used as they are.
class GoodQueries : public test::QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    // Both cash boxes must exist: good rows here are saved for cash box 1 and for cash box 2.
    exec("INSERT INTO cashbox (id, number) VALUES (1, 'A'), (2, 'B');");
  }
  // A tree of cash box 1 (type 1 folder, 2 good):
  //   1 folder
  //     2 good
  //     3 folder
  //       4 good
  //       5 folder
  //         6 good
  //   7 good (top)
  //   8 folder (empty)
  // and 9, a good of cash box 2 whose parent id says 3.
  void add_tree() {
    // Row 9 is filed under cash box 2 but names row 3 as its parent. That lets a test tell a walk
    // by parent_id alone from one kept inside a cash box.
    exec(R"sql(
      INSERT INTO good (id, cashbox_id, type_id, parent_id, name) VALUES
        (1, 1, 1, NULL, 'g1'), (2, 1, 2, 1, 'g2'), (3, 1, 1, 1, 'g3'), (4, 1, 2, 3, 'g4'), (5, 1, 1, 3, 'g5'),
        (6, 1, 2, 5, 'g6'), (7, 1, 2, NULL, 'g7'), (8, 1, 1, NULL, 'g8'), (9, 2, 2, 3, 'g9');
    )sql");
  }
  // The ids come back as text in ascending order, so the whole table can be compared with one
  // expected vector.
  std::vector<std::string> remaining() { return rows("SELECT id FROM good ORDER BY id"); }
};

// Collects the key of each row in list order; it serves both UnitRow and DictionaryRow.
template <class Row>
std::vector<std::string> keys(const std::vector<Row>& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r.key);
  return out;
}

// Each dictionary is first read as seeded. Rows are then switched off to show the active filter:
// after the update good_sno lists only 'patent' and good_kind lists nothing.
TEST_F(GoodQueries, DictionariesListTheirActiveRows) {
  auto units = wait(gq::list_units(db())).value();
  EXPECT_EQ(units.size(), 19u);
  // The values follow the struct's field order: id, key, value, name, fractional, active.
  EXPECT_EQ(units[0], (UnitRow{1, "g", "г", "грамм (г)", 1, 1}));
  EXPECT_EQ(wait(gq::list_kinds(db())).value().size(), 12u);
  // Index 5 is the sixth active row in SQLite's order; its id is 6 and its value 5.
  EXPECT_EQ(wait(gq::list_sno(db())).value()[5], (DictionaryRow{6, "patent", 5, "Патентная система (Патент)", 1}));
  EXPECT_EQ(wait(agent::queries::list_agent_types(db())).value().size(), 7u);

  exec("UPDATE good_sno SET active = 0 WHERE key <> 'patent'; UPDATE good_kind SET active = 0;");
  EXPECT_EQ(keys(wait(gq::list_sno(db())).value()), (std::vector<std::string>{"patent"}));
  EXPECT_TRUE(wait(gq::list_kinds(db())).value().empty());
}

// Only the order by value is checked on the list itself. The keys are checked as a set.
TEST_F(GoodQueries, VatRatesAscendWithoutTheRetiredOnes) {
  auto rates = wait(gq::list_nds(db())).value();
  std::vector<std::uint32_t> values;
  for (const auto& r : rates) values.push_back(r.value);
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  auto found = keys(rates);
  // The keys are sorted as strings (so 'nds_110' comes before 'nds_20') to compare the set
  // whatever order the query returned. The retired 'nds_18' and 'nds_118' must be absent.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"nds_0", "nds_10", "nds_110", "nds_120", "nds_20", "nds_no"}));

  // Switching 'nds_0' off shows that VAT rates are also filtered by active, on top of excluding
  // the retired keys.
  exec("UPDATE good_nds SET active = 0 WHERE key = 'nds_0';");
  found = keys(wait(gq::list_nds(db())).value());
  EXPECT_EQ(std::count(found.begin(), found.end(), "nds_0"), 0);
}

TEST_F(GoodQueries, ADictionaryRowThatDoesNotFitFailsTheList) {
  struct Case {
    const char* update;
    const char* text;
  };
  // The cases run in order on the same row 3. The second sets value back to 3, so only its blob
  // key fails. The index in each text is the column's place in the select: key 1, value 2.
  const Case cases[] = {
      {"UPDATE good_kind SET value = -3 WHERE id = 3", "Integer -3 out of range at index 2"},
      {"UPDATE good_kind SET value = 3, key = x'00' WHERE id = 3", "Invalid column type Blob at index: 1, name: key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.update);
    exec(c.update);
    EXPECT_EQ(error_text(wait(gq::list_kinds(db()))), c.text);
  }
  // The fractional column is read as an integer, so a real 0.5 fails the whole list. Index 4 is
  // fractional's place in UnitRow's columns.
  exec("UPDATE good_unit SET fractional = 0.5 WHERE id = 1");
  EXPECT_EQ(error_text(wait(gq::list_units(db()))), "Invalid column type Real at index: 4, name: fractional");
}

TEST_F(GoodQueries, GoodsAreSavedReadAndListedPerCashBox) {
  Good local{.cashbox_id = 1,
             .type_id = 2,
             .unit_id = 11,
             .kind_id = 1,
             .name = "Чай",
             .code = "A-1",
             .barcode = "4600000000000",
             .sno_id = 1,
             .nds_id = 7,
             .purchase_cost = 5000,
             .markup = 1000,
             .cost = 6000};
  // The table starts empty, so the first save gets id 1. local.id is set to 1 afterwards so the
  // whole struct compares equal.
  ASSERT_TRUE(wait(gq::insert_good(db(), local)).has_value());
  auto found = wait(gq::get_good(db(), 1, 1));
  // The outer result says whether the read failed and the inner optional whether the row exists;
  // both must hold.
  ASSERT_TRUE(found.has_value() && found->has_value()) << error_text(found);
  local.id = 1;
  EXPECT_EQ(**found, local);

  // With id set, insert_good updates row 1. Resetting cost shows that an absent price is stored as
  // NULL and read back as absent.
  local.name = "Чай зелёный";
  local.cost.reset();
  ASSERT_TRUE(wait(gq::insert_good(db(), local)).has_value());
  EXPECT_EQ(wait(gq::get_good(db(), 1, 1)).value(), local);

  // The group of cash box 2 takes id 2. get_good(1, 2) is therefore absent: a lookup is per cash
  // box, not by id alone.
  ASSERT_TRUE(wait(gq::insert_good(db(), Good{.cashbox_id = 2, .type_id = 1, .name = "other"})).has_value());
  EXPECT_EQ(wait(gq::get_good(db(), 1, 2)).value(), std::nullopt);
  EXPECT_EQ(wait(gq::list_goods(db(), 1)).value(), std::vector<Good>{local});
  EXPECT_EQ(wait(gq::list_goods(db(), 2)).value().size(), 1u);

  // No agent row 5 exists, so the foreign key refuses the insert. The count stays at the two rows
  // saved before.
  auto dangling = wait(gq::insert_good(db(), Good{.cashbox_id = 1, .type_id = 2, .name = "x", .agent_id = 5}));
  ASSERT_FALSE(dangling.has_value());
  EXPECT_EQ(dangling.error().text(), "FOREIGN KEY constraint failed");
  EXPECT_EQ(scalar("SELECT count(*) FROM good"), 2);
}

TEST_F(GoodQueries, ACatalogueValueOfAnotherKindFailsTheWholeRead) {
  // The catalogue's columns are read straight from SQLite; what they cannot take as it is fails
  // with the same text as any other read of the database.
  struct Case {
    const char* name;
    const char* values;  // id, cashbox_id, type_id, name, code, cost
    const char* error;
  };
  // The index in each text is the column's place in list_goods's select: name 7, code 8, cost 14.
  const Case cases[] = {
      {"a fraction as the price", "(1, 1, 2, 'x', NULL, 1.5)", "Invalid column type Real at index: 14, name: cost"},
      {"a text as the price", "(1, 1, 2, 'x', NULL, '150 rub')", "Invalid column type Text at index: 14, name: cost"},
      {"bytes as the name", "(1, 1, 2, X'4142', NULL, NULL)", "Invalid column type Blob at index: 7, name: name"},
      {"a name that is not UTF-8", "(1, 1, 2, CAST(X'C328' AS TEXT), NULL, NULL)",
       "Invalid UTF-8 text at index: 7, name: name"},
      {"an article that is not UTF-8", "(1, 1, 2, 'x', CAST(X'E282' AS TEXT), NULL)",
       "Invalid UTF-8 text at index: 8, name: code"},
      {"bytes as the article", "(1, 1, 2, 'x', X'41', NULL)", "Invalid column type Blob at index: 8, name: code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptying the table makes each case's row the only one read, so id 1 can be reused.
    exec("DELETE FROM good;");
    // The values are spliced in the column order given in the comment on `values`.
    exec(std::string("INSERT INTO good (id, cashbox_id, type_id, name, code, cost) VALUES ") + c.values + ";");
    auto read = wait(gq::list_goods(db(), 1));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(error_text(read), c.error);
  }
}

TEST_F(GoodQueries, DeletingAGroupsMembersReachesEveryDepthAndNothingElse) {
  add_tree();
  struct Case {
    const char* what;
    std::int64_t group;
    std::vector<std::string> left;
  };
  // All cases share one tree and run in order, so each expected list includes the earlier
  // deletions. Groups 8 and 42 remove nothing. Group 3 removes 4, 5, 6 and 9, the last by
  // parent_id alone. Group 1 then removes 2 and 3.
  const Case cases[] = {
      {"an empty group", 8, {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
      {"nobody's parent", 42, {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
      // The tree is followed through parent_id alone: 9 of cash box 2 names 3 as its parent.
      {"a nested group", 3, {"1", "2", "3", "7", "8"}},
      {"the top group", 1, {"1", "7", "8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(wait(gq::delete_group_members(db(), c.group)).has_value());
    EXPECT_EQ(remaining(), c.left);
  }
}

TEST_F(GoodQueries, DeletingAGoodTakesThatRowOnly) {
  add_tree();
  // An absent id deletes nothing and still succeeds; so does id 42, which has no row.
  ASSERT_TRUE(wait(gq::delete_good(db(), std::nullopt)).has_value());
  EXPECT_EQ(scalar("SELECT count(*) FROM good"), 9);
  ASSERT_TRUE(wait(gq::delete_good(db(), 42)).has_value());
  EXPECT_EQ(scalar("SELECT count(*) FROM good"), 9);
  // A group row goes alone; its members keep pointing at it.
  ASSERT_TRUE(wait(gq::delete_good(db(), 5)).has_value());
  EXPECT_EQ(remaining(), (std::vector<std::string>{"1", "2", "3", "4", "6", "7", "8", "9"}));
  // Row 6 still holds parent_id 5 after row 5 is gone.
  EXPECT_EQ(scalar("SELECT parent_id FROM good WHERE id = 6"), 5);
}

TEST_F(GoodQueries, GoodTypeIdsByFolderFlag) {
  // Type 1 is 'folder' and type 2 is 'good', the ids the tree in add_tree assumes.
  EXPECT_EQ(wait(gq::good_type_id(db(), true)).value(), 1);
  EXPECT_EQ(wait(gq::good_type_id(db(), false)).value(), 2);
  // Once 'folder' is gone, the lookup fails as an SqlError with the no-rows text rather than
  // returning an absent value.
  exec("DELETE FROM good_type WHERE key = 'folder';");
  auto missing = wait(gq::good_type_id(db(), true));
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().is<Error::SqlError>());
  EXPECT_EQ(missing.error().text(), "Query returned no rows");
}

}  // namespace
}  // namespace storage
