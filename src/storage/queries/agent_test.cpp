// Agents and suppliers of a cash box with their phones.

#include "storage/queries/agent.hpp"

#include "storage/queries/query_test_support.hpp"
#include "storage/queries/supplier.hpp"

namespace storage {
namespace {

namespace aq = agent::queries;
using agent::Agent;
using agent::AgentPhoneTable;
using aq::AgentWithPhones;
using supplier::Supplier;
using test::error_text;
using Phones = std::vector<std::string>;

// Cash box 2 holds agent 3, supplier 3 and their phones, so each list for cash box 1 must leave
// them out. Agent 1's phones are inserted around agent 3's to test the order within one agent.
class AgentQueries : public test::QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    exec(R"sql(
      INSERT INTO cashbox (id, number) VALUES (1, 'A'), (2, 'B');
      INSERT INTO agent (id, cashbox_id, backoffice_id, type_id, agent_name, agent_operation, transfer_operator_name,
                         transfer_operator_address, transfer_operator_inn) VALUES
        (1, 1, 11, 3, 'Agent one', 'pay', 'Operator', 'Street 1', '7700000000'),
        (2, 1, 12, 5, NULL, NULL, NULL, NULL, NULL),
        (3, 2, 13, 1, 'Elsewhere', NULL, NULL, NULL, NULL);
      INSERT INTO agent_phone (agent_id, phone) VALUES (1, '+70000000001'), (3, '+70000000003'), (1, '+70000000002');
      INSERT INTO agent_payment_operator_phone (agent_id, phone) VALUES (1, '+71111111111');
      INSERT INTO supplier (id, cashbox_id, backoffice_id, name, inn) VALUES
        (1, 1, 21, 'Supplier one', '7800000000'), (2, 1, 22, 'Supplier two', NULL), (3, 2, 23, 'Elsewhere', NULL);
      INSERT INTO supplier_phone (supplier_id, phone) VALUES (2, '+72222222222'), (3, '+73333333333'),
                                                             (2, '+72222222223');
    )sql");
  }
};

// Agents 1 and 2 as seeded; agent 2's NULL columns read as nullopt.
const Agent agent_one{1, 1, 11, 3, "Agent one", "pay", "Operator", "Street 1", "7700000000"};
const Agent agent_two{2, 1, 12, 5, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};

TEST_F(AgentQueries, AgentsOfTheCashBoxWithTheirPhones) {
  // Agent 3 belongs to cash box 2 and is filtered out.
  EXPECT_EQ(wait(aq::list_agents(db(), 1)).value(), (std::vector<Agent>{agent_one, agent_two}));
  EXPECT_EQ(wait(aq::list_agent_phones(db(), 1, AgentPhoneTable::Agent)).value(),
            (aq::PhonePairs{{1, "+70000000001"}, {1, "+70000000002"}}));
  EXPECT_EQ(wait(aq::list_agent_phones(db(), 1, AgentPhoneTable::PaymentOperator)).value(),
            (aq::PhonePairs{{1, "+71111111111"}}));
  // No transfer-operator phones are seeded, so the read gives an empty list, not a failure.
  EXPECT_TRUE(wait(aq::list_agent_phones(db(), 1, AgentPhoneTable::TransferOperator)).value().empty());

  // Agent 1 has no transfer-operator phone, so that list is nullopt; agent 2 has none in any
  // table. Agent 3's phone never reaches cash box 1's lists.
  EXPECT_EQ(wait(aq::list_agents_with_phones(db(), 1)).value(),
            (std::vector<AgentWithPhones>{
                {agent_one, Phones{"+71111111111"}, Phones{"+70000000001", "+70000000002"}, std::nullopt},
                {agent_two, std::nullopt, std::nullopt, std::nullopt},
            }));
  // A cash box without rows gives an empty list, not an error.
  EXPECT_TRUE(wait(aq::list_agents_with_phones(db(), 9)).value().empty());
}

TEST_F(AgentQueries, PhonesAreGroupedPerAgentInTheOrderRead) {
  // Agents are given in reverse id order and the output keeps that order. Agent 7 has no agent
  // row, so its phone is dropped. Agent 2's payment phones are split by agent 1's and still come
  // out as p2, p3.
  auto joined =
      aq::with_phones({agent_two, agent_one}, {{2, "p2"}, {1, "p1"}, {2, "p3"}}, {{7, "nobody's"}}, {{1, "t1"}});
  EXPECT_EQ(joined, (std::vector<AgentWithPhones>{{agent_two, Phones{"p2", "p3"}, std::nullopt, std::nullopt},
                                                  {agent_one, Phones{"p1"}, std::nullopt, Phones{"t1"}}}));
}

