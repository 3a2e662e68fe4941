// The goods catalogue transaction against a real storage.sqlite (read back table by table), and
// the parents-first ordering of the goods groups.

#include "backend/sync/goods.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/open.hpp"
#include "storage/test_support.hpp"
#include "util/log_capture.hpp"

namespace backend::sync::goods::store_tests {
namespace {

using backoffice::GoodsDictionaries;
using backoffice::GoodsDictionary;
using backoffice::GoodsDictionaryUnit;
using backoffice::SyncAgent;
using backoffice::SyncAgentField;
using backoffice::SyncGood;
using backoffice::SyncGoodGroup;
using backoffice::SyncSupplier;
using Rows = std::vector<std::string>;

// The seeded dictionaries' ids, sent back as they are (so nothing is deactivated by omission).
GoodsDictionaries seeded_dictionaries() {
  // Each entry reuses an id the storage already holds, so passing this set keeps those rows active
  // in tests that are not about dictionaries.
  GoodsDictionaries d;
  d.units = {{11, "sht", "шт", "штука (шт)", false}};
  d.kinds = {{1, "product", 1, "Товар"}};
  d.sno = {{1, "general", 0, "Общая (ОСН)"}};
  d.nds = {{6, "nds_no", 6, "НДС не облагается"}};
  d.agent_types = {{3, "payment_agent", 2, "Платежный агент"}};
  return d;
}

// Only id and name are set; every other field keeps SyncGood's default, which the tests read back
// as NULL columns.
SyncGood good(std::int64_t id, std::string name) {
  SyncGood g;
  g.id = id;
  g.name = std::move(name);
  return g;
}

// Type 3 is the default because that is the agent_types id in seeded_dictionaries, so the agent's
// foreign key resolves.
SyncAgent agent(std::int64_t id, std::string name, std::vector<SyncAgentField> fields = {}, std::int64_t type = 3) {
  return {id, std::move(name), type, std::move(fields)};
}

// The text of every statement the connection steps, as written (parameters unexpanded).
int record_statement(unsigned type, void* context, void* statement, void*) {
  // Records only statement-start events. sqlite3_sql returns the text as prepared, with parameters
  // still unexpanded. A null text is stored as an empty string so the list stays aligned.
  if (type != SQLITE_TRACE_STMT) return 0;
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
  static_cast<std::vector<std::string>*>(context)->emplace_back(sql ? sql : "");
  return 0;
}

// Every save targets cash box 1, while the fixture seeds rows for both 1 and 2. Rows of cash box 2
// that survive show that every delete is scoped by cash box.
class SaveGoods : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh database in a temporary directory per test, with the schema and dictionary rows that
    // storage::open provides.
    auto opened = storage::open(dir_.path());
    ASSERT_TRUE(opened) << opened.error().text();
    conn_.emplace(std::move(*opened));
    // Good 3 has no backoffice_id, as a locally made entry. Good 2 references agent 1 and supplier
    // 1, so the deletes must clear goods before agents and suppliers.
    exec("INSERT INTO cashbox (id, number) VALUES (1, 'N1'), (2, 'N2');"
         // An earlier catalogue of cash box 1 and one of cash box 2.
         "INSERT INTO agent (id, cashbox_id, backoffice_id, type_id, agent_name) VALUES (1, 1, 501, 3, 'old'), "
         "(2, 2, 502, 3, 'other');"
         "INSERT INTO agent_phone (agent_id, phone) VALUES (1, '+1'), (2, '+2');"
         "INSERT INTO agent_payment_operator_phone (agent_id, phone) VALUES (1, '+3');"
         "INSERT INTO agent_transfer_operator_phone (agent_id, phone) VALUES (1, '+4');"
         "INSERT INTO supplier (id, cashbox_id, backoffice_id, name) VALUES (1, 1, 601, 'old'), (2, 2, 602, 'other');"
         "INSERT INTO supplier_phone (supplier_id, phone) VALUES (1, '+5'), (2, '+6');"
         "INSERT INTO good (id, cashbox_id, backoffice_id, type_id, name) VALUES (1, 1, 701, 1, 'old group');"
         "INSERT INTO good (id, cashbox_id, backoffice_id, type_id, parent_id, name, agent_id, supplier_id) VALUES "
         "(2, 1, 702, 2, 1, 'old good', 1, 1), (3, 1, NULL, 2, NULL, 'made here', NULL, NULL), "
         "(4, 2, 704, 2, NULL, 'other', 2, 2);");
    // Every progress value the save reports is appended to recorded_, so the tests can compare the
    // whole sequence.
    progress_->set_recorder([this](std::optional<float> value) { recorded_.push_back(value); });
  }

