/*
 * Reads one FFD 1.05 goods row into an item the caller supplies. The row's bytes are first taken
 * off the reader in one piece, then walked record by record. Each known tag writes its field and
 * any other tag is skipped. Nested agent (1223) and supplier (1224) records go through the shared
 * readers, and the product code (1162) goes through parse_product_code.
 */
#include "transform/items_ffd105.hpp"

#include "transform/item_parts.hpp"
#include "transform/product_code.hpp"
#include "transform/record_walk.hpp"

namespace transform {

namespace {

namespace ffd2 = docs_parser::ffd2;
using namespace reading;

}  // namespace

void read_item_ffd105(tlv::BufReader& reader, ffd2::Item& item, std::size_t length) {
    // The value is cut out before the walk starts. The cursor therefore lands after the row even
    // when the walk stops early at a record that runs past the row's end.
    walk_records(take_value(reader, length), [&](std::uint16_t tag, Bytes v) {
        switch (tag) {
        case 1023: item.quantity = as_quantity(v); break;
        case 1030: item.name = as_text(v); break;
        case 1043: item.sum = as_sum(v); break;
        case 1079: item.price = as_sum(v); break;
        case 1162:
            // The Base64 copy is stored before decoding, so a code of an unknown type or a short
            // code still keeps its bytes.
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
