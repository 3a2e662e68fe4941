// The structure of a new storage.sqlite, checked against the tables as designed (written out
// here by hand, independently of sql/schema.sql), and its seed rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "storage/migrations.hpp"
#include "storage/open.hpp"
#include "storage/test_support.hpp"

namespace storage {
namespace {

using test::ColumnInfo;
using test::ForeignKeyInfo;
using test::IndexInfo;

// A column: "name TYPE [nn] [=default] [pkN]".
ColumnInfo parse_column(std::string_view text) {
  // Whitespace splits the text. The first two words are the name and type, and each later word is
  // a flag. Unset fields start empty, false or 0.
  std::istringstream in{std::string(text)};
  ColumnInfo c{"", "", false, "", 0};
  in >> c.name >> c.type;
  // For example, "cashbox_id INTEGER nn pk1" gives not-null with pk 1, and "websocket INTEGER nn
  // =0" gives the default text "0". A bare "pk" means 1. A word matching no flag is silently
  // dropped.
  for (std::string word; in >> word;) {
    if (word == "nn") c.notnull = true;
    else if (word[0] == '=') c.dflt = word.substr(1);
    else if (word.starts_with("pk")) c.pk = word.size() > 2 ? std::stoi(word.substr(2)) : 1;
  }
  return c;
}

// An index: "origin unique name col,col" (origin c, u or pk; unique 0 or 1).
IndexInfo parse_index(std::string_view text) {
  // The four fields are separated by spaces, and the column list is split at commas. For example,
  // "c 0 section_parent_id_index parent_id" is a created, non-unique index on one column.
  std::istringstream in{std::string(text)};
  IndexInfo i;
  std::string unique, cols;
  in >> i.origin >> unique >> i.name >> cols;
  // Any text other than "1" counts as non-unique.
  i.unique = unique == "1";
  std::istringstream c(cols);
  for (std::string col; std::getline(c, col, ',');) i.columns.push_back(col);
  return i;
}

// A foreign key: "from table to".
ForeignKeyInfo parse_fk(std::string_view text) {
  // For example, "role_id role id" means column role_id refers to role.id.
  std::istringstream in{std::string(text)};
  ForeignKeyInfo f;
  in >> f.from >> f.table >> f.to;
  return f;
}

// One table as designed, given as compact strings that are parsed only when compared.
// without_rowid defaults to false, and only cashbox_coworker sets it.
struct Expected {
  std::string_view table;
  bool autoincrement;
  std::vector<std::string_view> columns;
  std::vector<std::string_view> indexes;
  std::vector<std::string_view> foreign_keys;
  std::vector<std::string_view> constraints;
  bool without_rowid = false;
};

// This is the shared column list of agent_type, good_kind, good_nds and good_sno. Each call builds
// a new vector.
std::vector<std::string_view> dictionary_columns() {
  return {"id INTEGER nn pk", "key TEXT nn", "value INTEGER nn", "name TEXT nn", "active INTEGER nn =1"};
}

// This builds the shared shape of the phone tables: id, a nullable backoffice_id, a required owner
// column and phone, one foreign key to the owner's id, and AUTOINCREMENT.
Expected phone_table(std::string_view name, std::string_view owner_column, std::string_view owner_table,
                     std::vector<std::string_view> indexes, std::string_view constraint) {
  // The composed texts go into a function-level static vector so they outlive this call. The views
  // taken from back() point into those strings.
  static std::vector<std::string> storage;  // keeps the composed texts alive
  storage.push_back(std::string(owner_column) + " INTEGER nn");
  std::string_view owner_col = storage.back();
  // The foreign-key text has the "from table to" form that parse_fk reads, for example "agent_id
  // agent id".
  storage.push_back(std::string(owner_column) + " " + std::string(owner_table) + " id");
  std::string_view fk = storage.back();
  return {name, true, {"id INTEGER nn pk", "backoffice_id INTEGER", owner_col, "phone TEXT"}, indexes, {fk}, {constraint}};
}

const std::vector<Expected>& expected_tables() {
  // The list is built once, on the first call. HasExactlyTheDesignedTables requires the new
  // storage's table names to match this list exactly, so a table added to the schema needs an
  // entry here.
  static const std::vector<Expected> tables = {
      {"cashbox", true,
       {"id INTEGER nn pk", "uid TEXT", "rnm TEXT", "number TEXT", "model TEXT", "inn TEXT", "code TEXT", "token TEXT",
        "websocket INTEGER nn =0", "is_remote INTEGER nn =0", "demo INTEGER nn =0", "cash INTEGER nn =0",
        "last INTEGER nn =0"},
       {"u 1 sqlite_autoindex_cashbox_1 uid", "u 1 sqlite_autoindex_cashbox_2 number"},
       {},
       {}},
      {"role", true, {"id INTEGER nn pk", "key TEXT nn", "name TEXT nn"}, {}, {}, {}},
      {"section", true,
       {"id INTEGER nn pk", "parent_id INTEGER", "key TEXT nn", "name TEXT nn"},
       {"c 0 section_parent_id_index parent_id"},
       {},
       {}},
      {"coworker", true,
       {"id INTEGER nn pk", "backoffice_id INTEGER", "role_id INTEGER nn", "firstname TEXT", "lastname TEXT",
        "middlename TEXT", "login TEXT", "phone TEXT", "inn TEXT", "code TEXT", "is_internet_cashier INTEGER nn =0",
        "def INTEGER nn =0", "active INTEGER nn =1"},
       {},
       {"role_id role id"},
       {}},
      {"cashbox_coworker", false,
       {"cashbox_id INTEGER nn pk1", "coworker_id INTEGER nn pk2"},
       {"pk 1 sqlite_autoindex_cashbox_coworker_1 cashbox_id,coworker_id",
        "c 0 cashbox_coworker__cashbox_id__index cashbox_id", "c 0 cashbox_coworker__coworker_id__index coworker_id"},
       {"cashbox_id cashbox id", "coworker_id coworker id"},
       {},
       true},
      {"coworker_section", true,
       {"id INTEGER nn pk", "coworker_id INTEGER nn", "section_id INTEGER nn"},
       {"c 0 coworker_section_coworker_id_index coworker_id", "c 0 coworker_section_section_id_index section_id"},
       {"coworker_id coworker id", "section_id section id"},
       {"coworker_section_coworker_id_fk", "coworker_section_section_id_fk"}},
      {"setting", true,
       {"id INTEGER nn pk", "cashbox_id INTEGER", "key TEXT nn", "value TEXT"},
       {"c 1 setting_cashbox_id_key_uindex cashbox_id,key"},
       {"cashbox_id cashbox id"},
       {"setting_cashbox_id_fk"}},
      {"agent_type", true, dictionary_columns(), {}, {}, {}},
      {"agent", true,
       {"id INTEGER nn pk", "cashbox_id INTEGER nn", "backoffice_id INTEGER nn", "type_id INTEGER nn",
        "agent_name TEXT", "agent_operation TEXT", "transfer_operator_name TEXT", "transfer_operator_address TEXT",
        "transfer_operator_inn TEXT"},
       {"c 0 agent_cashbox_id_index cashbox_id", "c 0 agent_backoffice_id_index backoffice_id",
        "c 0 agent_type_id_index type_id"},
       {"cashbox_id cashbox id", "type_id agent_type id"},
       {"agent_cashbox_id_fk", "agent_agent_type_id_fk"}},
      phone_table("agent_payment_operator_phone", "agent_id", "agent",
                  {"c 0 agent_payment_operator_phone_backoffice_id_index backoffice_id",
                   "c 0 agent_payment_operator_phone_agent_id_index agent_id"},
                  "agent_payment_operator_phone_agent_id_fk"),
      phone_table("agent_phone", "agent_id", "agent",
                  {"c 0 agent_phone_backoffice_id_index backoffice_id", "c 0 agent_phone_agent_id_index agent_id"},
                  "agent_phone_agent_id_fk"),
      phone_table("agent_transfer_operator_phone", "agent_id", "agent",
                  {"c 0 agent_transfer_operator_phone_backoffice_id_index backoffice_id",
                   "c 0 agent_transfer_operator_phone_agent_id_index agent_id"},
                  "agent_transfer_operator_phone_agent_id_fk"),
      {"supplier", true,
       {"id INTEGER nn pk", "cashbox_id INTEGER nn", "backoffice_id INTEGER", "name TEXT nn", "inn TEXT"},
       {"c 0 supplier_cashbox_id_index cashbox_id", "c 0 supplier_backoffice_id_index backoffice_id"},
       {"cashbox_id cashbox id"},
       {"supplier_cashbox_id_fk"}},
      // The constraint's name says "agent": existing files carry it so.
      phone_table("supplier_phone", "supplier_id", "supplier",
                  {"c 0 supplier_phone_backoffice_id_index backoffice_id",
                   "c 0 supplier_phone_supplier_id_index supplier_id"},
                  "supplier_phone_agent_id_fk"),
      {"good_kind", true, dictionary_columns(), {}, {}, {}},
      {"good_nds", true, dictionary_columns(), {}, {}, {}},
      {"good_sno", true, dictionary_columns(), {}, {}, {}},
      {"good_type", true, {"id INTEGER nn pk", "key TEXT nn", "name TEXT nn"}, {}, {}, {}},
      {"good_unit", true,
       {"id INTEGER nn pk", "key TEXT nn", "value TEXT nn", "name TEXT nn", "fractional INTEGER nn =0",
        "active INTEGER nn =1"},
       {},
       {},
       {}},
      {"good", true,
       {"id INTEGER nn pk", "cashbox_id INTEGER nn", "backoffice_id INTEGER", "type_id INTEGER nn",
        "parent_id INTEGER", "unit_id INTEGER", "kind_id INTEGER", "name TEXT nn", "code TEXT", "barcode TEXT",
        "sno_id INTEGER", "nds_id INTEGER", "purchase_cost INTEGER", "markup INTEGER", "cost INTEGER",
        "agent_id INTEGER", "supplier_id INTEGER"},
       {"c 0 good_cashbox_id_index cashbox_id", "c 0 good_backoffice_id_index backoffice_id",
        "c 0 good_type_id_index type_id", "c 0 good_parent_id_index parent_id", "c 0 good_unit_id_index unit_id",
        "c 0 good_kind_id_index kind_id", "c 0 good_sno_id_index sno_id", "c 0 good_nds_id_index nds_id",
        "c 0 good_agent_id_index agent_id", "c 0 good_supplier_id_index supplier_id"},
       {"cashbox_id cashbox id", "type_id good_type id", "unit_id good_unit id", "kind_id good_kind id",
        "sno_id good_sno id", "nds_id good_nds id", "agent_id agent id", "supplier_id supplier id"},
       {"good_cashbox_id_fk", "good_good_type_id_fk", "good_good_unit_id_fk", "good_good_kind_id_fk",
        "good_good_sno_id_fk", "good_good_nds_id_fk", "good_agent_id_fk", "good_supplier_id_fk"}},
      {"document_code", false, {"id INTEGER nn pk", "key TEXT nn", "name TEXT nn"}, {}, {}, {}},
      {"document_operation_type", false, {"id INTEGER nn pk", "key TEXT nn", "name TEXT nn"}, {}, {}, {}},
      {"document_correction_type", false, {"id INTEGER nn pk", "key TEXT nn", "name TEXT nn"}, {}, {}, {}},
      {"fiscal_drive", true,
       {"id INTEGER nn pk", "cashbox_id INTEGER nn", "number TEXT nn", "current INTEGER nn =0"},
       {},
       {},
       {}},
      {"marking_shift_state", false,
       {"fiscal_drive_id INTEGER nn pk", "tag2112_bit1 INTEGER nn =0", "tag2112_bit2 INTEGER nn =0",
        "tag2113_bit0 INTEGER nn =0", "tag2113_bit1 INTEGER nn =0"},
       {},
       {"fiscal_drive_id fiscal_drive id"},
       {"marking_shift_state__fiscal_drive_id__fk"}},
      {"document", true,
       {"id INTEGER nn pk", "cashbox_id INTEGER nn", "fiscal_drive_id INTEGER nn", "coworker_id INTEGER nn",
        "data TEXT nn", "ffd INTEGER", "sent INTEGER", "fiscal_document_number INTEGER", "code_id INTEGER nn",
        "date_time TEXT nn", "date_timestamp INTEGER nn", "shift_number INTEGER", "operation_type_id INTEGER",
        "correction_type_id INTEGER", "amount_cash INTEGER nn =0", "amount_electronic INTEGER nn =0",
        "amount_prepay INTEGER nn =0", "amount_postpay INTEGER nn =0", "amount_counter INTEGER nn =0",
        "amount_total INTEGER nn =0", "amount_nds18 INTEGER nn =0", "amount_nds20 INTEGER nn =0",
        "amount_nds10 INTEGER nn =0", "amount_nds_calc_18 INTEGER nn =0", "amount_nds_calc_20 INTEGER nn =0",
        "amount_nds_calc_10 INTEGER nn =0", "amount_nds_calc_0 INTEGER nn =0", "amount_without_nds INTEGER nn =0",
        "reference_number TEXT"},
       {"c 0 document_cashbox_id_index cashbox_id", "c 0 document_fiscal_drive_id_index fiscal_drive_id",
        "c 0 document_coworker_id_index coworker_id", "c 0 document_code_id_index code_id",
        "c 0 document_operation_type_id_index operation_type_id",
        "c 0 document_correction_type_id_index correction_type_id", "c 0 document__sent__ix sent",
        "c 0 document__fiscal_document_number__ix fiscal_document_number",
        "c 0 document__search__ix cashbox_id,date_timestamp,fiscal_document_number,code_id,coworker_id,operation_type_id",
        "c 0 document__shift_counters__ix cashbox_id,fiscal_drive_id,shift_number,code_id,operation_type_id,"
        "correction_type_id,amount_cash,amount_electronic,amount_prepay,amount_postpay,amount_counter,amount_total,"
        "amount_nds18,amount_nds20,amount_nds10,amount_nds_calc_18,amount_nds_calc_20,amount_nds_calc_10,"
        "amount_nds_calc_0,amount_without_nds"},
       {"cashbox_id cashbox id", "fiscal_drive_id fiscal_drive id", "coworker_id coworker id",
        "code_id document_code id", "operation_type_id document_operation_type id",
        "correction_type_id document_correction_type id"},
       {"document_cashbox_id_fk", "document_fiscal_drive_id_fk", "document_coworker_id_fk",
        "document_document_code_id_fk", "document_document_operation_type_id_fk",
        "document_document_correction_type_id_fk"}},
      {"document_item", true,
       {"id INTEGER nn pk", "document_id INTEGER nn", "good_id INTEGER", "good_backoffice_id INTEGER",
        "good_version INTEGER", "good_unit_id INTEGER", "good_kind_id INTEGER", "good_name TEXT",
        "good_full_name TEXT", "good_code TEXT", "good_barcode TEXT", "good_sno_id INTEGER", "good_nds_id INTEGER",
        "good_purchase_cost INTEGER", "good_markup INTEGER", "good_cost INTEGER", "good_agent_id INTEGER",
        "good_agent_backoffice_id INTEGER", "good_supplier_id INTEGER", "good_supplier_backoffice_id INTEGER"},
       {},
       {"document_id document id"},
       {"document_item_document_id_fk"}},
      {"ws_document_request", false,
       {"id INTEGER nn pk", "cashbox_id INTEGER nn", "request_id TEXT nn", "status INTEGER nn =0",
        "document TEXT nn", "ffd INTEGER", "created INTEGER nn", "updated INTEGER nn", "attempt INTEGER",
        "next_try INTEGER", "kkt_response TEXT", "fs_number TEXT", "fd_number INTEGER"},
       {"c 1 ws_document_request__request_id__ux request_id", "c 0 ws_document_request__status__ix status"},
       {"cashbox_id cashbox id"},
       {"ws_document_reqeust__cashbox_id__fk"}},
      {"ws_document_response", false,
       {"id INTEGER nn pk", "cashbox_id INTEGER nn", "request_id TEXT nn", "status INTEGER nn =0",
        "created INTEGER nn", "updated INTEGER nn", "backend_response TEXT"},
       {"c 1 ws_document_response__request_id__ux request_id", "c 0 ws_document_response__status__ix status"},
       {"cashbox_id cashbox id"},
       {"ws_document_response__cashbox_id__fk"}},
      {"pending_write", true,
       {"id INTEGER nn pk", "cashbox_id INTEGER nn", "fiscal_drive_id INTEGER nn", "last_document_number INTEGER nn",
        "code_id INTEGER nn", "cash_change INTEGER nn =0", "goods TEXT", "reference_number TEXT",
        "coworker_id INTEGER nn", "cash_booked INTEGER nn =0"},
       {"c 0 pending_write__fiscal_drive_id__ix fiscal_drive_id"},
       {},
       {}},
      {"migrations", true,
       {"id INTEGER nn pk", "migration TEXT nn", "applied_at TEXT"},
       {"c 1 migrations_migration_uindex migration"},
       {},
       {}},
  };
  return tables;
}

// Each test opens a fresh storage in its own directory. If opening fails, the error's debug form
// is printed.
class NewDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = storage::open(dir.path());
    ASSERT_TRUE(c.has_value()) << c.error().debug();
    conn.emplace(std::move(*c));
  }
  test::TempDir dir;
  std::optional<Connection> conn;
};

