// The exact statement texts every query runs, recorded by the connection's trace hook, with the
// transaction statements around the multi-step ones.

#include <functional>

#include "storage/queries/agent.hpp"
#include "storage/queries/cashbox.hpp"
#include "storage/queries/coworker.hpp"
#include "storage/queries/document.hpp"
#include "storage/queries/document_items.hpp"
#include "storage/queries/fiscal_drive.hpp"
#include "storage/queries/good.hpp"
#include "storage/queries/marking_shift_state.hpp"
#include "storage/queries/query_test_support.hpp"
#include "storage/queries/setting.hpp"
#include "storage/queries/supplier.hpp"

namespace storage {
namespace {

using Texts = std::vector<std::string>;

// The coworker column list and the transaction statements, as every test case writes them.
const std::string C =
    "SELECT cw.id, cw.backoffice_id, cw.role_id, cw.firstname, cw.lastname, cw.middlename, cw.login, cw.phone, "
    "cw.inn, cw.code, cw.is_internet_cashier, cw.def, cw.active FROM coworker cw";
const std::string BEGIN = "BEGIN DEFERRED";
const std::string COMMIT = "COMMIT";
const std::string ROLLBACK = "ROLLBACK";

const std::string insert_coworker =
    "INSERT INTO coworker (backoffice_id, role_id, firstname, lastname, middlename, login, phone, inn, code, "
    "is_internet_cashier, def, active) VALUES (:backoffice_id, :role_id, :firstname, :lastname, :middlename, :login, "
    ":phone, :inn, :code, :is_internet_cashier, :def, :active)";
const std::string insert_coworker_section =
    "INSERT INTO coworker_section (coworker_id, section_id) VALUES (:coworker_id, :section_id)";
const std::string insert_good =
    "INSERT INTO good (cashbox_id, backoffice_id, type_id, parent_id, unit_id, kind_id, name, code, barcode, sno_id, "
    "nds_id, purchase_cost, markup, cost, agent_id, supplier_id) VALUES (:cashbox_id, :backoffice_id, :type_id, "
    ":parent_id, :unit_id, :kind_id, :name, :code, :barcode, :sno_id, :nds_id, :purchase_cost, :markup, :cost, "
    ":agent_id, :supplier_id)";
const std::string insert_document_item =
    "INSERT INTO document_item (document_id, good_id, good_backoffice_id, good_version, good_unit_id, "
    "good_kind_id, good_name, good_full_name, good_code, good_barcode, good_sno_id, good_nds_id, "
    "good_purchase_cost, good_markup, good_cost, good_agent_id, good_agent_backoffice_id, good_supplier_id, "
    "good_supplier_backoffice_id) VALUES (:document_id, :good_id, :good_backoffice_id, :good_version, "
    ":good_unit_id, :good_kind_id, :good_name, :good_full_name, :good_code, :good_barcode, :good_sno_id, "
    ":good_nds_id, :good_purchase_cost, :good_markup, :good_cost, :good_agent_id, :good_agent_backoffice_id, "
    ":good_supplier_id, :good_supplier_backoffice_id)";

class SqlTexts : public test::QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    exec(R"sql(
      INSERT INTO cashbox (id, number) VALUES (1, 'N1'), (2, 'N2');
      INSERT INTO fiscal_drive (id, cashbox_id, number, current) VALUES (1, 1, 'FN1', 1);
      INSERT INTO coworker (id, role_id, login, code, active) VALUES (2, 1, 'boss', '1234', 1);
      INSERT INTO cashbox_coworker (cashbox_id, coworker_id) VALUES (1, 2);
      INSERT INTO agent (id, cashbox_id, backoffice_id, type_id) VALUES (1, 1, 11, 1);
      INSERT INTO supplier (id, cashbox_id, backoffice_id, name) VALUES (1, 1, 21, 'S');
      INSERT INTO good (id, cashbox_id, type_id, name, agent_id, supplier_id) VALUES (1, 1, 2, 'Local', 1, 1);
      INSERT INTO document (id, cashbox_id, fiscal_drive_id, coworker_id, data, fiscal_document_number, code_id,
                            date_time, date_timestamp, reference_number)
        VALUES (1, 1, 1, 2, '{}', 7, 3, '2024-01-01T10:00', 1704092400, 'R-7');
    )sql");
  }

