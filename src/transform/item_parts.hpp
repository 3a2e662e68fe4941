#pragma once
// Private to the item readers: the agent data (1223) and supplier data (1224) of a goods row,
// which both format versions hold in the same records and read into the same types.

#include "docs_parser/ffd2/rows.hpp"
#include "transform/record_walk.hpp"

namespace transform::reading {

inline docs_parser::ffd2::AgentData read_agent_data(Bytes value) {
    docs_parser::ffd2::AgentData agent;
    walk_records(value, [&](std::uint16_t tag, Bytes v) {
        switch (tag) {
        case 1005: agent.paymentProviderAddress = as_text(v); break;
        case 1016: agent.paymentProviderInn = as_text(v); break;
        case 1026: agent.paymentProviderName = as_text(v); break;
        case 1044: agent.agentOperation = as_text(v); break;
        case 1073: append(agent.paymentAgentPhone, as_text(v)); break;
        case 1074: append(agent.paymentProviderPhone, as_text(v)); break;
        case 1075: append(agent.agentPhone, as_text(v)); break;
        default: break;
        }
    });
    return agent;
}

inline docs_parser::ffd2::ProviderData read_provider_data(Bytes value) {
    docs_parser::ffd2::ProviderData provider;
    walk_records(value, [&](std::uint16_t tag, Bytes v) {
        switch (tag) {
        case 1171: append(provider.providerPhone, as_text(v)); break;
        case 1225: provider.providerName = as_text(v); break;
        default: break;
        }
    });
    return provider;
}

}  // namespace transform::reading