  void exec(const std::string& sql) {
    auto r = conn_->execute_batch(sql);
    ASSERT_TRUE(r) << r.error().text();
  }
  std::vector<std::string> rows(const std::string& sql) { return storage::test::rows(*conn_, sql); }
  std::int64_t scalar(const std::string& sql) { return storage::test::scalar(*conn_, sql); }

  storage::DbResult<void> save(GoodsDictionaries dictionaries, std::vector<SyncAgent> agents,
                               std::vector<SyncSupplier> suppliers, std::vector<SyncGoodGroup> groups,
                               std::vector<SyncGood> goods) {
    // Always writes into cash box 1 and shares the fixture's progress object.
    return save_goods(*conn_, 1, std::move(dictionaries), std::move(agents), std::move(suppliers), std::move(groups),
                      std::move(goods), progress_);
  }

  // Every table the transaction touches, whole.
  std::vector<std::string> snapshot() {
    // The "-- table" header lines keep a row that moved between tables from going unnoticed when
    // two snapshots are compared.
    std::vector<std::string> out;
    for (const char* table : {"good", "agent", "agent_phone", "agent_payment_operator_phone",
                              "agent_transfer_operator_phone", "supplier", "supplier_phone", "good_unit", "good_kind",
                              "good_sno", "good_nds", "agent_type"}) {
      out.push_back(std::string("-- ") + table);
      for (auto& row : rows(std::string("SELECT * FROM ") + table + " ORDER BY id")) out.push_back(std::move(row));
    }
    return out;
  }

  storage::test::TempDir dir_;
  std::optional<storage::Connection> conn_;
  std::shared_ptr<SyncProgress> progress_ = std::make_shared<SyncProgress>();
  std::vector<std::optional<float>> recorded_;
};

