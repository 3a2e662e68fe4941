// The item rows of stored receipts: what each kind of item keeps (a local good's copy with its
// agent's and supplier's back-office ids, a back-office good with the catalogue version, an item
// without a good, an item without a name), when the item step runs at all, and a failing item
// leaving no item row while the document row stays.

#include "backend/document/items.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/document/document_test_support.hpp"
#include "backend/document/save.hpp"

namespace backend::document::items_tests {

using namespace backend::document::testing;
namespace ffd2 = docs_parser::ffd2;
namespace ffd4 = docs_parser::ffd4;

constexpr std::string_view kVersionKey = "storage_goods_sync_current_version";

constexpr const char* kItemColumns =
    "SELECT document_id, good_id, good_backoffice_id, good_version, good_unit_id, good_kind_id, good_name,"
    " good_full_name, good_code, good_barcode, good_sno_id, good_nds_id, good_purchase_cost, good_markup, good_cost,"
    " good_agent_id, good_agent_backoffice_id, good_supplier_id, good_supplier_backoffice_id"
    " FROM document_item ORDER BY id";

// A receipt whose rows are: goods item "Чай из чека", a text row, goods item "Кофе из чека", a
// barcode row, goods item "Свободная позиция", and a goods item without a name.
template <class Doc>
Doc receipt_with_rows() {
  using Receipt = std::variant_alternative_t<4, typename Doc::variant>;
  using Row = typename decltype(Receipt::items)::value_type::value_type;
  using Item = std::variant_alternative_t<2, typename Row::variant>;
  using Text = std::variant_alternative_t<0, typename Row::variant>;
  using Barcode = std::variant_alternative_t<1, typename Row::variant>;
  auto named = [](std::optional<std::string> name) {
    Item item;
    item.name = std::move(name);
    item.price = 100;
    return Row(std::move(item));
  };
  Text text;
  text.text = "Спасибо";
  Barcode barcode;
  barcode.kind = "QR";
  barcode.value = "x";
  auto document = identified_document<Doc, 4>();
  std::get<Receipt>(document).items =
      std::vector<Row>{named("Чай из чека"),       Row(text),          named("Кофе из чека"), Row(barcode),
                       named("Свободная позиция"), named(std::nullopt)};
  return document;
}

TEST(DocumentItems, EachItemKeepsWhatItsGoodAllows) {
  for (const bool ffd12 : {false, true}) {
    SCOPED_TRACE(ffd12 ? "FFD 1.2" : "FFD 1.05");
    TestBackend tb;
    connect_cash_box(tb);
    add_catalogue(tb);
    tb.exec("INSERT INTO setting (cashbox_id, key, value) VALUES (1, 'storage_goods_sync_current_version', '42');");
    const GoodsReferences goods{1, 2, std::nullopt, std::nullopt};
    auto saved = ffd12 ? TestBackend::run(save_document4(tb.backend, receipt_with_rows<ffd4::Document>(), goods, {}))
                       : TestBackend::run(save_document(tb.backend, receipt_with_rows<ffd2::Document>(), goods, {}));
    ASSERT_TRUE(saved) << saved.error();
    const auto document_id = std::to_string(tb.scalar("SELECT id FROM document"));
    EXPECT_EQ(
        tb.rows(kItemColumns),
        (std::vector<std::string>{
            // A local good: its own data (its own name, not the receipt's), its agent's and
            // supplier's back-office ids.
            document_id + "|1|NULL|NULL|11|1|Чай местный|NULL|C-1|4600000000001|1|7|9000|20|10800|1|501|1|601",
            // A back-office good: found again by its back-office id in the catalogue version.
            document_id + "|2|777|42|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL",
            // No good: the receipt's name only.
            document_id + "|NULL|NULL|NULL|NULL|NULL|Свободная "
                          "позиция|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL",
            // Neither good nor name.
            document_id + "|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL",
        }));
  }
}

TEST(DocumentItems, AGoodTheCashBoxLacksKeepsItsIdAndTheReceiptsName) {
  TestBackend tb;
  connect_cash_box(tb);
  add_catalogue(tb);
  ASSERT_TRUE(
      TestBackend::run(save_document4(tb.backend, receipt_with_rows<ffd4::Document>(), GoodsReferences{99}, {})));
  EXPECT_EQ(tb.rows("SELECT good_id, good_backoffice_id, good_version, good_name FROM document_item"),
            std::vector<std::string>{"99|NULL|NULL|Чай из чека"});
}

TEST(DocumentItems, WithoutACatalogueVersionTheVersionIsZero) {
  TestBackend tb;
  connect_cash_box(tb);
  add_catalogue(tb);
  ASSERT_TRUE(
      TestBackend::run(save_document4(tb.backend, receipt_with_rows<ffd4::Document>(), GoodsReferences{2}, {})));
  EXPECT_EQ(tb.rows("SELECT good_id, good_version FROM document_item"), std::vector<std::string>{"2|0"});
}

TEST(DocumentItems, TheItemStepRunsOnlyForAReceiptWithGoodsReferencesAndAnItemList) {
  const struct {
    const char* name;
    std::size_t kind;
    bool has_items;
    std::optional<GoodsReferences> goods;
    bool step_runs;
    std::int64_t rows;
  } cases[] = {
      {"receipt, references, items", 4, true, GoodsReferences{std::nullopt}, true, 1},
      // An empty list is present: one empty transaction, and the version is read.
      {"receipt, no references listed, items", 4, true, GoodsReferences{}, true, 0},
      {"correction, references, items", 5, true, GoodsReferences{std::nullopt, 1}, true, 2},
      {"receipt without items", 4, false, GoodsReferences{1, 2}, false, 0},
      {"receipt without references", 4, true, std::nullopt, false, 0},
      {"shift opening with references", 2, false, GoodsReferences{1}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestBackend tb;
    connect_cash_box(tb);
    add_catalogue(tb);
    auto document = c.kind == 2   ? identified_document<ffd4::Document, 2>()
                    : c.kind == 5 ? identified_document<ffd4::Document, 5>()
                                  : receipt_with_rows<ffd4::Document>();
    if (c.kind == 5) {
      std::get<ffd4::ReceiptCorrection>(document).items =
          std::get<ffd4::Receipt>(receipt_with_rows<ffd4::Document>()).items;
    }
    if (c.kind == 4 && !c.has_items) std::get<ffd4::Receipt>(document).items.reset();
    auto saved = TestBackend::run(save_document4(tb.backend, document, c.goods, {}));
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(tb.scalar("SELECT count(*) FROM document"), 1);
    EXPECT_EQ(tb.scalar("SELECT count(*) FROM document_item"), c.rows);
    // The catalogue version is read (and so cached) exactly when the item step runs.
    EXPECT_EQ(tb.backend.session->cached_setting(std::string(kVersionKey)).has_value(), c.step_runs);
  }
}

// The document and its item rows are one job: an item that fails takes the document row with it
// (the write's record keeps what the missing documents' pass needs to store both later).
TEST(DocumentItems, AFailingItemLeavesNeitherItemRowsNorTheDocumentRow) {
  const struct {
    const char* name;
    const char* sql;
  } cases[] = {
      // The second good names a supplier that is not the cash box's: it cannot be read.
      {"unreadable supplier",
       "INSERT INTO cashbox (id, number) VALUES (2, 'other');"
       "INSERT INTO supplier (id, cashbox_id, backoffice_id, name) VALUES (2, 2, 602, 'Чужой');"
       "INSERT INTO good (id, cashbox_id, type_id, name, supplier_id) VALUES (3, 1, 2, 'Сахар', 2);"},
      {"refused insert",
       "INSERT INTO good (id, cashbox_id, type_id, name) VALUES (3, 1, 2, 'Сахар');"
       "CREATE TRIGGER item_refused BEFORE INSERT ON document_item WHEN NEW.good_id = 3"
       " BEGIN SELECT RAISE(FAIL, 'refused'); END;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestBackend tb;
    connect_cash_box(tb);
    add_catalogue(tb);
    tb.exec(c.sql);
    auto saved =
        TestBackend::run(save_document4(tb.backend, receipt_with_rows<ffd4::Document>(), GoodsReferences{1, 3}, {}));
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().get<storage::Error>(), nullptr) << saved.error();
    EXPECT_EQ(tb.scalar("SELECT count(*) FROM document"), 0);
    EXPECT_EQ(tb.scalar("SELECT count(*) FROM document_item"), 0);
  }
}

TEST(DocumentItems, TwoEmptyListsStoreNothingAndSucceed) {
  TestBackend tb;
  connect_cash_box(tb);
  auto saved = TestBackend::run(save_document_items(tb.backend.storage, 1, 1, 0, {}, {}));
  EXPECT_TRUE(saved) << saved.error();
  EXPECT_EQ(tb.scalar("SELECT count(*) FROM document_item"), 0);
}

TEST(DocumentItems, ADatabaseFailureIsAStorageErrorWithTheDatabaseText) {
  TestBackend tb;
  connect_cash_box(tb);
  tb.exec("CREATE TRIGGER item_refused BEFORE INSERT ON document_item BEGIN SELECT RAISE(FAIL, 'item refused'); END;");
  auto saved = TestBackend::run(save_document_items(tb.backend.storage, 1, 1, 0, {std::nullopt}, {"Чай"}));
  ASSERT_FALSE(saved);
  ASSERT_NE(saved.error().get<storage::Error>(), nullptr) << saved.error();
  const auto reply = saved.error().to_reply();
  EXPECT_EQ(reply.code, 1u);
  EXPECT_EQ(reply.reason, "Ошибка БД");
  ASSERT_TRUE(reply.details);
  EXPECT_NE(reply.details->find("item refused"), std::string::npos) << *reply.details;
}

}  // namespace backend::document::items_tests