TEST_F(NewDatabase, HasExactlyTheDesignedTables) {
  auto structure = test::read_structure(*conn);
  // Names are compared as sets, so a missing table and an extra table both fail, whatever their
  // order.
  std::set<std::string> expected_names, actual_names;
  for (const auto& e : expected_tables()) expected_names.insert(std::string(e.table));
  for (const auto& [name, info] : structure) actual_names.insert(name);
  EXPECT_EQ(actual_names, expected_names);

  for (const auto& e : expected_tables()) {
    // Every failure inside the loop is tagged with the table it came from.
    SCOPED_TRACE(std::string(e.table));
    auto it = structure.find(std::string(e.table));
    // If the table is missing, the test stops here, since t would otherwise point past the end.
    ASSERT_NE(it, structure.end());
    const auto& t = it->second;

    // Columns are compared as an ordered vector, so order counts. Indexes, foreign keys and
    // constraint names are compared as sets below.
    std::vector<ColumnInfo> columns;
    for (auto c : e.columns) columns.push_back(parse_column(c));
    EXPECT_EQ(t.columns, columns);

    std::set<IndexInfo> indexes;
    for (auto i : e.indexes) indexes.insert(parse_index(i));
    EXPECT_EQ(t.indexes, indexes);

    std::set<ForeignKeyInfo> fks;
    for (auto f : e.foreign_keys) fks.insert(parse_fk(f));
    EXPECT_EQ(t.foreign_keys, fks);

    std::set<std::string> constraints(e.constraints.begin(), e.constraints.end());
    EXPECT_EQ(t.constraint_names, constraints);
    EXPECT_EQ(t.autoincrement, e.autoincrement);
    EXPECT_EQ(t.without_rowid, e.without_rowid);
  }
}

