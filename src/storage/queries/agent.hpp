#pragma once
// Queries of the paying agents of a cash box and their phones in the three phone tables.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "storage/agent.hpp"
#include "storage/queries/query.hpp"

namespace storage::agent::queries {

// (agent id, phone) pairs, in the order they were read.
using PhonePairs = std::vector<std::pair<std::int64_t, std::string>>;

// An agent with its phones per table; a list is absent when the agent has no phone there.
struct AgentWithPhones {
  Agent agent;
  std::optional<std::vector<std::string>> payment_operator_phones;   // agent_payment_operator_phone
  std::optional<std::vector<std::string>> phones;                    // agent_phone
  std::optional<std::vector<std::string>> transfer_operator_phones;  // agent_transfer_operator_phone

  friend bool operator==(const AgentWithPhones&, const AgentWithPhones&) = default;
};

// The agents of the cash box.
DbResult<std::vector<Agent>> list_agents(Connection& conn, std::int64_t cashbox_id);
QueryResult<std::vector<Agent>> list_agents(const Storage& storage, std::int64_t cashbox_id);

// The agent `id` of the cash box; "Query returned no rows" when missing or of another cash box.
// A step of a larger job only.
DbResult<Agent> get_agent(Connection& conn, std::int64_t cashbox_id, std::int64_t id);

// The phones in `table` of the cash box's agents.
DbResult<PhonePairs> list_agent_phones(Connection& conn, std::int64_t cashbox_id, AgentPhoneTable table);
QueryResult<PhonePairs> list_agent_phones(const Storage& storage, std::int64_t cashbox_id, AgentPhoneTable table);

// Adds one phone of the agent to `table`; an agent id without an agent row fails with SQLite's
// foreign-key message.
DbResult<void> insert_agent_phone(Connection& conn, AgentPhoneTable table, std::int64_t agent_id,
                                  const std::string& phone);
QueryResult<void> insert_agent_phone(const Storage& storage, AgentPhoneTable table, std::int64_t agent_id,
                                     std::string phone);

// Each agent, in the list's order, with its phones from the three pair lists (grouped by agent
// id, each agent's phones in the order read).
std::vector<AgentWithPhones> with_phones(std::vector<Agent> agents, const PhonePairs& payment_operator_phones,
                                         const PhonePairs& phones, const PhonePairs& transfer_operator_phones);

// The cash box's agents with their phones: the agent list and the three phone lists read in one
// job, then with_phones().
DbResult<std::vector<AgentWithPhones>> list_agents_with_phones(Connection& conn, std::int64_t cashbox_id);
QueryResult<std::vector<AgentWithPhones>> list_agents_with_phones(const Storage& storage, std::int64_t cashbox_id);

}  // namespace storage::agent::queries
