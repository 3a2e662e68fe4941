// The record helpers of the cash box, fiscal drive, setting, staff, catalogue and document tables.

#include <gtest/gtest.h>

#include "storage/agent.hpp"
#include "storage/cashbox.hpp"
#include "storage/coworker.hpp"
#include "storage/document.hpp"
#include "storage/fiscal_drive.hpp"
#include "storage/good.hpp"
#include "storage/open.hpp"
#include "storage/setting.hpp"
#include "storage/supplier.hpp"
#include "storage/test_support.hpp"

namespace storage {
namespace {

// Each test gets a fresh storage in its own temporary directory with two cash boxes, id 1 numbered
// N1 and id 2 numbered N2, so lookups can be checked for keeping cash boxes apart.
class Records : public ::testing::Test {
 protected:
  // The tests below rely on what storage::open lays down in a new file, such as the built-in owner
  // coworker with id 1, its 20 sections and the seeded roles. A fatal assertion here keeps the
  // test body from running.
  void SetUp() override {
    auto c = storage::open(dir.path());
    ASSERT_TRUE(c.has_value());
    // The Connection exists only once open succeeded, so it lives in an optional and is moved out
    // of the result.
    conn.emplace(std::move(*c));
    ASSERT_TRUE(conn->execute_batch("INSERT INTO cashbox (id, number) VALUES (1, 'N1'), (2, 'N2');"));
  }
  // This dereferences without a check, so it is only valid after SetUp has emplaced the
  // connection.
  Connection& c() { return *conn; }
  // Members are destroyed in reverse order, so conn, declared after dir, is closed before dir is
  // destroyed.
  test::TempDir dir;
  std::optional<Connection> conn;
};

// --- cash box, fiscal drive, setting ---

TEST_F(Records, CashboxIsFoundByIdOrNumber) {
  // find_cashbox takes one of the prepared select texts plus named parameters, so one reader
  // serves lookups by number and by id.
  auto by_number = cashbox::find_cashbox(c(), cashbox::select_by_number, {{":number", "N2"}});
  ASSERT_TRUE(by_number.has_value());
  EXPECT_EQ(by_number->id, 2);
  auto by_id = cashbox::find_cashbox(c(), cashbox::select_by_id, {{":id", 1}});
  ASSERT_TRUE(by_id.has_value());
  EXPECT_EQ(by_id->number, "N1");
  // A number with no row comes back as an error rather than an empty optional, so callers tell
  // "missing" from real failures through is_no_rows.
  auto missing = cashbox::find_cashbox(c(), cashbox::select_by_number, {{":number", "N9"}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().is_no_rows());
}

// Settings are keyed by cash box and key, and a NULL cash box marks a service-wide row. All three
// rows below share the key "storage_k".
TEST_F(Records, SettingsOfACashBoxAndServiceWideOnesStayApart) {
  // The fields are id, cashbox_id, key and value. A missing id makes save insert a new row.
  setting::Setting global{std::nullopt, std::nullopt, "storage_k", "g"};
  setting::Setting own{std::nullopt, 1, "storage_k", "c"};
  setting::Setting empty{std::nullopt, 2, "storage_k", std::nullopt};
  ASSERT_TRUE(model::save(global, c()));
  ASSERT_TRUE(model::save(own, c()));
  ASSERT_TRUE(model::save(empty, c()));

  // Passing no cash box matches only the NULL-cashbox row, not the rows of boxes 1 or 2, as the
  // comparison with global shows.
  auto g = setting::find_setting(c(), "storage_k", std::nullopt);
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(*g, global);
  auto o = setting::find_setting(c(), "storage_k", 1);
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(*o, own);
  // The outer result is the query's success and the inner optional is whether a row exists. Box
  // 2's row exists with a NULL value.
  auto e = setting::find_setting(c(), "storage_k", 2);
  ASSERT_TRUE(e.has_value() && e->has_value());
  EXPECT_FALSE((*e)->value.has_value());  // found, with no value
  // An unknown key is a success holding an empty optional, unlike find_cashbox, which reports an
  // error for a missing row.
  auto none = setting::find_setting(c(), "storage_other", 1);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());

  // The writer's way: look up, change, save the found row.
  auto found = setting::find_setting(c(), "storage_k", std::nullopt).value().value();
  // The found row keeps its id, so this save updates in place. Three rows remain and only the
  // NULL-cashbox value changes from "g" to "g2".
  found.value = "g2";
  ASSERT_TRUE(model::save(found, c()));
  // ifnull prints the service-wide row's cash box as NULL, and ordering by id keeps the insertion
  // order global, own, empty.
  EXPECT_EQ(test::rows(c(), "SELECT ifnull(cashbox_id, 'NULL'), value FROM setting ORDER BY id"),
            (std::vector<std::string>{"NULL|g2", "1|c", "2|NULL"}));
}

// Two cash boxes hold a drive with the same number, "FN", so a lookup by number alone has to
// choose between them.
TEST_F(Records, NewestRowOfADriveNumberWins) {
  // The fields are id, cashbox_id, number and current.
  fiscal_drive::FiscalDrive a{std::nullopt, 1, "FN", 0};
  fiscal_drive::FiscalDrive b{std::nullopt, 2, "FN", 1};
  ASSERT_TRUE(model::save(a, c()));
  ASSERT_TRUE(model::save(b, c()));
  // b was saved second and wins, even though it belongs to box 2, because this select looks at the
  // number alone.
  auto newest = fiscal_drive::find_fiscal_drive(c(), fiscal_drive::select_newest_by_number, {{":number", "FN"}});
  ASSERT_TRUE(newest.has_value());
  EXPECT_EQ(*newest, b);
  // Narrowing by cash box 1 returns a although b is newer.
  auto of_box = fiscal_drive::find_fiscal_drive(c(), fiscal_drive::select_by_cashbox_and_number,
                                                {{":cashbox_id", 1}, {":number", "FN"}});
  ASSERT_TRUE(of_box.has_value());
  EXPECT_EQ(*of_box, a);
}

// --- staff ---

constexpr std::string_view coworker_columns =
    "SELECT cw.id, cw.backoffice_id, cw.role_id, cw.firstname, cw.lastname, cw.middlename, cw.login, cw.phone, cw.inn, "
    "cw.code, cw.is_internet_cashier, cw.def, cw.active FROM coworker cw ";

// A cash box gets its owner by copying the seeded default coworker (def = 1), linking the copy to
// the box and granting it every section the default holds.
TEST_F(Records, DefaultCoworkerCopyGivesACashBoxItsOwner) {
  // The default-coworker copy as the connect step runs it, in one transaction.
  auto r = in_transaction(c(), [](Connection& conn) -> DbResult<std::int64_t> {
    // The coworker_columns prefix gives the column order the coworker reader expects. A new
    // storage has exactly one def = 1 row, the built-in owner with id 1.
    auto def = coworker::query_coworker(conn, std::string(coworker_columns) + "WHERE cw.def = 1");
    if (!def) return std::unexpected(def.error());
    // The copy still carries id 1. insert_coworker_for_cashbox ignores it and writes the new row's
    // id back into copy.
    auto copy = *def;
    copy.def = 0;
    copy.active = 1;
    if (auto i = coworker::insert_coworker_for_cashbox(conn, copy, 1); !i) return std::unexpected(i.error());
    // Sections are read through the default's id, not copy.id, because the new row has none yet.
    auto sections = coworker::coworker_sections(conn, *def->id);
    if (!sections) return std::unexpected(sections.error());
    for (auto s : *sections) {
      // The fields are id, coworker_id and section_id. With no id, each save inserts a grant for
      // the new coworker.
      coworker::CoworkerSection granted{std::nullopt, *copy.id, s.section_id};
      if (auto saved = model::save(granted, conn); !saved) return std::unexpected(saved.error());
    }
    // Any earlier step's error leaves the lambda as an unexpected value, so in_transaction
    // receives the failure instead of this id.
    return *copy.id;
  });
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_NE(*r, 1);  // a new row, though the copy still carried the default's id
  // Exactly one link exists, box 1 to the new coworker. The default row gets no link of its own.
  EXPECT_EQ(test::rows(c(), "SELECT cashbox_id, coworker_id FROM cashbox_coworker"),
            std::vector<std::string>{"1|" + std::to_string(*r)});
  // 20 is the seeded owner's section count, so every section was copied over.
  EXPECT_EQ(test::scalar(c(), "SELECT COUNT(*) FROM coworker_section WHERE coworker_id = " + std::to_string(*r)), 20);

  // Of box 1's coworkers, only the copy is linked, so the role key 'owner' finds it by joining
  // through role_id.
  auto owner = coworker::query_coworker(
      c(), std::string(coworker_columns) +
               "JOIN cashbox_coworker cc ON cc.coworker_id = cw.id JOIN role r ON r.id = cw.role_id "
               "WHERE cc.cashbox_id = :cashbox_id AND r.key = 'owner'",
      {{":cashbox_id", 1}});
  ASSERT_TRUE(owner.has_value());
  EXPECT_EQ(owner->id, *r);
  EXPECT_EQ(owner->login, "owner");
  // The stored copy has def 0, so a later def = 1 lookup still finds only the seeded row.
  EXPECT_EQ(owner->def, 0u);
}

TEST_F(Records, InsertForCashboxAlwaysInsertsAndReplacesTheId) {
  coworker::Coworker w;
  w.id = 1;  // names the built-in owner's row: still a new row
  w.role_id = 3;
  w.firstname = "Ivan";
  // The coworker is linked to box 2. The row is inserted even though w.id named an existing row.
  ASSERT_TRUE(coworker::insert_coworker_for_cashbox(c(), w, 2));
  ASSERT_TRUE(w.id.has_value());
  EXPECT_NE(*w.id, 1);
  // The count of 2 is the seeded owner plus the new row.
  EXPECT_EQ(test::scalar(c(), "SELECT COUNT(*) FROM coworker"), 2);
  // Row 1 keeps the seeded first name, so the insert did not overwrite it.
  EXPECT_EQ(test::rows(c(), "SELECT firstname FROM coworker WHERE id = 1"), std::vector<std::string>{"Администратор"});

  // A link to a cash box that does not exist fails after the coworker row was written; the
  // caller's transaction decides what stays.
  coworker::Coworker orphan;
  orphan.role_id = 3;
  auto r = coworker::insert_coworker_for_cashbox(c(), orphan, 99);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "FOREIGN KEY constraint failed");
  // The count of 3 is the seeded owner, w and the orphan, whose row stays because no transaction
  // wraps this call.
  EXPECT_EQ(test::scalar(c(), "SELECT COUNT(*) FROM coworker"), 3);
}

// Sign-in needs active to be exactly 1. Coworker 11 (active 0) and coworker 12 (active 2) are both
// refused even with a right code.
TEST_F(Records, SignInFindsOnlyActiveCoworkersByCode) {
  ASSERT_TRUE(c().execute_batch(
      "INSERT INTO coworker (id, role_id, code, active) VALUES (10, 3, '1111', 1), (11, 3, '2222', 0), (12, 3, '3333', 2);"
      "INSERT INTO cashbox_coworker VALUES (1, 10), (1, 11), (1, 12);"));
  // The query joins through cashbox_coworker so that only coworkers linked to the given box can
  // match a code.
  const std::string by_code = std::string(coworker_columns) +
                              "JOIN cashbox_coworker cc ON cc.coworker_id = cw.id "
                              "WHERE cc.cashbox_id = :cashbox_id AND cw.code = :code AND cw.active = 1";
  auto active = coworker::query_coworker(c(), by_code, {{":cashbox_id", 1}, {":code", "1111"}});
  ASSERT_TRUE(active.has_value());
  EXPECT_EQ(active->id, 10);
  // "2222" belongs to an inactive coworker and "3333" to one stored with active 2. Neither
  // matches, and both give a no-rows error.
  for (auto code : {"2222", "3333"}) {
    auto r = coworker::query_coworker(c(), by_code, {{":cashbox_id", 1}, {":code", code}});
    ASSERT_FALSE(r.has_value()) << code;
    EXPECT_TRUE(r.error().is_no_rows());
  }
  // Read without the active filter, coworker 12 comes back with active 2 unchanged, so the reader
  // does not fold the value to a boolean.
  auto two = coworker::query_coworker(c(), std::string(coworker_columns) + "WHERE cw.id = :id", {{":id", 12}});
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->active, 2u);
}

