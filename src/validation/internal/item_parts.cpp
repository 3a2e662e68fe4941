/*
 * Checks the agent and supplier data blocks of a goods item. Each check first drops empty phone
 * texts from that block's phone lists, changing the item in place. It then runs phone, length and
 * INN checks on each field, under a path built from the item prefix and the block's prefix. Any
 * findings are appended to m.
 */
#include "validation/internal/item_parts.hpp"

namespace validation::internal {

namespace {

void remove_empty(std::optional<std::vector<std::string>>& phones) {
  // An absent list stays absent, and a list holding only empty texts becomes an empty list rather
  // than an absent one.
  if (phones) std::erase_if(*phones, [](const std::string& phone) { return phone.empty(); });
}

}  // namespace

void check_agent_data(Messages& m, std::string_view p, docs_parser::ffd2::AgentData& agent) {
  remove_empty(agent.agentPhone);
  remove_empty(agent.paymentAgentPhone);
  remove_empty(agent.paymentProviderPhone);
  const std::string q = path(p, name::kAgentDataPrefix);
  check_phones(m, path(q, name::kAgentPhone), agent.agentPhone);
  check_length(m, path(q, name::kAgentOperation), agent.agentOperation, 24);
  check_phones(m, path(q, name::kPaymentAgentPhone), agent.paymentAgentPhone);
  check_phones(m, path(q, name::kPaymentProviderPhone), agent.paymentProviderPhone);
  check_length(m, path(q, name::kTransferOperatorName), agent.paymentProviderName, 64);
  check_length(m, path(q, name::kTransferOperatorAddress), agent.paymentProviderAddress, 256);
  // The operator INN here refuses all zeros, unlike the item's own supplier INN, which
  // check_item_ffd12 checks with AllZeroInn::accepted.
  check_inn(m, path(q, name::kTransferOperatorInn), agent.paymentProviderInn, AllZeroInn::refused);
}

void check_provider_data(Messages& m, std::string_view p, docs_parser::ffd2::ProviderData& provider) {
  remove_empty(provider.providerPhone);
  const std::string q = path(p, name::kProviderDataPrefix);
  check_phones(m, path(q, name::kPhone), provider.providerPhone);
  check_length(m, path(q, name::kName), provider.providerName, 256);
}

}  // namespace validation::internal
