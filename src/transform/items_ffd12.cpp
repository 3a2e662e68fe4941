/*
 * Reads FFD 1.2 goods rows and their industry requisites. read_item_ffd12 takes the row's bytes
 * off the reader and walks them by tag. Each compound record (product code 1163, fraction 1291,
 * agent and supplier data, industry requisite 1260) goes to its own reader, which walks the nested
 * value the same way. Nested industry requisites go back through the public
 * read_specific_property_ffd12 by wrapping their bytes in a fresh reader. Each compound reader
 * starts from a new value, so a repeated record replaces the earlier one whole.
 */
#include "transform/items_ffd12.hpp"

#include <utility>

#include "transform/item_parts.hpp"
#include "transform/record_walk.hpp"

namespace transform {

namespace {

namespace ffd4 = docs_parser::ffd4;
using namespace reading;

// Each of the sixteen code tags fills one text field, and a tag seen twice keeps the last text.
ffd4::ProductCode read_product_code(Bytes value) {
    ffd4::ProductCode code;
    walk_records(value, [&](std::uint16_t tag, Bytes v) {
        switch (tag) {
        case 1300: code.unknown = as_text(v); break;
        case 1301: code.ean8 = as_text(v); break;
        case 1302: code.ean13 = as_text(v); break;
        case 1303: code.itf14 = as_text(v); break;
        case 1304: code.gs1 = as_text(v); break;
        case 1305: code.gs1m = as_text(v); break;
        case 1306: code.kmk = as_text(v); break;
        case 1307: code.fur = as_text(v); break;
        case 1308: code.egais2 = as_text(v); break;
        case 1309: code.egais3 = as_text(v); break;
        case 1320: code.f1 = as_text(v); break;
        case 1321: code.f2 = as_text(v); break;
        case 1322: code.f3 = as_text(v); break;
        case 1323: code.f4 = as_text(v); break;
        case 1324: code.f5 = as_text(v); break;
        case 1325: code.f6 = as_text(v); break;
        default: break;
        }
    });
    return code;
}

// The fraction as text (1292) is not read back: the numbers are what the drive holds.
ffd4::Fraction read_fraction(Bytes value) {
    ffd4::Fraction fraction;
    walk_records(value, [&](std::uint16_t tag, Bytes v) {
        // Only the numerator (1293) and the denominator (1294) are kept. Any other tag is passed
        // over, and a missing one stays absent, so an empty 1291 gives an empty fraction.
        if (tag == 1293) fraction.numerator = as_sum(v);
        else if (tag == 1294) fraction.denominator = as_sum(v);
    });
    return fraction;
}

ffd4::SpecificProperty specific_property(Bytes value) {
    // The reader covers just this value, so the length passed on is the whole value and the item's
    // own cursor is not moved.
    tlv::BufReader reader(value);
    return read_specific_property_ffd12(reader, value.size());
}

}  // namespace

ffd4::Item read_item_ffd12(tlv::BufReader& reader, std::size_t length) {
    ffd4::Item item;
    walk_records(take_value(reader, length), [&](std::uint16_t tag, Bytes v) {
        switch (tag) {
        case 1023: item.quantity = as_quantity(v); break;
        case 1030: item.name = as_text(v); break;
        case 1043: item.sum = as_sum(v); break;
        case 1079: item.price = as_sum(v); break;
        case 1163: item.productCode = read_product_code(v); break;
        case 1191: item.property = as_text(v); break;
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
        // Each 1260 adds an element, an empty one included, so the list keeps the order of the
        // records.
        case 1260: append(item.specificProperty, specific_property(v)); break;
        case 1291: item.fractionQuantity = read_fraction(v); break;
        // The tests give 2106 a four-byte value whose first byte, 5, is what comes back.
        case 2102: item.markingCodeMode = as_byte(v); break;
        case 2106: item.checkMarkingCodeResult = as_byte(v); break;
        case 2108: item.measure = as_byte(v); break;
        case 2115: item.markingCodeChecksum = as_text(v); break;
        default: break;
        }
    });
    return item;
}

ffd4::SpecificProperty read_specific_property_ffd12(tlv::BufReader& reader, std::size_t length) {
    ffd4::SpecificProperty property;
    walk_records(take_value(reader, length), [&](std::uint16_t tag, Bytes v) {
        switch (tag) {
        case 1262: property.executiveBody = as_text(v); break;
        // A date that does not parse leaves the field absent even when an earlier 1263 had set it.
        case 1263: property.documentDate = as_date(v); break;
        case 1264: property.documentNumber = as_text(v); break;
        case 1265: property.value = as_text(v); break;
        default: break;
        }
    });
    return property;
}

}  // namespace transform