TEST_F(NewDatabase, HoldsExactlyTheSeedRows) {
  // One migrations row is expected per entry of the migration list.
  constexpr auto kMigrations = static_cast<std::int64_t>(migrations::migration_count);
  const std::pair<const char*, std::int64_t> counts[] = {
      {"role", 5},          {"section", 20},         {"coworker", 1},        {"coworker_section", 20},
      {"agent_type", 7},    {"good_kind", 12},       {"good_nds", 8},        {"good_sno", 6},
      {"good_type", 2},     {"good_unit", 19},       {"document_code", 18},  {"document_operation_type", 4},
      {"document_correction_type", 2},               {"migrations", kMigrations}, {"cashbox", 0},
      {"cashbox_coworker", 0},                       {"setting", 0},         {"agent", 0},
      {"supplier", 0},      {"good", 0},             {"fiscal_drive", 0},    {"document", 0},
      {"document_item", 0}, {"marking_shift_state", 0}, {"ws_document_request", 0}, {"ws_document_response", 0},
      {"pending_write", 0},
  };
  // Every data table of a new storage is empty. The seeded dictionaries and staff have fixed
  // counts, and each count failure names its table.
  for (auto [table, n] : counts) EXPECT_EQ(test::scalar(*conn, std::string("SELECT COUNT(*) FROM ") + table), n) << table;

  EXPECT_EQ(test::rows(*conn, "SELECT id, key FROM role ORDER BY id"),
            (std::vector<std::string>{"1|owner", "2|admin", "3|cashier", "4|high_cashier", "5|user"}));
  // The built-in owner has no back-office id, role 1 (owner), login "owner", def 1 and active 1.
  EXPECT_EQ(test::rows(*conn, "SELECT id, backoffice_id, role_id, login, code, is_internet_cashier, def, active FROM coworker"),
            (std::vector<std::string>{"1|NULL|1|owner|NULL|0|1|1"}));
  // The built-in owner holds every section.
  EXPECT_EQ(test::scalar(*conn, "SELECT COUNT(*) FROM coworker_section WHERE coworker_id = 1 AND section_id = id"), 20);
  // These five sections have no parent. The other 15 of the 20 hang below them.
  EXPECT_EQ(test::rows(*conn, "SELECT id FROM section WHERE parent_id IS NULL ORDER BY id"),
            (std::vector<std::string>{"1", "9", "12", "15", "16"}));
  // The 18 code ids, listed in rowid order, run from -8 through 41 with gaps, so code ids are not
  // a dense range.
  EXPECT_EQ(test::rows(*conn, "SELECT group_concat(id) FROM (SELECT id FROM document_code ORDER BY rowid)"),
            (std::vector<std::string>{"-8,-7,-6,-5,-4,-3,-2,-1,1,2,3,4,5,6,11,21,31,41"}));
  EXPECT_EQ(test::rows(*conn, "SELECT key FROM document_code WHERE id IN (4, 41) ORDER BY id"),
            (std::vector<std::string>{"receipt", "receiptCorrection"}));
  // good_kind has 12 rows but no id 2, so its ids are not 1 to 12.
  EXPECT_EQ(test::scalar(*conn, "SELECT COUNT(*) FROM good_kind WHERE id = 2"), 0);
  // Of the 19 units, 11 allow fractional quantities.
  EXPECT_EQ(test::scalar(*conn, "SELECT COUNT(*) FROM good_unit WHERE fractional = 1"), 11);
  // A new storage starts with all 8 rates active. deactivate_good_nds switches them all off.
  EXPECT_EQ(test::scalar(*conn, "SELECT COUNT(*) FROM good_nds WHERE active = 1"), 8);
  // Correction types start at id 0.
  EXPECT_EQ(test::rows(*conn, "SELECT id, key FROM document_correction_type ORDER BY id"),
            (std::vector<std::string>{"0|independent", "1|dependent"}));
}

