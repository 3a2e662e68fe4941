/*
 * Builds the payment agents and the suppliers of the session's cash box, with their phones, and
 * writes them as compact JSON objects and arrays. get_agents and get_providers first ask the
 * session for the connected cash box, then run the storage queries, turning any failure into an
 * Error. get_providers joins the supplier rows with the (supplier id, phone) pairs through
 * suppliers_with_phones. The write_json overloads build each object through the detail_agents
 * helpers, which leave out absent optional values; write_array calls the matching write_json for
 * each element.
 */
#include "backend/good/agents.hpp"

#include <map>
#include <utility>

#include "docs_parser/json_write.hpp"
#include "storage/queries/supplier.hpp"

namespace backend::good {

namespace detail_agents {

namespace jw = docs_parser::json_write;

// Writes the key only when the list is present, so an absent list leaves no key at all.
void write_phones(jw::ObjectWriter& object, std::string_view key,
                  const std::optional<std::vector<std::string>>& phones) {
  if (phones) jw::ValueWriter<std::vector<std::string>>::write(object.plain_key(key), *phones);
}

void write_text(jw::ObjectWriter& object, std::string_view key, const std::optional<std::string>& text) {
  if (text) jw::write_string(object.plain_key(key), *text);
}

// The id key is written even when the id is absent; the optional writer then emits null, as in
// {"id":null,...}.
void write_id(jw::ObjectWriter& object, const std::optional<std::int64_t>& id) {
  jw::ValueWriter<std::optional<std::int64_t>>::write(object.plain_key("id"), id);
}

// The unqualified write_json resolves to the overloads for AgentWithPhones or SupplierWithPhones
// when the template is instantiated. For two elements a and b the output is [a,b]; an empty list
// gives [].
template <class T>
void write_array(std::string& out, const std::vector<T>& list) {
  out.push_back('[');
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out.push_back(',');
    write_json(out, list[i]);
  }
  out.push_back(']');
}

}  // namespace detail_agents

std::vector<SupplierWithPhones> suppliers_with_phones(std::vector<storage::supplier::Supplier> suppliers,
                                                      const std::vector<std::pair<std::int64_t, std::string>>& phones) {
  // Groups the phones by supplier id, keeping their pair order. Phones whose id matches no
  // supplier are never read.
  std::map<std::int64_t, std::vector<std::string>> by_supplier;
  for (const auto& [supplier_id, phone] : phones) by_supplier[supplier_id].push_back(phone);
  std::vector<SupplierWithPhones> out;
  out.reserve(suppliers.size());
  for (auto& supplier : suppliers) {
    // Starts with no phones, so a supplier without any keeps the key out of its JSON.
    SupplierWithPhones item{supplier.id, std::nullopt, std::move(supplier.name), std::move(supplier.inn)};
    // A row without an id takes the phones of id 0, as the agents do.
    if (auto found = by_supplier.find(supplier.id.value_or(0)); found != by_supplier.end()) {
      if (!found->second.empty()) item.phones = std::move(found->second);
      // Erasing the entry means a second row with the same id, or a second row without an id, gets
      // no phones. For pairs (1,p1),(2,p2),(1,p3), supplier 1 gets [p1,p3] and supplier 2 gets
      // [p2].
      by_supplier.erase(found);
    }
    out.push_back(std::move(item));
  }
  return out;
}

boost::asio::awaitable<Result<std::vector<AgentWithPhones>>> get_agents(Backend backend) {
  const auto current = backend.session->current();
  if (!current) co_return std::unexpected(Error(current.error()));
  auto agents = co_await storage::agent::queries::list_agents_with_phones(backend.storage, current->cashbox_id);
  if (!agents) co_return std::unexpected(Error(std::move(agents.error())));
  co_return std::move(*agents);
}

// The phone query runs only after the supplier query succeeds, and both are limited to the
// session's cash box.
boost::asio::awaitable<Result<std::vector<SupplierWithPhones>>> get_providers(Backend backend) {
  const auto current = backend.session->current();
  if (!current) co_return std::unexpected(Error(current.error()));
  auto suppliers = co_await storage::supplier::list_suppliers(backend.storage, current->cashbox_id);
  if (!suppliers) co_return std::unexpected(Error(std::move(suppliers.error())));
  auto phones = co_await storage::supplier::list_supplier_phones(backend.storage, current->cashbox_id);
  if (!phones) co_return std::unexpected(Error(std::move(phones.error())));
  co_return suppliers_with_phones(std::move(*suppliers), *phones);
}

void write_json(std::string& out, const AgentWithPhones& item) {
  using namespace detail_agents;
  const auto& agent = item.agent;
  jw::ObjectWriter object(out);
  write_id(object, agent.id);
  write_phones(object, "agentPhone", item.transfer_operator_phones);
  write_text(object, "agentOperation", agent.agent_operation);
  write_phones(object, "paymentAgentPhone", item.phones);
  write_phones(object, "paymentProviderPhone", item.payment_operator_phones);
  write_text(object, "paymentProviderName", agent.transfer_operator_name);
  write_text(object, "paymentProviderAddress", agent.transfer_operator_address);
  write_text(object, "paymentProviderInn", agent.transfer_operator_inn);
  // The type id is written with no absence check, so every agent object carries this key.
  jw::write_int(object.plain_key("paymentAgentTypes"), agent.type_id);
  write_text(object, "paymentAgentName", agent.agent_name);
  object.close();
}

void write_json(std::string& out, const SupplierWithPhones& supplier) {
  using namespace detail_agents;
  jw::ObjectWriter object(out);
  write_id(object, supplier.id);
  write_phones(object, "providerPhone", supplier.phones);
  write_text(object, "providerName", supplier.name);
  write_text(object, "providerInn", supplier.inn);
  object.close();
}

void write_json(std::string& out, const std::vector<AgentWithPhones>& agents) {
  detail_agents::write_array(out, agents);
}

void write_json(std::string& out, const std::vector<SupplierWithPhones>& suppliers) {
  detail_agents::write_array(out, suppliers);
}

}  // namespace backend::good