  // Runs the query and returns whether it succeeded and the texts it ran.
  template <class F>
  std::pair<bool, Texts> run(F query) {
    start_trace();
    auto r = wait(query());
    auto texts = traced();
    stop_trace();
    return {r.has_value(), texts};
  }
};

document::Document new_document() {
  document::Document d;
  d.cashbox_id = 1;
  d.fiscal_drive_id = 1;
  d.coworker_id = 2;
  d.data = "{}";
  d.code_id = 3;
  d.date_time = "2024-01-01T11:00";
  d.date_timestamp = 1704096000;
  return d;
}

TEST_F(SqlTexts, EachQueryRunsItsStatementsWordForWord) {
  namespace cq = cashbox::queries;
  namespace wq = coworker::queries;
  namespace gq = good::queries;
  namespace aq = agent::queries;
  namespace dq = document::queries;
  namespace ms = marking_shift_state;
  const Texts default_copy_sections(20, insert_coworker_section);
  Texts attach{BEGIN, C + " WHERE cw.def = 1", insert_coworker,
               "INSERT INTO cashbox_coworker (cashbox_id, coworker_id) VALUES (?, ?)",
               "SELECT id, coworker_id, section_id FROM coworker_section WHERE coworker_id = :coworker_id"};
  attach.insert(attach.end(), default_copy_sections.begin(), default_copy_sections.end());
  attach.push_back(COMMIT);

  struct Case {
    std::string name;
    std::function<std::pair<bool, Texts>()> run;
    bool succeeds;
    Texts texts;
  };
  // A helper turning a query call into a case's runner.
  auto q = [this](auto make) { return [this, make] { return run(make); }; };
  const ms::MarkingShiftState flag{.tag2112_bit1 = true};

  const std::vector<Case> cases = {
      {"get_cashbox",
       q([&] { return cq::get_cashbox(db(), 1); }),
       true,
       {"SELECT id, uid, rnm, number, model, inn, code, token, websocket, is_remote, demo, cash, last FROM cashbox "
        "WHERE id = :id"}},
      {"find_cashbox_by_number",
       q([&] { return cq::find_cashbox_by_number(db(), "N1"); }),
       true,
       {"SELECT id, uid, rnm, number, model, inn, code, token, websocket, is_remote, demo, cash, last FROM cashbox "
        "WHERE number = :number"}},
      {"save_cashbox new",
       q([&] { return cq::save_cashbox(db(), cashbox::Cashbox{.number = "N3"}); }),
       true,
       {"INSERT INTO cashbox (uid, rnm, number, model, inn, code, token, websocket, is_remote, demo, cash, last) "
        "VALUES (:uid, :rnm, :number, :model, :inn, :code, :token, :websocket, :is_remote, :demo, :cash, :last)"}},
      {"save_cashbox known",
       q([&] { return cq::save_cashbox(db(), cashbox::Cashbox{.id = 2, .number = "N2"}); }),
       true,
       {"UPDATE cashbox SET uid = :uid, rnm = :rnm, number = :number, model = :model, inn = :inn, code = :code, token "
        "= :token, websocket = :websocket, is_remote = :is_remote, demo = :demo, cash = :cash, last = :last WHERE id = "
        ":id"}},
      {"add_cash",
       q([&] { return cq::add_cash(db(), 1, 500); }),
       true,
       {"select cash from cashbox where id = ?", "update cashbox set cash = cash + :patch where id = :cashbox_id"}},
      {"set_cash",
       q([&] { return cq::set_cash(db(), 1, 500); }),
       true,
       {"update cashbox set cash = :amount where id = :cashbox_id"}},
      {"find_by_number",
       q([&] { return fiscal_drive::find_by_number(db(), "FN1"); }),
       true,
       {"select id, cashbox_id, number, current from fiscal_drive where number = :number order by id desc limit 1"}},
      {"find_or_create_current new",
       q([&] { return fiscal_drive::find_or_create_current(db(), 1, "FN2"); }),
       true,
       {BEGIN,
        "select id, cashbox_id, number, current from fiscal_drive where cashbox_id = :cashbox_id and number = :number",
        "INSERT INTO fiscal_drive (cashbox_id, number, current) VALUES (:cashbox_id, :number, :current)",
        "update fiscal_drive set current = 0 where cashbox_id = ?",
        "UPDATE fiscal_drive SET cashbox_id = :cashbox_id, number = :number, current = :current WHERE id = :id",
        COMMIT}},
      {"find_or_create_current known",
       q([&] { return fiscal_drive::find_or_create_current(db(), 1, "FN1"); }),
       true,
       {BEGIN,
        "select id, cashbox_id, number, current from fiscal_drive where cashbox_id = :cashbox_id and number = :number",
        "update fiscal_drive set current = 0 where cashbox_id = ?",
        "UPDATE fiscal_drive SET cashbox_id = :cashbox_id, number = :number, current = :current WHERE id = :id",
        COMMIT}},
      {"marking get",
       q([&] { return ms::get(db(), 1); }),
       true,
       {"select tag2112_bit1, tag2112_bit2, tag2113_bit0, tag2113_bit1 from marking_shift_state where fiscal_drive_id "
        "= :fiscal_drive_id"}},
      {"marking merge",
       q([&] { return ms::merge(db(), 1, flag); }),
       true,
       {"insert into marking_shift_state (fiscal_drive_id, tag2112_bit1, tag2112_bit2, tag2113_bit0, tag2113_bit1) "
        "values (:fiscal_drive_id, :tag2112_bit1, :tag2112_bit2, :tag2113_bit0, :tag2113_bit1) on conflict "
        "(fiscal_drive_id) do update set tag2112_bit1 = tag2112_bit1 | excluded.tag2112_bit1, tag2112_bit2 = "
        "tag2112_bit2 | excluded.tag2112_bit2, tag2113_bit0 = tag2113_bit0 | excluded.tag2113_bit0, tag2113_bit1 = "
        "tag2113_bit1 | excluded.tag2113_bit1"}},
      {"marking merge by number",
       q([&] { return ms::merge_by_fiscal_drive_number(db(), "FN1", flag); }),
       true,
       {BEGIN,
        "select id, cashbox_id, number, current from fiscal_drive where number = :number order by id desc limit 1",
        "insert into marking_shift_state (fiscal_drive_id, tag2112_bit1, tag2112_bit2, tag2113_bit0, tag2113_bit1) "
        "values (:fiscal_drive_id, :tag2112_bit1, :tag2112_bit2, :tag2113_bit0, :tag2113_bit1) on conflict "
        "(fiscal_drive_id) do update set tag2112_bit1 = tag2112_bit1 | excluded.tag2112_bit1, tag2112_bit2 = "
        "tag2112_bit2 | excluded.tag2112_bit2, tag2113_bit0 = tag2113_bit0 | excluded.tag2113_bit0, tag2113_bit1 = "
        "tag2113_bit1 | excluded.tag2113_bit1",
        COMMIT}},
      {"marking merge by unknown number",
       q([&] { return ms::merge_by_fiscal_drive_number(db(), "FN9", flag); }),
       false,
       {BEGIN,
        "select id, cashbox_id, number, current from fiscal_drive where number = :number order by id desc limit 1",
        ROLLBACK}},
      {"marking reset",
       q([&] { return ms::reset(db(), 1); }),
       true,
       {"update marking_shift_state set\n            tag2112_bit1 = 0,\n            tag2112_bit2 = 0,\n            "
        "tag2113_bit0 = 0,\n            tag2113_bit1 = 0\n        where fiscal_drive_id = :fiscal_drive_id"}},
      {"setting get of a cash box",
       q([&] { return setting::get(db(), 1, "storage_k"); }),
       true,
       {"SELECT id, cashbox_id, key, value FROM setting WHERE key = :key AND cashbox_id = :cashbox_id"}},
      {"setting get service-wide",
       q([&] { return setting::get(db(), std::nullopt, "storage_k"); }),
       true,
       {"SELECT id, cashbox_id, key, value FROM setting WHERE key = :key AND cashbox_id IS NULL"}},
      {"setting set new",
       q([&] { return setting::set(db(), std::nullopt, "storage_k", "a"); }),
       true,
       {"SELECT id, cashbox_id, key, value FROM setting WHERE key = :key AND cashbox_id IS NULL",
        "INSERT INTO setting (cashbox_id, key, value) VALUES (:cashbox_id, :key, :value)"}},
      {"setting set again",
       q([&] { return setting::set(db(), std::nullopt, "storage_k", "b"); }),
       true,
       {"SELECT id, cashbox_id, key, value FROM setting WHERE key = :key AND cashbox_id IS NULL",
        "UPDATE setting SET cashbox_id = :cashbox_id, key = :key, value = :value WHERE id = :id"}},
      {"insert_document new",
       q([&] { return dq::insert_document(db(), new_document()); }),
       true,
       {"INSERT INTO document (cashbox_id, fiscal_drive_id, coworker_id, data, ffd, sent, fiscal_document_number, "
        "code_id, date_time, date_timestamp, shift_number, operation_type_id, correction_type_id, amount_cash, "
        "amount_electronic, amount_prepay, amount_postpay, amount_counter, amount_total, amount_nds18, amount_nds20, "
        "amount_nds10, amount_nds_calc_18, amount_nds_calc_20, amount_nds_calc_10, amount_nds_calc_0, "
        "amount_without_nds, reference_number) VALUES (:cashbox_id, :fiscal_drive_id, :coworker_id, :data, :ffd, "
        ":sent, :fiscal_document_number, :code_id, :date_time, :date_timestamp, :shift_number, :operation_type_id, "
        ":correction_type_id, :amount_cash, :amount_electronic, :amount_prepay, :amount_postpay, :amount_counter, "
        ":amount_total, :amount_nds18, :amount_nds20, :amount_nds10, :amount_nds_calc_18, :amount_nds_calc_20, "
        ":amount_nds_calc_10, :amount_nds_calc_0, :amount_without_nds, :reference_number)"}},
      {"insert_document known",
       q([&] {
         auto d = new_document();
         d.id = 1;
         return dq::insert_document(db(), d);
       }),
       true,
       {"UPDATE document SET cashbox_id = :cashbox_id, fiscal_drive_id = :fiscal_drive_id, coworker_id = :coworker_id, "
        "data = :data, ffd = :ffd, sent = :sent, fiscal_document_number = :fiscal_document_number, code_id = :code_id, "
        "date_time = :date_time, date_timestamp = :date_timestamp, shift_number = :shift_number, operation_type_id = "
        ":operation_type_id, correction_type_id = :correction_type_id, amount_cash = :amount_cash, amount_electronic = "
        ":amount_electronic, amount_prepay = :amount_prepay, amount_postpay = :amount_postpay, amount_counter = "
        ":amount_counter, amount_total = :amount_total, amount_nds18 = :amount_nds18, amount_nds20 = :amount_nds20, "
        "amount_nds10 = :amount_nds10, amount_nds_calc_18 = :amount_nds_calc_18, amount_nds_calc_20 = "
        ":amount_nds_calc_20, amount_nds_calc_10 = :amount_nds_calc_10, amount_nds_calc_0 = :amount_nds_calc_0, "
        "amount_without_nds = :amount_without_nds, reference_number = :reference_number WHERE id = :id"}},
      {"find_document",
       q([&] { return dq::find_document(db(), 1, 1, 7); }),
       true,
       {"select id, cashbox_id, fiscal_drive_id, coworker_id, data, ffd, sent, fiscal_document_number, code_id, "
        "date_time, date_timestamp, shift_number, operation_type_id, correction_type_id, amount_cash, "
        "amount_electronic, amount_prepay, amount_postpay, amount_counter, amount_total, amount_nds18, amount_nds20, "
        "amount_nds10, amount_nds_calc_18, amount_nds_calc_20, amount_nds_calc_10, amount_nds_calc_0, "
        "amount_without_nds, reference_number from document where cashbox_id = :cashbox_id and fiscal_drive_id = "
        ":fiscal_drive_id and fiscal_document_number = :fiscal_document_number order by id desc limit 1"}},
      {"read_documents",
       q([&] { return dq::read_documents(db(), 1, {}); }),
       true,
       {BEGIN,
        "select id, data, ffd, reference_number from document indexed by document__search__ix where cashbox_id = ? "
        "and code_id > 0 order by date_timestamp desc, fiscal_document_number desc",
        COMMIT}},
      {"find_reference_number",
       q([&] { return dq::find_reference_number(db(), "FN1", 7); }),
       true,
       {"select d.reference_number from document d join fiscal_drive f on f.id = d.fiscal_drive_id where f.number = ? "
        "and d.fiscal_document_number = ? order by d.id desc"}},
      {"find_owner",
       q([&] { return wq::find_owner(db(), 1); }),
       true,
       {C + " " +
        "JOIN cashbox_coworker cc ON cc.coworker_id = cw.id JOIN role r ON r.id = cw.role_id WHERE cc.cashbox_id = "
        ":cashbox_id AND r.key = 'owner'"}},
      {"find_by_code",
       q([&] { return wq::find_by_code(db(), 1, "1234"); }),
       true,
       {C + " " +
        "JOIN cashbox_coworker cc ON cc.coworker_id = cw.id WHERE cc.cashbox_id = :cashbox_id AND cw.code = :code AND "
        "cw.active = 1"}},
      {"find_by_id",
       q([&] { return wq::find_by_id(db(), 1, 2); }),
       true,
       {C + " " +
        "JOIN cashbox_coworker cc ON cc.coworker_id = cw.id WHERE cc.cashbox_id = :cashbox_id AND cw.id = :id"}},
      {"list_by_cashbox",
       q([&] { return wq::list_by_cashbox(db(), 1); }),
       true,
       {C + " " + "JOIN cashbox_coworker cc ON cc.coworker_id = cw.id WHERE cc.cashbox_id = :cashbox_id"}},
      {"list_active_by_cashbox",
       q([&] { return wq::list_active_by_cashbox(db(), 1); }),
       true,
       {C + " " +
        "JOIN cashbox_coworker cc ON cc.coworker_id = cw.id WHERE cc.cashbox_id = :cashbox_id AND cw.active = 1 "}},
      {"section_keys",
       q([&] { return wq::section_keys(db(), 1); }),
       true,
       {"select s.key from section s join coworker_section cs on cs.section_id = s.id where cs.coworker_id = "
        ":coworker_id"}},
      {"get_role",
       q([&] { return coworker::role::get_role(db(), 1); }),
       true,
       {"select id, key, name from role where id = :id"}},
      {"owner_role_id",
       q([&] { return coworker::role::owner_role_id(db()); }),
       true,
       {"select id from role where key = ?"}},
      {"attach_default_coworker", q([&] { return wq::attach_default_coworker(db(), 2); }), true, attach},
      {"list_units",
       q([&] { return gq::list_units(db()); }),
       true,
       {"select id, key, value, name, fractional, active from good_unit where active = 1"}},
      {"list_kinds",
       q([&] { return gq::list_kinds(db()); }),
       true,
       {"select id, key, value, name, active from good_kind where active = 1"}},
      {"list_sno",
       q([&] { return gq::list_sno(db()); }),
       true,
       {"select id, key, value, name, active from good_sno where active = 1"}},
      {"list_nds",
       q([&] { return gq::list_nds(db()); }),
       true,
       {"select id, key, value, name, active from good_nds where active = 1 and key not in ('nds_18', 'nds_118') order "
        "by value asc"}},
      {"list_agent_types",
       q([&] { return aq::list_agent_types(db()); }),
       true,
       {"select id, key, value, name, active from agent_type where active = 1"}},
      {"list_goods",
       q([&] { return gq::list_goods(db(), 1); }),
       true,
       {"select count(*) from good where cashbox_id = ?",
        "select id, cashbox_id, backoffice_id, type_id, parent_id, unit_id, kind_id, name, code, barcode, sno_id, "
        "nds_id, purchase_cost, markup, cost, agent_id, supplier_id from good where cashbox_id = :cashbox_id"}},
      {"get_good",
       q([&] { return gq::get_good(db(), 1, 1); }),
       true,
       {"select id, cashbox_id, backoffice_id, type_id, parent_id, unit_id, kind_id, name, code, barcode, sno_id, "
        "nds_id, purchase_cost, markup, cost, agent_id, supplier_id from good where cashbox_id = :cashbox_id and id = "
        ":id"}},
      {"insert_good",
       q([&] { return gq::insert_good(db(), good::Good{.cashbox_id = 1, .type_id = 2, .name = "G"}); }),
       true,
       {insert_good}},
      {"delete_good", q([&] { return gq::delete_good(db(), 99); }), true, {"delete from good where id = ?"}},
      {"delete_group_members",
       q([&] { return gq::delete_group_members(db(), 99); }),
       true,
       {"with recursive group_members(id) as (select id from good where parent_id = ? union select g.id from good g "
        "join group_members on group_members.id = g.parent_id)delete from good where id in group_members"}},
      {"good_type_id",
       q([&] { return gq::good_type_id(db(), true); }),
       true,
       {"select id from good_type where key = ?"}},
      {"list_agents",
       q([&] { return aq::list_agents(db(), 1); }),
       true,
       {"select id, cashbox_id, backoffice_id, type_id, agent_name, agent_operation, transfer_operator_name, "
        "transfer_operator_address, transfer_operator_inn from agent where cashbox_id = :cashbox_id"}},
      {"list_agent_phones payment operator",
       q([&] { return aq::list_agent_phones(db(), 1, agent::AgentPhoneTable::PaymentOperator); }),
       true,
       {"select p.agent_id, p.phone from "
        "agent_payment_operator_phone p join agent a on a.id = p.agent_id where a.cashbox_id = :cashbox_id"}},
      {"list_agent_phones agent",
       q([&] { return aq::list_agent_phones(db(), 1, agent::AgentPhoneTable::Agent); }),
       true,
       {"select p.agent_id, p.phone from "
        "agent_phone p join agent a on a.id = p.agent_id where a.cashbox_id = :cashbox_id"}},
      {"list_agent_phones transfer operator",
       q([&] { return aq::list_agent_phones(db(), 1, agent::AgentPhoneTable::TransferOperator); }),
       true,
       {"select p.agent_id, p.phone from "
        "agent_transfer_operator_phone p join agent a on a.id = p.agent_id where a.cashbox_id = :cashbox_id"}},
      {"insert_agent_phone",
       q([&] { return aq::insert_agent_phone(db(), agent::AgentPhoneTable::TransferOperator, 1, "+7900"); }),
       true,
       {"insert into "
        "agent_transfer_operator_phone (agent_id, phone) values (:agent_id, :phone)"}},
      {"list_suppliers",
       q([&] { return supplier::list_suppliers(db(), 1); }),
       true,
       {"select id, cashbox_id, backoffice_id, name, inn from supplier where cashbox_id = :cashbox_id"}},
      {"list_supplier_phones",
       q([&] { return supplier::list_supplier_phones(db(), 1); }),
       true,
       {"select p.supplier_id, p.phone from supplier_phone p join supplier s on s.id = p.supplier_id where "
        "s.cashbox_id = :cashbox_id"}},
      {"insert_document_items",
       q([&] {
         return dq::insert_document_items(db(), 1, 1, 5, {1, std::nullopt}, {std::nullopt, "free"});
       }),
       true,
       {BEGIN,
        "select id, cashbox_id, backoffice_id, type_id, parent_id, unit_id, kind_id, name, code, barcode, sno_id, "
        "nds_id, purchase_cost, markup, cost, agent_id, supplier_id from good where cashbox_id = :cashbox_id and id = "
        ":id",
        "select id, cashbox_id, backoffice_id, type_id, agent_name, agent_operation, transfer_operator_name, "
        "transfer_operator_address, transfer_operator_inn from agent where cashbox_id = :cashbox_id and id = :id",
        "select id, cashbox_id, backoffice_id, name, inn from supplier where cashbox_id = :cashbox_id and id = :id",
        insert_document_item, insert_document_item, COMMIT}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [succeeded, texts] = c.run();
    EXPECT_EQ(succeeded, c.succeeds);
    EXPECT_EQ(texts, c.texts);
  }
}

}  // namespace
}  // namespace storage