TEST_F(NewDatabase, RecordsEveryMigrationAsApplied) {
  std::vector<std::string> names;
  // The applied list must equal the migration names in array order, and the names must be sorted,
  // so array order and name order agree.
  for (const auto& m : migrations::MIGRATIONS) names.emplace_back(m.name);
  auto applied = migrations::applied_migrations(*conn);
  ASSERT_TRUE(applied.has_value());
  EXPECT_EQ(*applied, names);
  EXPECT_TRUE(std::ranges::is_sorted(names));
  // Every applied_at has the shape "dddd-dd-dd dd:dd:dd" in digits.
  EXPECT_EQ(test::scalar(*conn, "SELECT COUNT(*) FROM migrations WHERE applied_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'"),
            static_cast<std::int64_t>(migrations::migration_count));
  // Creating a new storage leaves no "backup" directory beside it.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "backup"));
}

TEST_F(NewDatabase, OffersTheCurrentVatRatesInValueOrder) {
  // The two excluded keys aside, the remaining active rates come back with values 1 to 6 in the
  // listed order.
  EXPECT_EQ(test::rows(*conn,
                       "select key, value from good_nds where active = 1 and key not in ('nds_18', 'nds_118') order by value asc"),
            (std::vector<std::string>{"nds_20|1", "nds_10|2", "nds_120|3", "nds_110|4", "nds_0|5", "nds_no|6"}));
}

