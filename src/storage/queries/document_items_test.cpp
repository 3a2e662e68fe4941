// Recording the items of a stored document with the goods, agents and suppliers they name.

#include "storage/queries/document_items.hpp"

#include <sqlite3.h>

#include "storage/queries/query_test_support.hpp"

namespace storage {
namespace {

namespace dq = document::queries;
using Ids = std::vector<std::optional<std::int64_t>>;
using Names = std::vector<std::optional<std::string>>;
using Items = std::vector<std::string>;

// Every call passes this version; it shows up as good_version=5 only in the rows of back-office
// goods.
constexpr std::int64_t version = 5;

class DocumentItems : public test::QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    // Good 1 comes from the back office; goods 2 and 3 are local, and 3 has agent 1 and supplier
    // 1. Goods 4 and 6 point at an agent or a supplier of cash box 2, and good 5 itself belongs to
    // cash box 2. This gives each branch of insert_document_items a row to hit.
    exec(R"sql(
      INSERT INTO cashbox (id, number) VALUES (1, 'A'), (2, 'B');
      INSERT INTO fiscal_drive (id, cashbox_id, number, current) VALUES (1, 1, 'FN1', 1);
      INSERT INTO document (id, cashbox_id, fiscal_drive_id, coworker_id, data, code_id, date_time, date_timestamp)
        VALUES (1, 1, 1, 1, '{}', 3, 't', 0);
      INSERT INTO agent (id, cashbox_id, backoffice_id, type_id) VALUES (1, 1, 11, 1), (3, 2, 13, 1);
      INSERT INTO supplier (id, cashbox_id, backoffice_id, name) VALUES (1, 1, 21, 'S1'), (3, 2, 23, 'S3');
      INSERT INTO good (id, cashbox_id, backoffice_id, type_id, unit_id, kind_id, name, code, barcode, sno_id, nds_id,
                        purchase_cost, markup, cost, agent_id, supplier_id) VALUES
        (1, 1, 1001, 2, 11, 1, 'Synced', 'S-1', '460', 1, 7, 100, 10, 110, 1, 1),
        (2, 1, NULL, 2, 11, 4, 'Local', 'L-2', '461', 2, 5, 200, 20, 220, NULL, NULL),
        (3, 1, NULL, 2, NULL, NULL, 'With agent', NULL, NULL, NULL, NULL, NULL, NULL, 330, 1, 1),
        (4, 1, NULL, 2, NULL, NULL, 'Foreign agent', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 3, NULL),
        (5, 2, 1005, 2, NULL, NULL, 'Other box', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
        (6, 1, NULL, 2, NULL, NULL, 'Foreign supplier', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 3);
    )sql");
  }

  // Each stored item as its columns that are not NULL, "name=value", id left out.
  Items items() {
    auto r = db().run_blocking([](Connection& c) -> DbResult<Items> {
      auto st = c.prepare("SELECT * FROM document_item ORDER BY id");
      if (!st) return std::unexpected(st.error());
      Items out;
      for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return out;
        std::string line;
        // Column 0, the id, is skipped so that lines do not depend on row ids. A NULL column gives
        // a null text pointer and is left out, so each line lists only the values that were set.
        for (int i = 1; i < st->column_count(); ++i) {
          auto* text = sqlite3_column_text(st->handle(), i);
          if (!text) continue;
          if (!line.empty()) line += ' ';
          line += std::string(st->column_name(i)) + "=" + reinterpret_cast<const char*>(text);
        }
        out.push_back(line);
      }
    });
    EXPECT_TRUE(r.has_value());
    // A failed read already fails the test through the expectation above, and it yields an empty
    // list.
    return r ? *r : Items{};
  }
};