// Empty lists clear everything of cash box 1, including locally made good 3. Only cash box 2's
// good, agent, supplier and phones remain. Dictionary rows are never deleted; all of them are
// switched off. Progress goes 51–55 across the five dictionaries, then 65, 75 and 85.
TEST_F(SaveGoods, EmptyListsEmptyTheCashBoxAndSwitchEveryDictionaryRowOff) {
  ASSERT_TRUE(save({}, {}, {}, {}, {}));
  EXPECT_EQ(rows("SELECT id, cashbox_id FROM good ORDER BY id"), std::vector<std::string>{"4|2"});
  EXPECT_EQ(rows("SELECT id FROM agent"), std::vector<std::string>{"2"});
  EXPECT_EQ(rows("SELECT agent_id, phone FROM agent_phone"), std::vector<std::string>{"2|+2"});
  EXPECT_EQ(scalar("SELECT count(*) FROM agent_payment_operator_phone"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM agent_transfer_operator_phone"), 0);
  EXPECT_EQ(rows("SELECT id FROM supplier"), std::vector<std::string>{"2"});
  EXPECT_EQ(rows("SELECT supplier_id, phone FROM supplier_phone"), std::vector<std::string>{"2|+6"});
  for (const char* table : {"good_unit", "good_kind", "good_sno", "good_nds", "agent_type"}) {
    SCOPED_TRACE(table);
    EXPECT_GT(scalar(std::string("SELECT count(*) FROM ") + table), 0);
    EXPECT_EQ(scalar(std::string("SELECT count(*) FROM ") + table + " WHERE active <> 0"), 0);
  }
  EXPECT_EQ(recorded_, (std::vector<std::optional<float>>{51, 52, 53, 54, 55, 65, 75, 85}));
  EXPECT_FALSE(conn_->in_transaction());
}

// Unit 2 is overwritten. Unit 100 arrives twice and the later entry wins. Unit 1 is not listed, so
// it keeps its columns but becomes inactive. Kind 1 is switched off in the same way when kind 3
// replaces it. The sno and agent_type lists are unchanged, so their single ids stay active.
TEST_F(SaveGoods, DictionaryEntriesOverwriteInsertAndSwitchOn) {
  auto d = seeded_dictionaries();
  d.units = {{2, "kg2", "КГ", "кило", false}, {100, "new", "н", "новая", true}, {100, "new2", "н2", "новая 2", false}};
  d.kinds = {{3, "work!", 33, "Работа!"}};
  d.nds = {{7, "nds_20", 1, "20%"}, {50, "nds_x", 9, "x"}};
  ASSERT_TRUE(save(d, {}, {}, {}, {}));
  EXPECT_EQ(rows("SELECT id, key, value, name, fractional, active FROM good_unit WHERE id IN (1, 2, 100) ORDER BY id"),
            (std::vector<std::string>{"1|g|г|грамм (г)|1|0", "2|kg2|КГ|кило|0|1", "100|new2|н2|новая 2|0|1"}));
  EXPECT_EQ(rows("SELECT id, key, value, name, active FROM good_kind WHERE active = 1"),
            std::vector<std::string>{"3|work!|33|Работа!|1"});
  EXPECT_EQ(rows("SELECT id, key, value, name, active FROM good_kind WHERE id = 1"),
            std::vector<std::string>{"1|product|1|Товар|0"});
  EXPECT_EQ(rows("SELECT id, active FROM good_nds WHERE active = 1 ORDER BY id"),
            (std::vector<std::string>{"7|1", "50|1"}));
  EXPECT_EQ(rows("SELECT id FROM good_sno WHERE active = 1"), std::vector<std::string>{"1"});
  EXPECT_EQ(rows("SELECT id FROM agent_type WHERE active = 1"), std::vector<std::string>{"3"});
}

TEST_F(SaveGoods, AgentAttributesAreSortedIntoTheRowAndThePhoneTables) {
  // Captures the trace lines that unknown field keys produce.
  util::log::LogCapture log;
  // The operator_inn appearing twice shows the later value wins. Phones keep only a leading plus
  // and digits: "+7 (912) 345-67-89" → +79123456789. The entry with no digits is dropped. In "8
  // 800 ٣ 1" the non-ASCII character is dropped, giving 88001. The last two keys differ only by
  // case or a trailing space and count as unknown.
  std::vector<SyncAgentField> fields = {
      {"Операция", "operation", "оплата"},
      {"n", "operator_name", "Оператор"},
      {"a", "operator_address", "Москва"},
      {"i", "operator_inn", "111"},
      {"i", "operator_inn", "7700000000"},
      {"p", "phone_payment_agent", "+7 (912) 345-67-89"},
      {"p", "phone_payment_agent", "без номера"},
      {"p", "phone_payment_agent", "8 800 ٣ 1"},
      {"p", "phone_payment_agent", "3"},
      {"r", "phone_receiving_operator", "+7-000"},
      {"t", "phone_transaction_operator", "(495) 1"},
      {"x", "Operation", "v"},
      {"x", "phone_payment_agent ", "+9"},
  };
  // Agent 11 has no fields, so its operation and transfer operator columns stay NULL and it has no
  // phones.
  ASSERT_TRUE(save(seeded_dictionaries(), {agent(10, "Агент", fields), agent(11, "Пустой")}, {}, {}, {}));
  EXPECT_EQ(rows("SELECT cashbox_id, backoffice_id, type_id, agent_name, agent_operation, transfer_operator_name, "
                 "transfer_operator_address, transfer_operator_inn FROM agent WHERE cashbox_id = 1 ORDER BY id"),
            (std::vector<std::string>{"1|10|3|Агент|оплата|Оператор|Москва|7700000000",
                                      "1|11|3|Пустой|NULL|NULL|NULL|NULL"}));
  const auto agent_id = std::to_string(scalar("SELECT id FROM agent WHERE backoffice_id = 10"));
  // agent_id <> 2 hides cash box 2's surviving phone. Phones get no backoffice_id.
  EXPECT_EQ(rows("SELECT agent_id, phone, backoffice_id FROM agent_phone WHERE agent_id <> 2 ORDER BY id"),
            (std::vector<std::string>{agent_id + "|+79123456789|NULL", agent_id + "|88001|NULL", agent_id + "|3|NULL"}));
  // The receiving operator phone goes to the payment operator table: "+7-000" → +7000.
  EXPECT_EQ(rows("SELECT agent_id, phone FROM agent_payment_operator_phone"),
            std::vector<std::string>{agent_id + "|+7000"});
  // The transaction operator phone goes to the transfer operator table: "(495) 1" → 4951.
  EXPECT_EQ(rows("SELECT agent_id, phone FROM agent_transfer_operator_phone"),
            std::vector<std::string>{agent_id + "|4951"});
  // Each unknown key is traced once with the whole field. Known fields and phones that normalise
  // to nothing produce no trace.
  EXPECT_EQ(log.lines("trace [backend::sync::goods]"),
            (std::vector<std::string>{
                R"(trace [backend::sync::goods] sync_goods: неизвестный тип поля агента: SyncAgentField { name: "x", key: "Operation", value: "v" })",
                R"(trace [backend::sync::goods] sync_goods: неизвестный тип поля агента: SyncAgentField { name: "x", key: "phone_payment_agent ", value: "+9" })"}));
}

// Supplier phones are not normalised; even an empty string is stored as given. A missing INN
// becomes NULL.
TEST_F(SaveGoods, SuppliersKeepTheirPhonesAsTheyCame) {
  ASSERT_TRUE(save(seeded_dictionaries(), {},
                   {{20, "Поставщик", "7700000000", {"+7 (495) 000-00-00", ""}}, {21, "Без ИНН", std::nullopt, {}}}, {},
                   {}));
  EXPECT_EQ(rows("SELECT cashbox_id, backoffice_id, name, inn FROM supplier WHERE cashbox_id = 1 ORDER BY id"),
            (std::vector<std::string>{"1|20|Поставщик|7700000000", "1|21|Без ИНН|NULL"}));
  const auto supplier_id = std::to_string(scalar("SELECT id FROM supplier WHERE backoffice_id = 20"));
  EXPECT_EQ(rows("SELECT supplier_id, phone, backoffice_id FROM supplier_phone WHERE supplier_id <> 2 ORDER BY id"),
            (std::vector<std::string>{supplier_id + "|+7 (495) 000-00-00|NULL", supplier_id + "||NULL"}));
}

// Groups are written in received order. A parent is linked only if that group's row was already
// inserted in this run. Group 4 precedes group 3, so its parent is NULL. Group 5 names a parent
// that never arrives. Every group has type_id 1 and no unit or cost.
TEST_F(SaveGoods, GroupsLinkOnlyParentsInsertedBeforeThem) {
  ASSERT_TRUE(save(seeded_dictionaries(), {}, {},
                   {{1, std::nullopt, "root"}, {2, 1, "child"}, {4, 3, "before its parent"}, {3, std::nullopt, "late"},
                    {5, 99, "parent never sent"}},
                   {}));
  EXPECT_EQ(rows("SELECT g.backoffice_id, g.type_id, p.backoffice_id, g.name, g.unit_id, g.cost FROM good g LEFT JOIN "
                 "good p ON p.id = g.parent_id WHERE g.cashbox_id = 1 ORDER BY g.id"),
            (std::vector<std::string>{"1|1|NULL|root|NULL|NULL", "2|1|1|child|NULL|NULL",
                                      "4|1|NULL|before its parent|NULL|NULL", "3|1|NULL|late|NULL|NULL",
                                      "5|1|NULL|parent never sent|NULL|NULL"}));
}

// Parent, agent and supplier arrive as back office ids and are stored as local row ids. Unknown
// ones (77, 88, 99) become NULL rather than failing. Dictionary ids such as unit 11 are stored as
// given. A negative purchase cost passes through unchanged.
TEST_F(SaveGoods, GoodsReferencesAreTranslatedOrLeftNull) {
  SyncGood full = good(30, "Полный");
  full.parent_id = 1;
  full.code = "A1";
  full.barcode = "460";
  full.unit = 11;
  full.kind = 1;
  full.sno = 1;
  full.nds = 6;
  full.purchase_cost = -5;
  full.markup = 7;
  full.cost = 1200;
  full.agent = 10;
  full.supplier = 20;
  SyncGood dangling = good(31, "Висячий");
  dangling.parent_id = 77;
  dangling.agent = 88;
  dangling.supplier = 99;
  // Agent 10 is sent twice: both rows are inserted, and the good links to the later one, "second".
  ASSERT_TRUE(save(seeded_dictionaries(), {agent(10, "first"), agent(10, "second")}, {{20, "S", std::nullopt, {}}},
                   {{1, std::nullopt, "G"}}, {full, dangling}));
  EXPECT_EQ(rows("SELECT g.backoffice_id, g.type_id, p.backoffice_id, g.unit_id, g.kind_id, g.name, g.code, g.barcode, "
                 "g.sno_id, g.nds_id, g.purchase_cost, g.markup, g.cost, a.agent_name, s.name FROM good g LEFT JOIN good "
                 "p ON p.id = g.parent_id LEFT JOIN agent a ON a.id = g.agent_id LEFT JOIN supplier s ON s.id = "
                 "g.supplier_id WHERE g.cashbox_id = 1 AND g.type_id = 2 ORDER BY g.id"),
            (std::vector<std::string>{"30|2|1|11|1|Полный|A1|460|1|6|-5|7|1200|second|S",
                                      "31|2|NULL|NULL|NULL|Висячий|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL"}));
  EXPECT_EQ(scalar("SELECT count(*) FROM agent WHERE cashbox_id = 1 AND backoffice_id = 10"), 2);
}

// Only the row's existence matters for a good's reference. Unit 2 is not in seeded_dictionaries,
// so it is switched off, yet a good may still point at it.
TEST_F(SaveGoods, AnInactiveDictionaryRowMayStillBeNamed) {
  SyncGood g = good(30, "kg");
  g.unit = 2;  // kept from before, switched off by this run
  ASSERT_TRUE(save(seeded_dictionaries(), {}, {}, {}, {g}));
  EXPECT_EQ(rows("SELECT unit_id FROM good WHERE cashbox_id = 1"), std::vector<std::string>{"2"});
  EXPECT_EQ(scalar("SELECT active FROM good_unit WHERE id = 2"), 0);
}

// Any foreign key failure aborts the single transaction. The deletes, dictionary updates and
// inserts are all undone and the snapshots match. The progress already reported stays recorded: an
// agent failure stops after 55, while goods failures reach 85.
TEST_F(SaveGoods, AForeignKeyFailureRollsEverythingBack) {
  struct Case {
    const char* name;
    std::vector<SyncAgent> agents;
    std::vector<SyncGood> goods;
    std::vector<std::optional<float>> progress;
  };
  SyncGood bad_unit = good(41, "bad unit");
  bad_unit.unit = 999;
  SyncGood bad_nds = good(42, "bad nds");
  bad_nds.nds = 999;
  const std::vector<Case> cases = {
      {"unknown unit on the last good", {agent(10, "A")}, {good(40, "fine"), bad_unit}, {51, 52, 53, 54, 55, 65, 75, 85}},
      {"unknown VAT rate", {}, {bad_nds}, {51, 52, 53, 54, 55, 65, 75, 85}},
      {"unknown agent type", {agent(10, "A", {}, 999)}, {}, {51, 52, 53, 54, 55}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorded_.clear();
    const auto before = snapshot();
    auto d = seeded_dictionaries();
    // An extra unit makes the rollback also undo a dictionary insert, not only the updates.
    d.units.push_back({100, "new", "н", "новая", true});
    // The supplier has a phone, so supplier_phone inserts also run before the failure.
    auto r = save(d, c.agents, {{20, "S", std::nullopt, {"1"}}}, {{1, std::nullopt, "G"}}, c.goods);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().sqlite_code(), 787) << r.error().text();  // SQLITE_CONSTRAINT_FOREIGNKEY
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(conn_->in_transaction());
    EXPECT_EQ(recorded_, c.progress);
  }
}

// Fixes the whole statement sequence. Goods are deleted first because they reference agents and
// suppliers. Phone rows go before their agents and suppliers. Each dictionary is switched off
// before its upsert. Agents and their phones come next, then suppliers, then one good insert for
// the group and one for the good.
TEST_F(SaveGoods, StatementsInTheirOrder) {
  const std::string tail =
      " (id, key, value, name, active) VALUES (:id, :key, :value, :name, :active) ON CONFLICT (id) DO UPDATE SET "
      "key = excluded.key, value = excluded.value, name = excluded.name, active = excluded.active";
  const std::string good_insert =
      "INSERT INTO good (cashbox_id, backoffice_id, type_id, parent_id, unit_id, kind_id, name, code, barcode, sno_id, "
      "nds_id, purchase_cost, markup, cost, agent_id, supplier_id) VALUES (:cashbox_id, :backoffice_id, :type_id, "
      ":parent_id, :unit_id, :kind_id, :name, :code, :barcode, :sno_id, :nds_id, :purchase_cost, :markup, :cost, "
      ":agent_id, :supplier_id)";
  const Rows expected = {
      "BEGIN DEFERRED",
      "delete from good where cashbox_id = ?",
      "delete from agent_phone where agent_id IN (select id from agent where cashbox_id = ?)",
      "delete from agent_payment_operator_phone where agent_id IN (select id from agent where cashbox_id = ?)",
      "delete from agent_transfer_operator_phone where agent_id IN (select id from agent where cashbox_id = ?)",
      "delete from agent where cashbox_id = ?",
      "delete from supplier_phone where supplier_id IN (select id from supplier where cashbox_id = ?)",
      "delete from supplier where cashbox_id = ?",
      "update good_unit set active = 0",
      "INSERT INTO good_unit (id, key, value, name, fractional, active) VALUES (:id, :key, :value, :name, "
      ":fractional, :active) ON CONFLICT (id) DO UPDATE SET key = excluded.key, value = excluded.value, name = "
      "excluded.name, fractional = excluded.fractional, active = excluded.active",
      "update good_kind set active = 0",
      "INSERT INTO good_kind" + tail,
      "update good_sno set active = 0",
      "INSERT INTO good_sno" + tail,
      "update good_nds set active = 0",
      "INSERT INTO good_nds" + tail,
      "update agent_type set active = 0",
      "INSERT INTO agent_type" + tail,
      "INSERT INTO agent (cashbox_id, backoffice_id, type_id, agent_name, agent_operation, transfer_operator_name, "
      "transfer_operator_address, transfer_operator_inn) VALUES (:cashbox_id, :backoffice_id, :type_id, :agent_name, "
      ":agent_operation, :transfer_operator_name, :transfer_operator_address, :transfer_operator_inn)",
      "insert into agent_phone (agent_id, phone) values (:agent_id, :phone)",
      "insert into agent_payment_operator_phone (agent_id, phone) values (:agent_id, :phone)",
      "insert into agent_transfer_operator_phone (agent_id, phone) values (:agent_id, :phone)",
      "INSERT INTO supplier (cashbox_id, backoffice_id, name, inn) VALUES (:cashbox_id, :backoffice_id, :name, :inn)",
      "insert into supplier_phone (supplier_id, phone) values (:supplier_id, :phone)",
      good_insert,
      good_insert,
      "COMMIT",
  };
  std::vector<std::string> traced;
  // Tracing is installed only around the save and removed before the assertions, so the helper
  // queries are not recorded.
  sqlite3_trace_v2(conn_->handle(), SQLITE_TRACE_STMT, record_statement, &traced);
  // The agent's phone fields are listed in reverse table order, yet the expected inserts follow
  // the fixed table order.
  auto r = save(seeded_dictionaries(),
                {agent(10, "A",
                       {{"p", "phone_transaction_operator", "3"},
                        {"p", "phone_receiving_operator", "2"},
                        {"p", "phone_payment_agent", "1"}})},
                {{20, "S", std::nullopt, {"1"}}}, {{1, std::nullopt, "G"}}, {good(30, "g")});
  sqlite3_trace_v2(conn_->handle(), 0, nullptr, nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(traced, expected);
}

// Roots come first in received order, then each level grouped by parent order. In the last case,
// roots 10 and 12 come first. Then 13 as 10's child precedes 11 as 12's child, though 11 was
// received first. Then 14.
TEST(OrderGoodsGroups, ParentsFirstLevelByLevel) {
  struct Case {
    const char* name;
    std::vector<SyncGoodGroup> groups;
    std::vector<std::int64_t> order;
  };
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"child before its parent", {{2, 1, "child"}, {1, std::nullopt, "parent"}}, {1, 2}},
      {"received 4, 3, 2, 1", {{4, 2, "d"}, {3, 1, "c"}, {2, 1, "b"}, {1, std::nullopt, "a"}}, {1, 3, 2, 4}},
      {"roots in received order, then each level",
       {{10, std::nullopt, "r1"}, {11, 12, "x"}, {12, std::nullopt, "r2"}, {13, 10, "y"}, {14, 11, "z"}},
       {10, 12, 13, 11, 14}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ordered = order_goods_groups(c.groups);
    ASSERT_TRUE(ordered) << ordered.error().text();
    std::vector<std::int64_t> ids;
    for (const auto& g : *ordered) ids.push_back(g.id);
    EXPECT_EQ(ids, c.order);
  }
}

// When an id arrives twice, the later group replaces the earlier one and appears only once.
TEST(OrderGoodsGroups, TheLaterOfTwoGroupsWithOneIdComesOnce) {
  auto ordered = order_goods_groups({{1, std::nullopt, "first"}, {2, 1, "child"}, {1, std::nullopt, "second"}});
  ASSERT_TRUE(ordered);
  ASSERT_EQ(ordered->size(), 2u);
  EXPECT_EQ((*ordered)[0].name, "second");
  EXPECT_EQ((*ordered)[1].name, "child");
}

// One group that cannot be placed fails the whole list. This covers a missing parent, a group that
// is its own parent, and a ring together with its descendants. The debug line lists every lost
// group by id; the placeable "fine" group is not among them.
TEST(OrderGoodsGroups, UnplaceableGroupsFailTheWholeList) {
  struct Case {
    const char* name;
    std::vector<SyncGoodGroup> groups;
    std::string lost;
  };
  const std::vector<Case> cases = {
      {"missing parent",
       {{1, std::nullopt, "a"}, {2, 9, "b"}},
       R"({2: SyncGoodGroup { id: 2, parent_id: Some(9), name: "b" }})"},
      {"own parent", {{3, 3, "self"}}, R"({3: SyncGoodGroup { id: 3, parent_id: Some(3), name: "self" }})"},
      {"ring with a child",
       {{1, 2, "a"}, {2, 1, "b"}, {5, 1, "c"}, {6, std::nullopt, "fine"}},
       R"({1: SyncGoodGroup { id: 1, parent_id: Some(2), name: "a" }, )"
       R"(2: SyncGoodGroup { id: 2, parent_id: Some(1), name: "b" }, )"
       R"(5: SyncGoodGroup { id: 5, parent_id: Some(1), name: "c" }})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    util::log::LogCapture log;
    auto ordered = order_goods_groups(c.groups);
    ASSERT_FALSE(ordered);
    EXPECT_EQ(ordered.error().text(), "Не удалось разрешить ссылки для всех дочерних групп товаров.");
    // The failure is a BusinessError, not a storage error.
    ASSERT_NE(ordered.error().get<Error::BusinessError>(), nullptr);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"debug [backend::sync::goods] Потерянные группы товаров: " + c.lost});
  }
}

}  // namespace
}  // namespace backend::sync::goods::store_tests