TEST_F(NewDatabase, EnforcesReferencesAndUniqueness) {
  struct Case {
    const char* sql;
    const char* message;  // empty: must succeed
  };
  // The cases run in order on one connection, and later ones rely on rows written earlier. The
  // seeded owner blocks deleting role 1, coworker 1 and section 2. SQLite's UNIQUE lets two
  // NULL-number, NULL-uid cash boxes in. Code 7 is not among the seeded document codes.
  // good.parent_id and document_item.good_id carry no foreign key, so 999 is accepted and good 1
  // can be deleted.
  const Case cases[] = {
      {"DELETE FROM role WHERE id = 1", "FOREIGN KEY constraint failed"},
      {"DELETE FROM section WHERE id = 2", "FOREIGN KEY constraint failed"},
      {"DELETE FROM coworker WHERE id = 1", "FOREIGN KEY constraint failed"},
      {"INSERT INTO cashbox (number, uid) VALUES ('N1', 'U1')", ""},
      {"INSERT INTO cashbox (number) VALUES ('N1')", "UNIQUE constraint failed: cashbox.number"},
      {"INSERT INTO cashbox (number, uid) VALUES ('N2', 'U1')", "UNIQUE constraint failed: cashbox.uid"},
      {"INSERT INTO cashbox (number, uid) VALUES (NULL, NULL)", ""},
      {"INSERT INTO cashbox (number, uid) VALUES (NULL, NULL)", ""},
      {"DELETE FROM cashbox WHERE id = 1", ""},  // nothing refers to it yet
      {"INSERT INTO cashbox (id, number) VALUES (10, 'N10')", ""},
      {"INSERT INTO cashbox_coworker (cashbox_id, coworker_id) VALUES (10, 1)", ""},
      {"DELETE FROM cashbox WHERE id = 10", "FOREIGN KEY constraint failed"},
      {"INSERT INTO fiscal_drive (id, cashbox_id, number) VALUES (5, 10, 'FN')", ""},
      {"INSERT INTO document (cashbox_id, fiscal_drive_id, coworker_id, data, code_id, date_time, date_timestamp) "
       "VALUES (10, 5, 1, '{}', 7, 't', 0)",
       "FOREIGN KEY constraint failed"},
      {"INSERT INTO document (cashbox_id, fiscal_drive_id, coworker_id, data, code_id, date_time, date_timestamp, "
       "operation_type_id) VALUES (10, 5, 1, '{}', 3, 't', 0, 9)",
       "FOREIGN KEY constraint failed"},
      {"INSERT INTO document (id, cashbox_id, fiscal_drive_id, coworker_id, data, code_id, date_time, date_timestamp) "
       "VALUES (1, 10, 5, 1, '{}', 3, 't', 0)",
       ""},
      {"INSERT INTO good (id, cashbox_id, type_id, name, parent_id) VALUES (1, 10, 2, 'g', 999)", ""},
      {"INSERT INTO good (cashbox_id, type_id, name, unit_id) VALUES (10, 2, 'g', 99)", "FOREIGN KEY constraint failed"},
      {"INSERT INTO document_item (document_id, good_id, good_name) VALUES (1, 1, 'g')", ""},
      {"DELETE FROM good WHERE id = 1", ""},  // items keep their copy
      {"INSERT INTO document_item (document_id) VALUES (2)", "FOREIGN KEY constraint failed"},
      {"INSERT INTO ws_document_request (cashbox_id, request_id, document, created, updated) VALUES (10, 'r', 'd', 0, 0)", ""},
      {"INSERT INTO ws_document_request (cashbox_id, request_id, document, created, updated) VALUES (10, 'r', 'd', 0, 0)",
       "UNIQUE constraint failed: ws_document_request.request_id"},
  };
  for (const auto& c : cases) {
    auto r = conn->execute(c.sql);
    // An empty message, whose first character is 0, marks a statement that must succeed.
    if (*c.message == 0) {
      EXPECT_TRUE(r.has_value()) << c.sql << ": " << (r ? "" : r.error().text());
    } else {
      // An unexpected success stops the test, because the cases after it assume this statement
      // changed nothing.
      ASSERT_FALSE(r.has_value()) << c.sql;
      EXPECT_EQ(r.error().text(), c.message) << c.sql;
    }
  }
  // The item keeps good_id 1 and its name after good 1 was deleted.
  EXPECT_EQ(test::rows(*conn, "SELECT good_id, good_name FROM document_item"), (std::vector<std::string>{"1|g"}));
}

}  // namespace
}  // namespace storage