TEST_F(AgentQueries, OneAgentOfTheCashBox) {
  // get_agent has only a Connection form, so the checks run inside one blocking job.
  auto r = db().run_blocking([](Connection& c) -> DbResult<std::vector<std::string>> {
    std::vector<std::string> out;
    // (1,3) asks cash box 1 for agent 3 of cash box 2 and gets no rows; (2,3) finds it; (1,9) has
    // no row at all.
    for (auto [cashbox, id] : std::initializer_list<std::pair<int, int>>{{1, 1}, {1, 2}, {1, 3}, {2, 3}, {1, 9}}) {
      auto a = aq::get_agent(c, cashbox, id);
      // Agent 2 has a NULL name, so it shows as "(no name)".
      out.push_back(a ? a->agent_name.value_or("(no name)") : a.error().text());
    }
    return out;
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (std::vector<std::string>{"Agent one", "(no name)", "Query returned no rows", "Elsewhere",
                                          "Query returned no rows"}));
}

TEST_F(AgentQueries, APhoneIsAddedToTheNamedTable) {
  // Agent 2 had no transfer-operator phone before this insert.
  ASSERT_TRUE(wait(aq::insert_agent_phone(db(), AgentPhoneTable::TransferOperator, 2, "+79990000000")).has_value());
  // The insert sets neither id nor backoffice_id, so the row gets id 1 and a NULL backoffice_id.
  EXPECT_EQ(rows("SELECT id, ifnull(backoffice_id, 'NULL'), agent_id, phone FROM agent_transfer_operator_phone"),
            (std::vector<std::string>{"1|NULL|2|+79990000000"}));
  // Element 1 is agent 2, following the agent order the first test expects.
  EXPECT_EQ(wait(aq::list_agents_with_phones(db(), 1)).value()[1].transfer_operator_phones, Phones{"+79990000000"});

  // Agent 99 has no row, so the foreign key on agent_phone refuses the insert.
  auto orphan = wait(aq::insert_agent_phone(db(), AgentPhoneTable::Agent, 99, "+7"));
  ASSERT_FALSE(orphan.has_value());
  EXPECT_TRUE(orphan.error().is<Error::SqlError>());
  EXPECT_EQ(orphan.error().text(), "FOREIGN KEY constraint failed");
  // Three is the seeded row count: the refused insert left nothing behind.
  EXPECT_EQ(scalar("SELECT count(*) FROM agent_phone"), 3);
}

TEST_F(AgentQueries, ARowThatDoesNotFitFailsTheWholeList) {
  // A NULL phone for agent 2, who belongs to cash box 1.
  exec("INSERT INTO agent_phone (agent_id, phone) VALUES (2, NULL);");
  EXPECT_EQ(error_text(wait(aq::list_agent_phones(db(), 1, AgentPhoneTable::Agent))),
            "Invalid column type Null at index: 1, name: phone");
  // The combined read fails with the same text because it stops at its first failed phone read.
  EXPECT_EQ(error_text(wait(aq::list_agents_with_phones(db(), 1))),
            "Invalid column type Null at index: 1, name: phone");
  exec("PRAGMA foreign_keys = OFF; UPDATE agent SET type_id = 'x' WHERE id = 2; PRAGMA foreign_keys = ON;");
  // A text type_id fails the agent list at column 3.
  EXPECT_EQ(error_text(wait(aq::list_agents(db(), 1))), "Invalid column type Text at index: 3, name: type_id");
}

// Suppliers share this fixture's seed rows.
TEST_F(AgentQueries, SuppliersOfTheCashBoxWithTheirPhones) {
  EXPECT_EQ(
      wait(supplier::list_suppliers(db(), 1)).value(),
      (std::vector<Supplier>{{1, 1, 21, "Supplier one", "7800000000"}, {2, 1, 22, "Supplier two", std::nullopt}}));
  // Supplier 3's phone belongs to cash box 2 and is left out.
  EXPECT_EQ(wait(supplier::list_supplier_phones(db(), 1)).value(),
            (supplier::PhonePairs{{2, "+72222222222"}, {2, "+72222222223"}}));
  EXPECT_TRUE(wait(supplier::list_suppliers(db(), 9)).value().empty());

  auto one = db().run_blocking([](Connection& c) { return supplier::get_supplier(c, 1, 2); });
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->name, "Supplier two");
  // Supplier 3 exists but under cash box 2, so asking cash box 1 for it gives no rows.
  auto elsewhere = db().run_blocking([](Connection& c) { return supplier::get_supplier(c, 1, 3); });
  ASSERT_FALSE(elsewhere.has_value());
  EXPECT_EQ(elsewhere.error().text(), "Query returned no rows");
}

TEST_F(AgentQueries, ASupplierWithoutBackOfficeIdFailsTheList) {
  // Supplier 2's NULL backoffice_id fails the whole list at column 2.
  exec("UPDATE supplier SET backoffice_id = NULL WHERE id = 2;");
  auto r = wait(supplier::list_suppliers(db(), 1));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<Error::SqlError>());
  EXPECT_EQ(r.error().text(), "Invalid column type Null at index: 2, name: backoffice_id");
  // Phone row 1 is the first seeded supplier phone, of supplier 2, which belongs to cash box 1.
  exec("UPDATE supplier_phone SET phone = NULL WHERE id = 1;");
  EXPECT_EQ(error_text(wait(supplier::list_supplier_phones(db(), 1))),
            "Invalid column type Null at index: 1, name: phone");
}

}  // namespace
}  // namespace storage