// role_id_by_key maps a role's key to its id: the seeds give owner 1 and cashier 3.
TEST_F(Records, RolesAndSections) {
  EXPECT_EQ(coworker::role::role_id_by_key(c(), "owner"), 1);
  EXPECT_EQ(coworker::role::role_id_by_key(c(), "cashier"), 3);
  // An unknown key is an error with the text "Query returned no rows", not an empty value.
  auto missing = coworker::role::role_id_by_key(c(), "nobody");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "Query returned no rows");

  // A coworker with no grants, or one that does not exist like 42, gives an empty list rather than
  // an error.
  auto none = coworker::coworker_sections(c(), 42);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  auto owner = coworker::coworker_sections(c(), 1);
  ASSERT_TRUE(owner.has_value());
  // The seeded owner holds all 20 sections. The first entry is grant 1 of coworker 1 for section
  // 1.
  ASSERT_EQ(owner->size(), 20u);
  EXPECT_EQ(owner->front(), (coworker::CoworkerSection{1, 1, 1}));

  // query_one is generic over the record type. RoleR reads id, key and name in that column order.
  auto role = model::query_one<coworker::RoleR>(c(), "select id, key, name from role where id = :id", {{":id", 3}});
  ASSERT_TRUE(role.has_value());
  EXPECT_EQ(role->key, "cashier");
}

