/*
 * Reads a cash box's agents and their phones from three phone tables, and adds phones to those
 * tables. Each query has a form that takes a Connection and runs as one step inside a job, and a
 * form that takes a Storage and hands that step to storage.execute. list_agents_with_phones runs
 * the agent read and the three phone reads on one connection and stops at the first failure.
 * with_phones then groups each phone list by agent id and attaches each group to its agent. Phones
 * of agent ids that are not in the agent list are dropped.
 */
#include "storage/queries/agent.hpp"

#include <map>

namespace storage::agent::queries {

namespace {

constexpr std::string_view list_sql =
    "select id, cashbox_id, backoffice_id, type_id, agent_name, agent_operation, transfer_operator_name, "
    "transfer_operator_address, transfer_operator_inn from agent where cashbox_id = :cashbox_id";

// Groups the pairs by agent id; push_back keeps each agent's phones in the order read, e.g.
// {(2,p2),(1,p1),(2,p3)} gives {1:[p1], 2:[p2,p3]}.
std::map<std::int64_t, std::vector<std::string>> by_agent(const PhonePairs& pairs) {
  std::map<std::int64_t, std::vector<std::string>> out;
  for (const auto& [agent_id, phone] : pairs) out[agent_id].push_back(phone);
  return out;
}

// Yields nullopt, never an empty vector, when the id is absent or has no phones. The found list is
// moved out and its entry erased, so a second agent with the same id gets nullopt.
std::optional<std::vector<std::string>> take(std::map<std::int64_t, std::vector<std::string>>& phones,
                                             const std::optional<std::int64_t>& agent_id) {
  if (!agent_id) return std::nullopt;
  auto it = phones.find(*agent_id);
  if (it == phones.end()) return std::nullopt;
  auto list = std::move(it->second);
  phones.erase(it);
  return list;
}

}  // namespace

DbResult<std::vector<Agent>> list_agents(Connection& conn, std::int64_t cashbox_id) {
  // One row that does not fit its Agent field fails the whole list, not just that row.
  return model::query_all<Agent>(conn, list_sql, {{":cashbox_id", cashbox_id}});
}

QueryResult<std::vector<Agent>> list_agents(const Storage& storage, std::int64_t cashbox_id) {
  // The cash box id is captured by value, so the job holds its own copy whenever it runs.
  return storage.execute([cashbox_id](Connection& c) { return list_agents(c, cashbox_id); });
}

DbResult<Agent> get_agent(Connection& conn, std::int64_t cashbox_id, std::int64_t id) {
  return model::query_one<Agent>(
      conn,
      "select id, cashbox_id, backoffice_id, type_id, agent_name, agent_operation, transfer_operator_name, "
      "transfer_operator_address, transfer_operator_inn from agent where cashbox_id = :cashbox_id and id = :id",
      {{":cashbox_id", cashbox_id}, {":id", id}});
}

DbResult<PhonePairs> list_agent_phones(Connection& conn, std::int64_t cashbox_id, AgentPhoneTable table) {
  return agent_phones(conn, table, cashbox_id);
}

QueryResult<PhonePairs> list_agent_phones(const Storage& storage, std::int64_t cashbox_id, AgentPhoneTable table) {
  return storage.execute([cashbox_id, table](Connection& c) { return list_agent_phones(c, cashbox_id, table); });
}

DbResult<void> insert_agent_phone(Connection& conn, AgentPhoneTable table, std::int64_t agent_id,
                                  const std::string& phone) {
  // The table name comes from the closed set of AgentPhoneTable, never from a caller's text.
  std::string sql = "insert into ";
  // The enum picks one of the phone table names; all three tables share the agent_id and phone
  // columns.
  sql += table_name(table);
  sql += " (agent_id, phone) values (:agent_id, :phone)";
  auto r = conn.execute(sql, {{":agent_id", agent_id}, {":phone", phone}});
  // On success the statement's result is discarded; only the error is passed on.
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

QueryResult<void> insert_agent_phone(const Storage& storage, AgentPhoneTable table, std::int64_t agent_id,
                                     std::string phone) {
  // The phone is moved into the job; the Connection form reads it by const reference from the
  // capture.
  return storage.execute([table, agent_id, phone = std::move(phone)](Connection& c) {
    return insert_agent_phone(c, table, agent_id, phone);
  });
}

std::vector<AgentWithPhones> with_phones(std::vector<Agent> agents, const PhonePairs& payment_operator_phones,
                                         const PhonePairs& phones, const PhonePairs& transfer_operator_phones) {
  auto payment = by_agent(payment_operator_phones);
  auto own = by_agent(phones);
  auto transfer = by_agent(transfer_operator_phones);
  std::vector<AgentWithPhones> out;
  out.reserve(agents.size());
  for (auto& agent : agents) {
    // The id is read before the agent is moved into the new element in the same expression.
    auto id = agent.id;
    out.push_back(AgentWithPhones{std::move(agent), take(payment, id), take(own, id), take(transfer, id)});
  }
  return out;
}

DbResult<std::vector<AgentWithPhones>> list_agents_with_phones(Connection& conn, std::int64_t cashbox_id) {
  // The four reads share one connection and job; the first failure is returned and the later reads
  // are skipped.
  auto agents = list_agents(conn, cashbox_id);
  if (!agents) return std::unexpected(std::move(agents.error()));
  auto payment = list_agent_phones(conn, cashbox_id, AgentPhoneTable::PaymentOperator);
  if (!payment) return std::unexpected(std::move(payment.error()));
  auto own = list_agent_phones(conn, cashbox_id, AgentPhoneTable::Agent);
  if (!own) return std::unexpected(std::move(own.error()));
  auto transfer = list_agent_phones(conn, cashbox_id, AgentPhoneTable::TransferOperator);
  if (!transfer) return std::unexpected(std::move(transfer.error()));
  return with_phones(std::move(*agents), *payment, *own, *transfer);
}

QueryResult<std::vector<AgentWithPhones>> list_agents_with_phones(const Storage& storage, std::int64_t cashbox_id) {
  return storage.execute([cashbox_id](Connection& c) { return list_agents_with_phones(c, cashbox_id); });
}

}  // namespace storage::agent::queries
