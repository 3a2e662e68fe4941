/*
 * Names each agent phone table and reads the (agent id, phone) pairs of one cash box's agents by
 * joining the chosen table to agent on agent_id; the first prepare, bind, step or column error is
 * returned and the rows gathered so far are dropped.
 */
#include "storage/agent.hpp"

namespace storage::agent {

std::string_view table_name(AgentPhoneTable table) {
  switch (table) {
    case AgentPhoneTable::PaymentOperator: return "agent_payment_operator_phone";
    case AgentPhoneTable::Agent: return "agent_phone";
    case AgentPhoneTable::TransferOperator: return "agent_transfer_operator_phone";
  }
  // Only a value outside the three enumerators reaches here; it falls back to the agents' own
  // phone table.
  return "agent_phone";
}

DbResult<std::vector<std::pair<std::int64_t, std::string>>> agent_phones(Connection& conn, AgentPhoneTable table,
                                                                         std::int64_t cashbox_id) {
  std::string sql = "select p.agent_id, p.phone from ";
  sql += table_name(table);
  sql += " p join agent a on a.id = p.agent_id where a.cashbox_id = :cashbox_id";
  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(std::move(st.error()));
  if (auto b = st->bind_named({{":cashbox_id", cashbox_id}}); !b) return std::unexpected(std::move(b.error()));
  std::vector<std::pair<std::int64_t, std::string>> phones;
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(std::move(row.error()));
    // A step yielding false marks the end of the rows.
    if (!*row) break;
    auto agent_id = st->get<std::int64_t>(0);
    if (!agent_id) return std::unexpected(std::move(agent_id.error()));
    auto phone = st->get<std::string>(1);
    if (!phone) return std::unexpected(std::move(phone.error()));
    phones.emplace_back(*agent_id, std::move(*phone));
  }
  return phones;
}

}  // namespace storage::agent