TEST_F(DocumentItems, EachItemIsRecordedByWhatItsGoodIs) {
  struct Case {
    const char* what;
    std::int64_t document;
    Ids ids;
    Names names;
    std::string failure;  // "" when the call succeeds
    Items stored;
  };
  // Take "more ids than names": position 0 uses the only name, and position 1 is good 1, which
  // needs none. Positions 2 and 3, a null id and the unknown id 99, have no name and store
  // nothing, so two rows result. In "a failure after stored items", three rows are saved before
  // good 6's supplier fails, and none of them remain.
  const std::vector<Case> cases = {
      {"no items", 1, {}, {}, "", {}},
      {"items by name only",
       1,
       {std::nullopt, std::nullopt},
       {"Tea", std::nullopt},
       "",
       {"document_id=1 good_name=Tea", "document_id=1"}},
      {"more ids than names",
       1,
       {std::nullopt, 1, std::nullopt, 99},
       {"first"},
       "",
       {"document_id=1 good_name=first", "document_id=1 good_id=1 good_backoffice_id=1001 good_version=5"}},
      {"a synchronised good: back-office id and version only",
       1,
       {1},
       {"ignored"},
       "",
       {"document_id=1 good_id=1 good_backoffice_id=1001 good_version=5"}},
      {"a local good without agent or supplier",
       1,
       {2},
       {"ignored"},
       "",
       {"document_id=1 good_id=2 good_unit_id=11 good_kind_id=4 good_name=Local good_code=L-2 good_barcode=461 "
        "good_sno_id=2 good_nds_id=5 good_purchase_cost=200 good_markup=20 good_cost=220"}},
      {"a local good with agent and supplier",
       1,
       {3},
       {},
       "",
       {"document_id=1 good_id=3 good_name=With agent good_cost=330 good_agent_id=1 good_agent_backoffice_id=11 "
        "good_supplier_id=1 good_supplier_backoffice_id=21"}},
      {"another cash box's good", 1, {5}, {"named"}, "", {"document_id=1 good_id=5 good_name=named"}},
      {"a deleted good", 1, {99}, {"gone"}, "", {"document_id=1 good_id=99 good_name=gone"}},
      {"a deleted good without a name", 1, {99}, {}, "", {}},
      {"an agent of another cash box", 1, {2, 4}, {"a", "b"}, "Query returned no rows", {}},
      {"a supplier of another cash box", 1, {6}, {}, "Query returned no rows", {}},
      {"a failure after stored items", 1, {std::nullopt, 1, 2, 6}, {"x"}, "Query returned no rows", {}},
      {"a document that does not exist", 42, {std::nullopt}, {"x"}, "FOREIGN KEY constraint failed", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The table is emptied before each case so that stored compares only what this call wrote.
    // Failing cases expect it to be still empty afterwards, which shows that their earlier rows
    // were undone.
    exec("DELETE FROM document_item;");
    // Every case runs as cash box 1; goods, agents and suppliers of cash box 2 are what make the
    // lookups fail or miss.
    auto r = wait(dq::insert_document_items(db(), 1, c.document, version, c.ids, c.names));
    if (c.failure.empty()) {
      EXPECT_TRUE(r.has_value()) << r.error().text();
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_TRUE(r.error().is<Error::SqlError>());
      EXPECT_EQ(r.error().text(), c.failure);
    }
    EXPECT_EQ(items(), c.stored);
  }
}

TEST_F(DocumentItems, ADocumentWithoutItemsCommitsAnEmptyTransaction) {
  start_trace();
  // With no ids the loop never runs, yet the transaction is still begun and committed; the spare
  // name is never read.
  ASSERT_TRUE(wait(dq::insert_document_items(db(), 1, 1, version, {}, {"unused"})).has_value());
  EXPECT_EQ(traced(), (std::vector<std::string>{"BEGIN DEFERRED", "COMMIT"}));
}

TEST_F(DocumentItems, AFailureRollsBackEveryItemOfTheCall) {
  // This first successful call leaves one committed row, so the later rollback can be shown not to
  // reach rows committed before it.
  ASSERT_TRUE(wait(dq::insert_document_items(db(), 1, 1, version, {1}, {})).has_value());
  start_trace();
  // Good 2 is saved first; then agent 3 of good 4 is not found for cash box 1, which fails the
  // call after one row of it was already written.
  auto r = wait(dq::insert_document_items(db(), 1, 1, version, {2, 4}, {}));
  ASSERT_FALSE(r.has_value());
  auto texts = traced();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "ROLLBACK");
  // The earlier call's item stays; none of the failed call's does.
  EXPECT_EQ(items(), (Items{"document_id=1 good_id=1 good_backoffice_id=1001 good_version=5"}));
}

}  // namespace
}  // namespace storage
