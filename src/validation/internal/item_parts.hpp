#pragma once
// Item rules that both format versions share: agent and supplier data, the recomputed cost and
// VAT, and the agent-type requirements. The templates take either version's goods item; the
// fields they read have the same names and meanings in both.

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docs_parser/ffd2/rows.hpp"
#include "validation/field_checks.hpp"
#include "validation/internal/money.hpp"
#include "validation/texts.hpp"
#include "validation/validation_error.hpp"

namespace validation::internal {

// Removes the empty phone texts (kept in the item), then checks the agent data's fields under
// p + "Данные агента.".
void check_agent_data(Messages& m, std::string_view p, docs_parser::ffd2::AgentData& agent);
// The same for supplier data under p + "Данные поставщика.".
void check_provider_data(Messages& m, std::string_view p, docs_parser::ffd2::ProviderData& provider);

// Cost = price x quantity, rounded to kopecks, within 1 kopeck.
template <class Item>
void check_price_times_quantity(Messages& m, std::string_view p, const Item& item) {
  if (!item.price || !item.quantity || !item.sum) return;
  const auto expected = round_to_i64(static_cast<double>(*item.price) * *item.quantity);
  if (differs_by_2_or_more(expected, *item.sum)) m.push_back(fmt::format(text::kPriceTimesQuantity, p));
}

// The VAT amount of the item's cost at its rate, within 1 kopeck: 20/120 of the cost for rates
// 1 and 3, 10/110 for 2 and 4, nothing for 5 and 6. Other rates are reported elsewhere.
template <class Item>
void check_vat_amount(Messages& m, std::string_view p, const Item& item) {
  if (!item.nds || !item.ndsSum || *item.nds < 1 || *item.nds > 6) return;
  const auto cost = static_cast<double>(item.sum.value_or(0));
  std::uint64_t expected = 0;
  if (*item.nds == 1 || *item.nds == 3) expected = round_to_u64(cost * 20 / 120);
  if (*item.nds == 2 || *item.nds == 4) expected = round_to_u64(cost * 10 / 110);
  if (differs_by_2_or_more(expected, *item.ndsSum)) m.push_back(fmt::format(text::kVatWrong, p));
}

// What a single agent type (1222) requires: supplier data and INN for every agent (0-6); agent
// data for (sub)agents of payments (0-3), with their operator requisites (0, 1: bank payment
// agents) or phones (2, 3); other agents may not carry agent data.
template <class Item>
void check_agent_type_rules(Messages& m, std::string_view p, const Item& item) {
  if (!item.paymentAgentTypes || item.paymentAgentTypes->size() != 1) return;
  const std::uint32_t type = item.paymentAgentTypes->front();
  if (type <= 6) {
    require(m, path(p, name::kProviderData), item.providerData);
    require(m, path(p, name::kProviderInn), item.providerInn);
  }
  if (type >= 4) {
    if (item.paymentAgentData) m.push_back(fmt::format(text::kAgentDataNotAllowed, p));
    return;
  }
  require(m, path(p, name::kAgentData), item.paymentAgentData);
  if (!item.paymentAgentData) return;
  const auto& agent = *item.paymentAgentData;
  const std::string q = path(p, name::kAgentDataPrefix);
  if (type <= 1) {
    require(m, path(q, name::kAgentPhone), agent.agentPhone);
    require(m, path(q, name::kAgentOperation), agent.agentOperation);
    require(m, path(q, name::kPaymentAgentPhone), agent.paymentAgentPhone);
    require(m, path(q, name::kTransferOperatorName), agent.paymentProviderName);
    require(m, path(q, name::kTransferOperatorAddress), agent.paymentProviderAddress);
    require(m, path(q, name::kTransferOperatorInn), agent.paymentProviderInn);
  } else {
    require(m, path(q, name::kPaymentAgentPhone), agent.paymentAgentPhone);
    require(m, path(q, name::kPaymentProviderPhone), agent.paymentProviderPhone);
  }
}

}  // namespace validation::internal
