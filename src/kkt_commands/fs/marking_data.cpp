// The TLV payloads of the marking commands: the check request (0xB5) and the marking data of a
// receipt assembled item by item (0xB7 kinds 1, 2 and 3).

#include <type_traits>

#include "kkt_commands/fs/marking.hpp"
#include "tlv/tag_writer.hpp"
#include "tlv/tlv_buffer.hpp"
#include "transform/ffd12_writer.hpp"

namespace kkt_commands::fs::marking {

namespace {

// Tag passed to write_industry_requisite_ffd12 for every industry property of the receipt in kind
// 3 marking data.
constexpr std::uint16_t kReceiptIndustryTag = 1261;

// Serves both Receipt and ReceiptCorrection, which need only the members used below. Records go in
// a fixed order: 1228, 1009, the tax system, the industry properties, then 1084. A receipt with
// none of them set gives an empty vector; the test checks this with an empty ReceiptCorrection.
template <class Receipt>
std::vector<std::uint8_t> receipt_data(const Receipt& r) {
    tlv::TlvBuffer b;
    // The buyer's number goes as long as it is, not padded as in the receipt itself.
    if (r.buyer && r.buyer->buyerInn) tlv::write_string_tag(b, 1228, *r.buyer->buyerInn);
    if (r.retailAddress) tlv::write_string_tag(b, 1009, *r.retailAddress);
    if (r.taxationType) tlv::write_tax_system_tag(b, *r.taxationType);
    if (r.specificProperty) {
        for (const auto& p : *r.specificProperty) transform::write_industry_requisite_ffd12(p, true, kReceiptIndustryTag, b);
    }
    if (r.userProperty) {
        // The 1084 container is written whenever userProperty is set, even when both its name and
        // its value are absent.
        b.begin_stlv(1084);
        if (r.userProperty->name) tlv::write_string_tag(b, 1085, *r.userProperty->name);
        if (r.userProperty->value) tlv::write_string_tag(b, 1086, *r.userProperty->value);
        b.end_stlv();
    }
    return b.take();
}

}  // namespace

// Tag 2003 always comes first. The quantity goes through write_fvln_tag with no tag argument. The
// test shows it arriving as record 1023, with 2.5 encoded as one decimal place and the value 25.
std::vector<std::uint8_t> check_request_payload(const CheckRequest& request) {
    tlv::TlvBuffer b;
    tlv::write_u8_tag(b, 2003, request.planningProductStatus);
    if (request.quantity) tlv::write_fvln_tag(b, *request.quantity);
    if (request.measure) tlv::write_u8_tag(b, 2108, *request.measure);
    // 1291 wraps whichever parts are given. A denominator of 256 alone gives 0b 05 06 00 around a
    // single 1294 record, 0e 05 02 00 00 01.
    if (request.numerator || request.denominator) {
        b.begin_stlv(1291);
        if (request.numerator) tlv::write_vln_tag(b, 1293, *request.numerator);
        if (request.denominator) tlv::write_vln_tag(b, 1294, *request.denominator);
        b.end_stlv();
    }
    if (request.markingCodeMode) tlv::write_u8_tag(b, 2102, *request.markingCodeMode);
    return b.take();
}

std::vector<std::uint8_t> code_marking_data(const MarkingCodeData& data) {
    tlv::TlvBuffer b;
    // The 2007 container is always opened, so a MarkingCodeData with no fields still gives the
    // four bytes d7 07 00 00.
    b.begin_stlv(2007);
    if (data.code) tlv::write_bytes_tag(b, 2000, *data.code);
    if (data.codeType) tlv::write_u8_tag(b, 2100, *data.codeType);
    if (data.productId) tlv::write_string_tag(b, 2101, *data.productId);
    if (data.assignedStatus) tlv::write_u8_tag(b, 2110, *data.assignedStatus);
    b.end_stlv();
    return b.take();
}

std::vector<std::uint8_t> item_marking_data(const docs_parser::ffd4::Item& item) {
    tlv::TlvBuffer b;
    // Kind 2 data is the item exactly as write_item_ffd12 writes it inside a receipt.
    transform::write_item_ffd12(item, b);
    return b.take();
}

std::vector<std::uint8_t> receipt_marking_data(const docs_parser::ffd4::Receipt& receipt) {
    return receipt_data(receipt);
}

std::vector<std::uint8_t> receipt_marking_data(const docs_parser::ffd4::ReceiptCorrection& receipt) {
    return receipt_data(receipt);
}

}  // namespace kkt_commands::fs::marking
