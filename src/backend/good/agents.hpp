#pragma once
// The payment agents and the suppliers of the connected cash box with their phones, as the
// front-end copies them into receipt items.
//
// JSON form of an agent (compact, keys in this order; "?" keys are left out when absent):
//   {"id" (null when absent),"agentPhone"?,"agentOperation"?,"paymentAgentPhone"?,
//    "paymentProviderPhone"?,"paymentProviderName"?,"paymentProviderAddress"?,
//    "paymentProviderInn"?,"paymentAgentTypes","paymentAgentName"?}
// The three phone lists cross over to the item's agent data: "agentPhone" holds the transfer
// operator's phones, "paymentAgentPhone" the agent's own, "paymentProviderPhone" the payment
// operator's; "paymentProviderName", "…Address", "…Inn" are the transfer operator's texts;
// "paymentAgentTypes" is the agent type's row id (not the type's value).
//
// JSON form of a supplier: {"id" (null when absent),"providerPhone"?,"providerName"?,
// "providerInn"?}.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/backend.hpp"
#include "backend/error.hpp"
#include "storage/queries/agent.hpp"
#include "storage/supplier.hpp"

namespace backend::good {

using AgentWithPhones = storage::agent::queries::AgentWithPhones;

struct SupplierWithPhones {
  std::optional<std::int64_t> id;
  std::optional<std::vector<std::string>> phones;  // absent when the supplier has none
  std::optional<std::string> name;
  std::optional<std::string> inn;

  friend bool operator==(const SupplierWithPhones&, const SupplierWithPhones&) = default;
};

// The suppliers in their order with their phones from (supplier id, phone) pairs, each
// supplier's phones in pair order.
std::vector<SupplierWithPhones> suppliers_with_phones(std::vector<storage::supplier::Supplier> suppliers,
                                                      const std::vector<std::pair<std::int64_t, std::string>>& phones);

// The agents of the connected cash box, in the database's order: NotConnected (and no query) or
// StorageError (also for a phone that is NULL).
boost::asio::awaitable<Result<std::vector<AgentWithPhones>>> get_agents(Backend backend);
// The suppliers of the connected cash box: the supplier list, then the phone list.
boost::asio::awaitable<Result<std::vector<SupplierWithPhones>>> get_providers(Backend backend);

// The JSON forms above, appended to `out`.
void write_json(std::string& out, const AgentWithPhones& agent);
void write_json(std::string& out, const SupplierWithPhones& supplier);
// JSON arrays of them.
void write_json(std::string& out, const std::vector<AgentWithPhones>& agents);
void write_json(std::string& out, const std::vector<SupplierWithPhones>& suppliers);

}  // namespace backend::good
