#pragma once
// The payment agent record and the agents' phone tables.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/model.hpp"

namespace storage::agent {

struct Agent {
  std::optional<std::int64_t> id;
  std::int64_t cashbox_id = 0;
  std::int64_t backoffice_id = 0;
  std::int64_t type_id = 0;  // agent_type
  std::optional<std::string> agent_name;
  std::optional<std::string> agent_operation;
  std::optional<std::string> transfer_operator_name;
  std::optional<std::string> transfer_operator_address;
  std::optional<std::string> transfer_operator_inn;

  friend bool operator==(const Agent&, const Agent&) = default;
};

inline constexpr auto describe(std::type_identity<Agent>) {
  using namespace storage::model;
  return table<Agent>("Agent", "agent", column(":id", &Agent::id), column(":cashbox_id", &Agent::cashbox_id),
                      column(":backoffice_id", &Agent::backoffice_id), column(":type_id", &Agent::type_id),
                      column(":agent_name", &Agent::agent_name), column(":agent_operation", &Agent::agent_operation),
                      column(":transfer_operator_name", &Agent::transfer_operator_name),
                      column(":transfer_operator_address", &Agent::transfer_operator_address),
                      column(":transfer_operator_inn", &Agent::transfer_operator_inn));
}

// One of the three phone tables of an agent, all of the shape (id, backoffice_id, agent_id, phone).
enum class AgentPhoneTable : std::uint8_t {
  PaymentOperator = 0,   // agent_payment_operator_phone
  Agent = 1,             // agent_phone: the agent's own phones
  TransferOperator = 2,  // agent_transfer_operator_phone
};

// The table's name, written into statement texts.
std::string_view table_name(AgentPhoneTable table);

// (agent id, phone) of every phone in `table` of the agents of `cashbox_id`, in SQLite's order.
// A NULL phone fails the read.
DbResult<std::vector<std::pair<std::int64_t, std::string>>> agent_phones(Connection& conn, AgentPhoneTable table,
                                                                         std::int64_t cashbox_id);

}  // namespace storage::agent