TEST_F(Records, CoworkerWithNullInARequiredColumnCannotBeRead) {
  // CREATE TABLE AS copies the rows but no NOT NULL constraints, so the temporary copy can hold a
  // NULL the real table would refuse.
  ASSERT_TRUE(c().execute_batch("PRAGMA foreign_keys = OFF; CREATE TEMP TABLE loose AS SELECT * FROM coworker;"
                                "UPDATE loose SET is_internet_cashier = NULL; PRAGMA foreign_keys = ON;"));
  auto r = coworker::query_coworker(c(), "SELECT * FROM loose");
  ASSERT_FALSE(r.has_value());
  // Counting from 0, is_internet_cashier is column 10 of the coworker row. The reader fails the
  // whole read instead of taking a default.
  EXPECT_EQ(r.error().text(), "Invalid column type Null at index: 10, name: is_internet_cashier");
}

// --- catalogue ---

TEST_F(Records, GoodsAreFoundOnlyInTheirCashBox) {
  // The fields set here are the good's NOT NULL columns plus a cost and a VAT id.
  good::Good g;
  g.cashbox_id = 1;
  g.type_id = 2;
  g.name = "Tea";
  g.cost = 12000;
  g.nds_id = 7;
  // save fills g.id, which the lookups below use.
  ASSERT_TRUE(model::save(g, c()));
  auto found = good::find_good(c(), 1, *g.id);
  ASSERT_TRUE(found.has_value() && found->has_value());
  EXPECT_EQ(**found, g);
  // The same id under cash box 2 gives an empty optional, not an error.
  auto other = good::find_good(c(), 2, *g.id);
  ASSERT_TRUE(other.has_value());
  EXPECT_FALSE(other->has_value());

  // SQLite keeps 'x' as text in an INTEGER column, so the write succeeds and the failure only
  // shows when the row is read.
  ASSERT_TRUE(c().execute_batch("UPDATE good SET cost = 'x'"));
  auto bad = good::find_good(c(), 1, *g.id);
  ASSERT_FALSE(bad.has_value());
  // Counting from 0, cost is column 14 of the good row: id, cashbox_id, backoffice_id, type_id,
  // parent_id, unit_id, kind_id, name, code, barcode, sno_id, nds_id, purchase_cost, markup, cost.
  EXPECT_EQ(bad.error().text(), "Invalid column type Text at index: 14, name: cost");
}

