// The JSON forms of agents and suppliers and the joining of suppliers with their phones.

#include "backend/good/agents.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace backend::good::detail_agents_test {

using storage::agent::Agent;
using Phones = std::vector<std::string>;

// Serialises into a fresh string, so each expectation compares exactly one value's JSON.
template <class T>
std::string json(const T& value) {
  std::string out;
  write_json(out, value);
  return out;
}

TEST(AgentsJson, KeysInTheirOrderAndAbsentValuesLeftOut) {
  // The agent name holds a quoted word, which checks that quotes come out escaped as \".
  const Agent full{7, 1, 11, 5, "Имя \"А\"", "оп", "Оператор", "Адрес", "7700000000"};
  EXPECT_EQ(json(AgentWithPhones{full, Phones{"p1"}, Phones{"a1", "a2"}, Phones{"t1"}}),
            R"({"id":7,"agentPhone":["t1"],"agentOperation":"оп","paymentAgentPhone":["a1","a2"],)"
            R"("paymentProviderPhone":["p1"],"paymentProviderName":"Оператор","paymentProviderAddress":"Адрес",)"
            R"("paymentProviderInn":"7700000000","paymentAgentTypes":5,"paymentAgentName":"Имя \"А\""})");
  // An id is always written, null when absent; the type id always.
  EXPECT_EQ(json(AgentWithPhones{Agent{std::nullopt, 1, 11, 2}, std::nullopt, std::nullopt, std::nullopt}),
            R"({"id":null,"paymentAgentTypes":2})");
  // An empty list still gives a bracket pair rather than nothing.
  EXPECT_EQ(json(std::vector<AgentWithPhones>{}), "[]");

  EXPECT_EQ(json(SupplierWithPhones{3, Phones{"s1"}, "Поставщик", "7800000000"}),
            R"({"id":3,"providerPhone":["s1"],"providerName":"Поставщик","providerInn":"7800000000"})");
  // Shows a null id next to a present name, and an object reduced to its id alone.
  EXPECT_EQ(json(std::vector<SupplierWithPhones>{{std::nullopt, std::nullopt, "Без", std::nullopt},
                                                 {4, std::nullopt, std::nullopt, std::nullopt}}),
            R"([{"id":null,"providerName":"Без"},{"id":4}])");
}

TEST(AgentsJson, SuppliersTakeTheirPhonesInPairOrder) {
  using storage::supplier::Supplier;
  // The suppliers are listed out of id order, and the output keeps this order.
  const std::vector<Supplier> suppliers{{2, 1, 20, "two", std::nullopt}, {1, 1, 10, "one", "780"},
                                        {std::nullopt, 1, 30, "no id", std::nullopt}};
  // Pair 9 matches no supplier and is dropped. The id-less supplier takes the id 0 phone. Supplier
  // 1 collects p1 and then p3 from pairs that are not next to each other.
  const auto joined = suppliers_with_phones(suppliers, {{1, "p1"}, {9, "nobody's"}, {2, "p2"}, {1, "p3"}, {0, "zero"}});
  EXPECT_EQ(joined, (std::vector<SupplierWithPhones>{{2, Phones{"p2"}, "two", std::nullopt},
                                                     {1, Phones{"p1", "p3"}, "one", "780"},
                                                     {std::nullopt, Phones{"zero"}, "no id", std::nullopt}}));
}

}  // namespace backend::good::detail_agents_test
