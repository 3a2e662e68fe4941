/*
 * Turns an FFD 1.2 document TLV into the matching ffd4 record. parse_document_ffd12 reads the
 * outer tag and length and chooses the record type from the tag. read_kind_ffd12 then walks the
 * nested records and passes each tag and value to apply_record_ffd12. That single switch serves
 * every kind: compile-time checks make a tag set a field only when the chosen type has it. Unknown
 * tags, and tags whose field the type lacks, are skipped. Buyer, operation, correction basis and
 * user property records are read by small walkers of their own.
 */
#include "transform/ffd12_reader.hpp"

#include <type_traits>
#include <utility>

#include "transform/counters_ffd12.hpp"
#include "transform/items_ffd12.hpp"
#include "transform/record_walk.hpp"

namespace transform {

namespace {

namespace ffd4 = docs_parser::ffd4;
using namespace reading;

// The additional requisite of a report: each kind has its own pair of tags (text, then data).
struct AdditionalTags {
    // Zero means the kind has no additional requisite. apply_record_ffd12 tests text against zero
    // at compile time, so such kinds get no extra check.
    std::uint16_t text = 0;
    std::uint16_t data = 0;
};

// Both registration kinds share 1274/1275. Receipts and any other type fall through to {0, 0}.
template <class R>
constexpr AdditionalTags additional_tags() {
    if constexpr (std::is_same_v<R, ffd4::FiscalReport> || std::is_same_v<R, ffd4::FiscalReportCorrection>)
        return {1274, 1275};
    else if constexpr (std::is_same_v<R, ffd4::OpenShift>) return {1276, 1277};
    else if constexpr (std::is_same_v<R, ffd4::CloseShift>) return {1278, 1279};
    else if constexpr (std::is_same_v<R, ffd4::CurrentStateReport>) return {1280, 1281};
    else if constexpr (std::is_same_v<R, ffd4::CloseArchive>) return {1282, 1283};
    else return {};
}

// Limits 1108 to receipts and correction receipts in apply_record_ffd12.
template <class R>
constexpr bool is_receipt = std::is_same_v<R, ffd4::Receipt> || std::is_same_v<R, ffd4::ReceiptCorrection>;

// Each position of the conditions of use (1290) that sets a flag of the registration reports.
template <class R>
void set_usage_flags(R& d, const std::vector<std::uint32_t>& positions) {
    // Flags are only ever set to true here. Positions 3, 4, 7 and anything above 13 set nothing,
    // and a repeated position just sets its flag again.
    for (const auto position : positions) {
        switch (position) {
        case 1: d.printInMachineSign = true; break;
        case 2: d.bsoSign = true; break;
        case 5: d.internetSign = true; break;
        case 6: d.exciseDutyProductSign = true; break;
        case 8: d.markingSign = true; break;
        case 9: d.serviceSign = true; break;
        case 10: d.gamblingSign = true; break;
        case 11: d.lotterySign = true; break;
        case 12: d.lombardSign = true; break;
        case 13: d.insuranceSign = true; break;
        default: break;
        }
    }
}

// Absent tags leave their fields at the Buyer defaults. If a tag repeats, the later value
// overwrites the earlier, and the same holds for the other nested readers below.
ffd4::Buyer read_buyer(Bytes value) {
    ffd4::Buyer buyer;
    walk_records(value, [&](std::uint16_t tag, Bytes v) {
        switch (tag) {
        case 1227: buyer.buyer = as_text(v); break;
        case 1228: buyer.buyerInn = as_text(v); break;
        case 1243: buyer.buyerBirthday = as_date(v); break;
        case 1244: buyer.citizenship = as_text(v); break;
        case 1245: buyer.documentCode = as_text(v); break;
        case 1246: buyer.document = as_text(v); break;
        case 1254: buyer.buyerAddress = as_text(v); break;
        default: break;
        }
    });
    return buyer;
}

ffd4::Operation read_operation(Bytes value) {
    ffd4::Operation operation;
    walk_records(value, [&](std::uint16_t tag, Bytes v) {
        switch (tag) {
        // The operation id is read as a single byte, while 1272 is text and 1273 a date-time.
        case 1271: operation.id = as_byte(v); break;
        case 1272: operation.data = as_text(v); break;
        case 1273: operation.dateTime = as_date_time(v); break;
        default: break;
        }
    });
    return operation;
}

ffd4::CorrectionBase read_correction_base(Bytes value) {
    ffd4::CorrectionBase base;
    walk_records(value, [&](std::uint16_t tag, Bytes v) {
        if (tag == 1178) base.correctionDate = as_date_time(v);
        else if (tag == 1179) base.documentNumber = as_text(v);
    });
    return base;
}

// One record of a document's value. The tag table of every kind is this one switch: a row applies
// to the kinds whose record has the field, which is the set of kinds that carry the tag, save for
// the rows that say otherwise (1108, the additional requisites).
template <class R>
void apply_record_ffd12(R& d, std::uint16_t tag, Bytes v) {
    // Evaluated at compile time, so kinds without a pair compile to no check at all.
    constexpr AdditionalTags additional = additional_tags<R>();
    if constexpr (additional.text != 0) {
        // Returns before the switch, so a kind's own additional-requisite tags are never looked up
        // in the table below.
        if (tag == additional.text) { d.additionalProperty = as_text(v); return; }
        if (tag == additional.data) { d.additionalData = as_base64(v); return; }
    }
    switch (tag) {
    // The requires guard lets this case compile for every record type; for a type without the
    // member, the value is dropped and the case only breaks.
    case 1001: if constexpr (requires { d.autoMode; }) d.autoMode = as_flag(v); break;
    case 1002: if constexpr (requires { d.offlineMode; }) d.offlineMode = as_flag(v); break;
    case 1008: if constexpr (requires { d.buyerPhoneOrEmail; }) d.buyerPhoneOrEmail = as_text(v); break;
    // Cases without a guard assign members that every one of the eight instantiated types must
    // have, or this template would not compile.
    case 1009: d.retailAddress = as_text(v); break;
    case 1012: d.dateTime = as_date_time(v); break;
    case 1013: if constexpr (requires { d.kktNumber; }) d.kktNumber = as_text(v); break;
    case 1017: if constexpr (requires { d.ofdInn; }) d.ofdInn = as_text(v); break;
    case 1018: d.userInn = as_text(v); break;
    case 1020: if constexpr (requires { d.totalSum; }) d.totalSum = as_sum(v); break;
    case 1021: if constexpr (requires { d.operator_; }) d.operator_ = as_text(v); break;
    case 1031: if constexpr (requires { d.cashTotalSum; }) d.cashTotalSum = as_sum(v); break;
    case 1036: if constexpr (requires { d.machineNumber; }) d.machineNumber = as_text(v); break;
    case 1037: d.kktRegId = as_text(v); break;
    case 1038: if constexpr (requires { d.shiftNumber; }) d.shiftNumber = as_uint(v); break;
    case 1040: d.fiscalDocumentNumber = as_uint(v); break;
    case 1041: d.fiscalDriveNumber = as_text(v); break;
    case 1042: if constexpr (requires { d.requestNumber; }) d.requestNumber = as_uint(v); break;
    case 1046: if constexpr (requires { d.ofdName; }) d.ofdName = as_text(v); break;
    case 1048: d.user = as_text(v); break;
    case 1050: if constexpr (requires { d.fiscalDriveExhaustionSign; }) d.fiscalDriveExhaustionSign = as_flag(v); break;
    case 1051: if constexpr (requires { d.fiscalDriveReplaceRequiredSign; }) d.fiscalDriveReplaceRequiredSign = as_flag(v); break;
    case 1052: if constexpr (requires { d.fiscalDriveMemoryExceededSign; }) d.fiscalDriveMemoryExceededSign = as_flag(v); break;
    case 1053: if constexpr (requires { d.ofdResponseTimeoutSign; }) d.ofdResponseTimeoutSign = as_flag(v); break;
    case 1054: if constexpr (requires { d.operationType; }) d.operationType = as_uint(v); break;
    // A receipt has one taxation system, so only the lowest set bit is kept; 1062 on the
    // registration reports keeps every set position.
    case 1055: if constexpr (requires { d.taxationType; }) d.taxationType = as_lowest_bit(v); break;
    case 1056: if constexpr (requires { d.encryptionSign; }) d.encryptionSign = as_flag(v); break;
    case 1059:
        // Each 1059 appends a row, so items keep the order of their records in the document.
        if constexpr (requires { d.items; }) append(d.items, ffd4::Row{read_nested(read_item_ffd12, v)});
        break;
    case 1060: if constexpr (requires { d.fnsSiteUrl; }) d.fnsSiteUrl = as_text(v); break;
    case 1062: if constexpr (requires { d.taxationTypes; }) d.taxationTypes = as_bit_positions(v); break;
    case 1077: d.fiscalSign = as_fiscal_sign(v); break;
    case 1081: if constexpr (requires { d.ecashTotalSum; }) d.ecashTotalSum = as_sum(v); break;
    case 1084:
        if constexpr (requires { d.userProperty; }) {
            // Named by its type: the FFD 1.05 reader has an overload that fills a record in place.
            ffd4::UserProperty (*read_property)(tlv::BufReader&, std::size_t) = read_user_property;
            d.userProperty = read_nested(read_property, v);
        }
        break;
    case 1097: if constexpr (requires { d.notTransmittedDocumentsQuantity; }) d.notTransmittedDocumentsQuantity = as_uint(v); break;
    case 1098: if constexpr (requires { d.notTransmittedDocumentDateTime; }) d.notTransmittedDocumentDateTime = as_date_time(v); break;
    case 1102: if constexpr (requires { d.nds20; }) d.nds20 = as_sum(v); break;
    case 1103: if constexpr (requires { d.nds10; }) d.nds10 = as_sum(v); break;
    case 1104: if constexpr (requires { d.nds0; }) d.nds0 = as_sum(v); break;
    case 1105: if constexpr (requires { d.ndsNo; }) d.ndsNo = as_sum(v); break;
    case 1106: if constexpr (requires { d.nds20120; }) d.nds20120 = as_sum(v); break;
    case 1107: if constexpr (requires { d.nds10110; }) d.nds10110 = as_sum(v); break;
    // The registration reports take the internet sign from the conditions of use (1290) only.
    case 1108: if constexpr (is_receipt<R>) d.internetSign = as_flag(v); break;
    case 1111: if constexpr (requires { d.documentsQuantity; }) d.documentsQuantity = as_uint(v); break;
    case 1116: if constexpr (requires { d.notTransmittedDocumentNumber; }) d.notTransmittedDocumentNumber = as_uint(v); break;
    case 1117: if constexpr (requires { d.sellerEmail; }) d.sellerEmail = as_text(v); break;
    case 1118: if constexpr (requires { d.receiptsQuantity; }) d.receiptsQuantity = as_uint(v); break;
    case 1157: if constexpr (requires { d.fiscalDriveSumReports; }) d.fiscalDriveSumReports = read_nested(read_sum_report_ffd12, v); break;
    case 1158: if constexpr (requires { d.notTransmittedDocumentsSumReports; }) d.notTransmittedDocumentsSumReports = read_nested(read_correction_sum_ffd12, v); break;
    case 1173: if constexpr (requires { d.correctionType; }) d.correctionType = as_uint(v); break;
    case 1174: if constexpr (requires { d.correctionBase; }) d.correctionBase = read_correction_base(v); break;
    case 1187: d.retailPlace = as_text(v); break;
    case 1188: if constexpr (requires { d.kktVersion; }) d.kktVersion = as_text(v); break;
    case 1189: if constexpr (requires { d.documentKktVersion; }) d.documentKktVersion = as_uint(v); break;
    case 1190: if constexpr (requires { d.documentFdVersion; }) d.documentFdVersion = as_uint(v); break;
    case 1192: if constexpr (requires { d.receiptProperty; }) d.receiptProperty = as_text(v); break;
    case 1194: if constexpr (requires { d.shiftSumReports; }) d.shiftSumReports = read_nested(read_sum_report_ffd12, v); break;
    case 1203: if constexpr (requires { d.operatorInn; }) d.operatorInn = as_text(v); break;
    case 1205: if constexpr (requires { d.correctionReasonCodes; }) d.correctionReasonCodes = as_bit_positions(v); break;
    case 1206: if constexpr (requires { d.operatorMessages; }) d.operatorMessages = as_bit_positions(v); break;
    case 1209: d.documentFormatVersion = as_uint(v); break;
    case 1213: if constexpr (requires { d.fdKeyResource; }) d.fdKeyResource = as_uint(v); break;
    case 1215: if constexpr (requires { d.prepaidSum; }) d.prepaidSum = as_sum(v); break;
    case 1216: if constexpr (requires { d.creditSum; }) d.creditSum = as_sum(v); break;
    case 1217: if constexpr (requires { d.provisionSum; }) d.provisionSum = as_sum(v); break;
    case 1256: if constexpr (requires { d.buyer; }) d.buyer = read_buyer(v); break;
    // Repeated 1261 records accumulate rather than overwrite; 2107 below does the same.
    case 1261: if constexpr (requires { d.specificProperty; }) append(d.specificProperty, read_nested(read_specific_property_ffd12, v)); break;
    case 1270: if constexpr (requires { d.operation; }) d.operation = read_operation(v); break;
    case 1290:
        if constexpr (requires { d.signsOfUsage; }) {
            // Stores the positions, then sets the matching flags. A later 1290 replaces
            // signsOfUsage, but flags set by an earlier one stay true.
            d.signsOfUsage = as_bit_positions(v);
            set_usage_flags(d, *d.signsOfUsage);
        }
        break;
    case 2104: if constexpr (requires { d.notTransmittedNotificationsQuantity; }) d.notTransmittedNotificationsQuantity = as_uint(v); break;
    case 2107: if constexpr (requires { d.checkMarkingCodeResult; }) append(d.checkMarkingCodeResult, as_byte(v)); break;
    case 2112: if constexpr (requires { d.invalidMarkingCodeSigns; }) d.invalidMarkingCodeSigns = as_byte(v); break;
    case 2113: if constexpr (requires { d.invalidRequestOrNotificationSigns; }) d.invalidRequestOrNotificationSigns = as_byte(v); break;
    // Tags not listed, including 1290 on types without signsOfUsage, are ignored without error.
    default: break;
    }
}

// The document code is stored on the record, so callers can tell 3 from 4 and 31 from 41, which
// share a type.
template <class R>
ffd4::Document read_kind_ffd12(Bytes value, std::uint16_t code) {
    R record;
    record.code = code;
    walk_records(value, [&](std::uint16_t tag, Bytes v) { apply_record_ffd12(record, tag, v); });
    return ffd4::Document{std::move(record)};
}

}  // namespace

// Reads length bytes from the reader as the property's value and walks them. Only 1085 (name) and
// 1086 (value) are kept.
ffd4::UserProperty read_user_property(tlv::BufReader& reader, std::size_t length) {
    ffd4::UserProperty property;
    walk_records(take_value(reader, length), [&](std::uint16_t tag, Bytes v) {
        if (tag == 1085) property.name = as_text(v);
        else if (tag == 1086) property.value = as_text(v);
    });
    return property;
}

// Only the first tag and length are read. Bytes after the declared value are not examined.
std::optional<ffd4::Document> parse_document_ffd12(std::span<const std::uint8_t> tlv) {
    tlv::BufReader outer(tlv);
    const auto tag = outer.read_u16();
    const auto length = outer.read_u16();
    // Rejects a failed read, a zero length, or a length beyond the input. For example, tag 3 with
    // length 10 and only 8 bytes left gives nullopt.
    if (!tag || !length || *length == 0 || *length > outer.remaining()) return std::nullopt;
    const auto value = take_value(outer, *length);
    switch (*tag) {
    case 1: return read_kind_ffd12<ffd4::FiscalReport>(value, *tag);
    case 11: return read_kind_ffd12<ffd4::FiscalReportCorrection>(value, *tag);
    case 2: return read_kind_ffd12<ffd4::OpenShift>(value, *tag);
    case 21: return read_kind_ffd12<ffd4::CurrentStateReport>(value, *tag);
    // Codes 3 and 4 both become a Receipt, and 31 and 41 both become a ReceiptCorrection;
    // record.code keeps them apart.
    case 3:
    case 4: return read_kind_ffd12<ffd4::Receipt>(value, *tag);
    case 31:
    case 41: return read_kind_ffd12<ffd4::ReceiptCorrection>(value, *tag);
    case 5: return read_kind_ffd12<ffd4::CloseShift>(value, *tag);
    case 6: return read_kind_ffd12<ffd4::CloseArchive>(value, *tag);
    // Any other outer tag is not a document kind this reader knows, so no record is produced.
    default: return std::nullopt;
    }
}

}  // namespace transform