TEST_F(Records, EditsOverwriteWithAbsentValues) {
  // The seventeen values follow the good columns in order, from id and cashbox_id through agent_id
  // and supplier_id.
  good::Good g{5, 1, 77, 2, 3, 11, 1, "Old", "C", "B", 1, 2, 100, 20, 120, 4, 6};
  good::GoodEdit edit;
  edit.id = 5;
  edit.name = "New";
  edit.cost = 150;
  edit.barcode = "B2";
  // The edit keeps id, cashbox_id, backoffice_id and type_id and overwrites every other field.
  // Absent edit fields become empty, so parent 3 and unit 11 are cleared, while name "New",
  // barcode "B2" and cost 150 come in.
  good::apply_good_edit(edit, g);
  EXPECT_EQ(g, (good::Good{5, 1, 77, 2, std::nullopt, std::nullopt, std::nullopt, "New", std::nullopt, "B2",
                           std::nullopt, std::nullopt, std::nullopt, std::nullopt, 150, std::nullopt, std::nullopt}));

  good::Good group{8, 1, std::nullopt, 1, 3, 11, 1, "Group", "C", std::nullopt, 1, 2, 100, 20, 120, 4, 6};
  // The three values land in id, parent_id and name. The id changes from 8 to 9, parent 3 is
  // cleared and every other field stays, unlike a good edit.
  good::apply_group_edit({9, std::nullopt, "Renamed"}, group);
  EXPECT_EQ(group, (good::Good{9, 1, std::nullopt, 1, std::nullopt, 11, 1, "Renamed", "C", std::nullopt, 1, 2, 100, 20,
                               120, 4, 6}));
}

