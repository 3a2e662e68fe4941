#include "transform/items_ffd105.hpp"

#include "transform/product_code.hpp"
#include "transform/record_walk.hpp"

namespace transform {

namespace {

namespace ffd2 = docs_parser::ffd2;
using namespace reading;

ffd2::AgentData read_agent_data(Bytes value) {
    ffd2::AgentData agent;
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

ffd2::ProviderData read_provider_data(Bytes value) {
    ffd2::ProviderData provider;
    walk_records(value, [&](std::uint16_t tag, Bytes v) {
        switch (tag) {
        case 1171: append(provider.providerPhone, as_text(v)); break;
        case 1225: provider.providerName = as_text(v); break;
        default: break;
        }
    });
    return provider;
}

}  // namespace

void read_item_ffd105(tlv::BufReader& reader, ffd2::Item& item, std::size_t length) {
    walk_records(take_value(reader, length), [&](std::uint16_t tag, Bytes v) {
        switch (tag) {
        case 1023: item.quantity = as_quantity(v); break;
        case 1030: item.name = as_text(v); break;
        case 1043: item.sum = as_sum(v); break;
        case 1079: item.price = as_sum(v); break;
        case 1162:
            item.productCodeRaw = as_base64(v);
            item.productCode = parse_product_code(v);  // an undecodable code drops an earlier one
            break;
        case 1191: item.property = as_text(v); break;
        case 1197: item.unit = as_text(v); break;
        case 1198: item.unitNds = as_sum(v); break;
        case 1199: item.nds = as_uint(v); break;
        case 1200: item.ndsSum = as_sum(v); break;
        case 1212: item.productType = as_uint(v); break;
        case 1214: item.paymentType = as_uint(v); break;
        case 1222: item.paymentAgentTypes = as_bit_positions(v); break;
        case 1223: item.paymentAgentData = read_agent_data(v); break;
        case 1224: item.providerData = read_provider_data(v); break;
        case 1226: item.providerInn = as_text(v); break;
        case 1229: item.excise = as_sum(v); break;
        case 1230: item.originCountryCode = as_text(v); break;
        case 1231: item.customsNumber = as_text(v); break;
        default: break;
        }
    });
}

}  // namespace transform