TEST_F(Records, DeactivatingVatRatesSwitchesEveryRowOff) {
  // Every good_nds row is switched off: all 8 seeded rates end with active 0. The 12 good_kind
  // rows stay active.
  ASSERT_TRUE(good::deactivate_good_nds(c()));
  EXPECT_EQ(test::scalar(c(), "SELECT COUNT(*) FROM good_nds WHERE active = 0"), 8);
  EXPECT_EQ(test::scalar(c(), "SELECT COUNT(*) FROM good_kind WHERE active = 1"), 12);
}

TEST_F(Records, AgentPhonesOfACashBox) {
  // a belongs to cash box 1 and b to cash box 2. Both have type 3 and no operator details.
  agent::Agent a{std::nullopt, 1, 500, 3, "Agent", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  agent::Agent b{std::nullopt, 2, 501, 3, "Other", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  ASSERT_TRUE(model::save(a, c()));
  ASSERT_TRUE(model::save(b, c()));
  // Phones go straight into two of the three phone tables, and a's transfer-operator phone sits in
  // a table apart from its own phones.
  for (auto [table, agent_id, phone] : {std::tuple{"agent_phone", *a.id, "+71"}, std::tuple{"agent_phone", *a.id, "+72"},
                                        std::tuple{"agent_phone", *b.id, "+73"},
                                        std::tuple{"agent_transfer_operator_phone", *a.id, "+74"}}) {
    ASSERT_TRUE(c().execute(std::string("insert into ") + table + " (agent_id, phone) values (:agent_id, :phone)",
                            {{":agent_id", agent_id}, {":phone", phone}}));
  }
  using agent::AgentPhoneTable;
  using Phones = std::vector<std::pair<std::int64_t, std::string>>;
  // Box 1 yields a's two phones in insertion order. b's "+73" is left out because b belongs to box
  // 2.
  EXPECT_EQ(agent::agent_phones(c(), AgentPhoneTable::Agent, 1), (Phones{{*a.id, "+71"}, {*a.id, "+72"}}));
  EXPECT_EQ(agent::agent_phones(c(), AgentPhoneTable::TransferOperator, 1), (Phones{{*a.id, "+74"}}));
  // The payment-operator table has no rows, and the unknown box 3 matches nothing. Both give empty
  // lists, not errors.
  EXPECT_EQ(agent::agent_phones(c(), AgentPhoneTable::PaymentOperator, 1), Phones{});
  EXPECT_EQ(agent::agent_phones(c(), AgentPhoneTable::Agent, 3), Phones{});

  // One NULL phone fails the whole list. The phone is column 1 of the (agent id, phone) pair the
  // query reads.
  ASSERT_TRUE(c().execute("insert into agent_phone (agent_id, phone) values (:a, NULL)", {{":a", *a.id}}));
  auto null_phone = agent::agent_phones(c(), AgentPhoneTable::Agent, 1);
  ASSERT_FALSE(null_phone.has_value());
  EXPECT_EQ(null_phone.error().text(), "Invalid column type Null at index: 1, name: phone");

  // table_name maps each enumerator to its table, the same names the inserts above use.
  EXPECT_EQ(agent::table_name(AgentPhoneTable::PaymentOperator), "agent_payment_operator_phone");
  EXPECT_EQ(agent::table_name(AgentPhoneTable::Agent), "agent_phone");
  EXPECT_EQ(agent::table_name(AgentPhoneTable::TransferOperator), "agent_transfer_operator_phone");
  EXPECT_EQ(static_cast<int>(AgentPhoneTable::Agent), 1);
}

TEST_F(Records, SupplierNeedsItsBackofficeId) {
  // The fields are id, cashbox_id, backoffice_id, name and inn.
  supplier::Supplier s{std::nullopt, 1, 900, "Supplier", "7700"};
  ASSERT_TRUE(model::save(s, c()));
  const auto one = "select id, cashbox_id, backoffice_id, name, inn from supplier where cashbox_id = :cashbox_id and id = :id";
  auto read = model::query_one<supplier::Supplier>(c(), one, {{":cashbox_id", 1}, {":id", *s.id}});
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, s);
  // The schema allows a NULL backoffice_id, but the supplier reader needs one, so every row of the
  // box fails as a group.
  ASSERT_TRUE(c().execute_batch("UPDATE supplier SET backoffice_id = NULL"));
  auto all = model::query_all<supplier::Supplier>(
      c(), "select id, cashbox_id, backoffice_id, name, inn from supplier where cashbox_id = :cashbox_id",
      {{":cashbox_id", 1}});
  ASSERT_FALSE(all.has_value());
  EXPECT_EQ(all.error().text(), "Invalid column type Null at index: 2, name: backoffice_id");
}

// --- documents ---

document::Document receipt(std::int64_t fiscal_drive_id, std::uint32_t number, std::string reference) {
  // The helper fills the document's required columns for cash box 1 and the seeded coworker 1 with
  // code 3. The caller picks the drive, the fiscal document number and the reference.
  document::Document d;
  d.cashbox_id = 1;
  d.fiscal_drive_id = fiscal_drive_id;
  d.coworker_id = 1;
  d.data = R"({"receipt":{}})";
  d.ffd = 4;
  d.sent = 0;
  d.fiscal_document_number = number;
  d.code_id = 3;
  d.date_time = "2024-05-01T10:00:00";
  d.date_timestamp = 1714546800;
  d.shift_number = 12;
  d.operation_type_id = 1;
  d.amount_cash = 10000;
  d.amount_total = 10000;
  d.amount_nds20 = 1667;
  d.reference_number = std::move(reference);
  return d;
}

TEST_F(Records, DocumentsAndItemsRoundTrip) {
  fiscal_drive::FiscalDrive fd{std::nullopt, 1, "FN-1", 1};
  ASSERT_TRUE(model::save(fd, c()));
  auto d = receipt(*fd.id, 7, "R-1");
  ASSERT_TRUE(model::save(d, c()));
  // The select lists every document column in the order the Document reader expects, and "order by
  // id desc limit 1" picks the newest matching row.
  const std::string select =
      "select id, cashbox_id, fiscal_drive_id, coworker_id, data, ffd, sent, fiscal_document_number, code_id, date_time, "
      "date_timestamp, shift_number, operation_type_id, correction_type_id, amount_cash, amount_electronic, "
      "amount_prepay, amount_postpay, amount_counter, amount_total, amount_nds18, amount_nds20, amount_nds10, "
      "amount_nds_calc_18, amount_nds_calc_20, amount_nds_calc_10, amount_nds_calc_0, amount_without_nds, "
      "reference_number from document where cashbox_id = :cashbox_id and fiscal_drive_id = :fiscal_drive_id and "
      "fiscal_document_number = :fiscal_document_number order by id desc limit 1";
  auto read = model::query_one<document::Document>(
      c(), select, {{":cashbox_id", 1}, {":fiscal_drive_id", *fd.id}, {":fiscal_document_number", 7}});
  ASSERT_TRUE(read.has_value()) << read.error().text();
  // Full equality shows that every field saved, including the defaulted amounts, reads back
  // unchanged.
  EXPECT_EQ(*read, d);
  EXPECT_EQ(test::rows(c(), "SELECT ffd, sent FROM document"), std::vector<std::string>{"4|0"});

  // An item without a good is stored with a NULL good_id, as the ifnull check shows.
  document::DocumentItem free_text;
  free_text.document_id = *d.id;
  free_text.good_name = "Service";
  ASSERT_TRUE(model::save(free_text, c()));
  EXPECT_EQ(test::rows(c(), "SELECT ifnull(good_id, 'NULL'), good_name FROM document_item"),
            std::vector<std::string>{"NULL|Service"});

  document::DocumentItem orphan;
  orphan.document_id = 999;
  // Document 999 does not exist, so the item's foreign key refuses the insert.
  auto r = model::save(orphan, c());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "FOREIGN KEY constraint failed");
}

TEST_F(Records, ReferenceNumberOfTheNewestDocumentWins) {
  fiscal_drive::FiscalDrive fd{std::nullopt, 1, "FN-1", 1};
  ASSERT_TRUE(model::save(fd, c()));
  // Both documents share drive and number 7 and differ only in their reference, so only the order
  // by id can choose between them.
  auto older = receipt(*fd.id, 7, "old");
  auto newer = receipt(*fd.id, 7, "new");
  ASSERT_TRUE(model::save(older, c()));
  ASSERT_TRUE(model::save(newer, c()));
  // This statement uses positional "?" parameters, bound in order by bind_positional. Sorting by
  // id descending puts the newer row first.
  auto st = c().prepare("select d.reference_number from document d join fiscal_drive f on f.id = d.fiscal_drive_id "
                        "where f.number = ? and d.fiscal_document_number = ? order by d.id desc");
  ASSERT_TRUE(st.has_value());
  ASSERT_TRUE(st->bind_positional({"FN-1", 7}));
  // step yields an expected holding a bool. value_or(false) makes both a read error and an empty
  // result fail this assertion.
  ASSERT_TRUE(st->step().value_or(false));
  EXPECT_EQ(st->get<std::optional<std::string>>(0).value(), "new");
}

TEST_F(Records, CodeIdIsASigned32BitNumber) {
  struct Case {
    const char* stored;
    std::string result;
  };
  // The cases sit at the edges of the 32-bit signed range: 2147483647 passes, one above it and one
  // below -2147483648 fail with a range error, and NULL fails with a type error that also names
  // the column.
  const Case cases[] = {
      {"-8", "-8"},
      {"41", "41"},
      {"2147483647", "2147483647"},
      {"2147483648", "Integer 2147483648 out of range at index 0"},
      {"-2147483649", "Integer -2147483649 out of range at index 0"},
      {"NULL", "Invalid column type Null at index: 0, name: code_id"},
  };
  for (const auto& k : cases) {
    // The literal is aliased to code_id because read_code_id finds its column by name.
    auto st = c().prepare(std::string("SELECT ") + k.stored + " AS code_id");
    ASSERT_TRUE(st.has_value());
    ASSERT_TRUE(st->step().value_or(false));
    auto r = document::read_code_id(*st);
    // Each outcome becomes one string, either the number or the error text, so one comparison
    // covers both.
    EXPECT_EQ(r ? std::to_string(*r) : r.error().text(), k.result) << k.stored;
  }
  // Without a column named code_id, the lookup by name fails before any value is read.
  auto st = c().prepare("SELECT 1 AS other");
  ASSERT_TRUE(st.has_value());
  ASSERT_TRUE(st->step().value_or(false));
  EXPECT_EQ(document::read_code_id(*st).error().text(), "Invalid column name: code_id");
}

// Each call appends " and <column> in (?,...)" with one placeholder per value and pushes the
// values onto params in the same order. An empty list appends nothing.
TEST(PushInCondition, AppendsOnePlaceholderPerValue) {
  std::string sql = "select id from document where cashbox_id = ? and code_id > 0";
  std::vector<ParamValue> params{ParamValue(std::int64_t{1})};
  const std::int64_t codes[] = {3, 31};
  document::push_in_condition(sql, params, "code_id", codes);
  // With no values, the SQL and params stay as they were, so no empty "in ()" appears.
  document::push_in_condition(sql, params, "operation_type_id", {});
  const std::int64_t coworkers[] = {5};
  document::push_in_condition(sql, params, "coworker_id", coworkers);
  EXPECT_EQ(sql, "select id from document where cashbox_id = ? and code_id > 0 and code_id in (?,?) and coworker_id in (?)");
  // The leading cashbox value stays first, then 3 and 31, then 5, which is the order of the
  // placeholders in the text.
  EXPECT_EQ(params, (std::vector<ParamValue>{std::int64_t{1}, std::int64_t{3}, std::int64_t{31}, std::int64_t{5}}));
}

TEST_F(Records, PushInConditionBindsInAppendOrder) {
  fiscal_drive::FiscalDrive fd{std::nullopt, 1, "FN-1", 1};
  ASSERT_TRUE(model::save(fd, c()));
  // Each tuple gives a document's code, operation type and fiscal document number. The document
  // with code 5 gets no operation type.
  for (auto [code, op, number] : {std::tuple{3, 1, 1u}, std::tuple{3, 2, 2u}, std::tuple{31, 1, 3u}, std::tuple{5, 1, 4u}}) {
    auto d = receipt(*fd.id, number, "r");
    d.code_id = code;
    d.operation_type_id = code == 5 ? std::nullopt : std::optional<std::int64_t>(op);
    ASSERT_TRUE(model::save(d, c()));
  }
  std::string sql = "select fiscal_document_number from document where cashbox_id = ? and code_id > 0";
  std::vector<ParamValue> params{ParamValue(std::int64_t{1})};
  const std::int64_t codes[] = {3, 31};
  const std::int64_t ops[] = {1};
  // Filtering on code 3 or 31 with operation 1 keeps document 1 (3, 1) and document 3 (31, 1). It
  // drops document 2 (operation 2) and document 4 (code 5).
  document::push_in_condition(sql, params, "code_id", codes);
  document::push_in_condition(sql, params, "operation_type_id", ops);
  // The order clause is appended after every condition because push_in_condition always adds to
  // the end of the text. All four share the helper's timestamp, so the fiscal number decides.
  sql += " order by date_timestamp desc, fiscal_document_number desc";
  auto st = c().prepare(sql);
  ASSERT_TRUE(st.has_value());
  ASSERT_TRUE(st->bind_positional(params));
  std::vector<std::uint32_t> numbers;
  while (st->step().value_or(false)) numbers.push_back(st->get<std::uint32_t>(0).value());
  // The result 3, 1 is the two kept documents, highest fiscal number first.
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{3, 1}));
}

}  // namespace
}  // namespace storage
