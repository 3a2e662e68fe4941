/*
 * Parses an FFD 1.05 fiscal document from its TLV bytes into the record of its kind.
 * parse_document_ffd105 checks the outer header, picks the kind by outer tag and hands the value
 * to that kind's reader. Every reader walks the value's records and sends each through one tag
 * switch, which stores a field only when the record type has it. Nested values, such as counter
 * blocks, correction bases, items and user properties, are read by their own readers into fresh
 * records. The reregistration reader then moves the smallest reason code out of its list into a
 * field of its own.
 */
#include "transform/ffd105_reader.hpp"

#include <algorithm>
#include <utility>

#include "transform/counters_ffd105.hpp"
#include "transform/items_ffd105.hpp"
#include "transform/record_walk.hpp"

namespace transform {

namespace {

namespace ffd2 = docs_parser::ffd2;
using namespace reading;

// A fresh report per nested block, so a repeated 1157, 1158 or 1194 replaces the field whole
// rather than merging into it.
ffd2::FiscalDriveSumReport sum_report(Bytes value) {
    ffd2::FiscalDriveSumReport report;
    tlv::BufReader reader(value);
    read_sum_report_ffd105(reader, report, value.size());
    return report;
}

// Only the document date 1178 and number 1179 are taken; other records inside 1174 are skipped,
// and a repeated tag keeps its last record.
ffd2::CorrectionBase correction_base(Bytes value) {
    ffd2::CorrectionBase base;
    walk_records(value, [&](std::uint16_t tag, Bytes v) {
        if (tag == 1178) base.correctionDocumentDate = as_date_time(v);
        else if (tag == 1179) base.correctionDocumentNumber = as_text(v);
    });
    return base;
}

// One record of a document's value. The tag table of every kind is this one switch: a row applies
// to the kinds whose record has the field, which is exactly the set of kinds that carry the tag.
template <class R>
void apply_record_ffd105(R& d, std::uint16_t tag, Bytes v) {
    // Rows guarded by if constexpr compile to nothing for kinds lacking the field, so the tag is
    // skipped there. Unguarded rows (1009, 1012, 1018, 1037, 1040, 1041, 1048, 1077, 1187, 1209)
    // need the field in every type this template is used with, or it does not compile. Plain
    // assignments overwrite, so a repeated scalar tag keeps its last record.
    switch (tag) {
    case 1001: if constexpr (requires { d.autoMode; }) d.autoMode = as_flag(v); break;
    case 1002: if constexpr (requires { d.offlineMode; }) d.offlineMode = as_flag(v); break;
    case 1005: if constexpr (requires { d.operatorTransferAddress; }) d.operatorTransferAddress = as_text(v); break;
    case 1008: if constexpr (requires { d.buyerPhoneOrEmail; }) d.buyerPhoneOrEmail = as_text(v); break;
    case 1009: d.retailAddress = as_text(v); break;
    case 1012: d.dateTime = as_date_time(v); break;
    case 1013: if constexpr (requires { d.kktNumber; }) d.kktNumber = as_text(v); break;
    case 1016: if constexpr (requires { d.operatorTransferInn; }) d.operatorTransferInn = as_text(v); break;
    case 1017: if constexpr (requires { d.ofdInn; }) d.ofdInn = as_text(v); break;
    case 1018: d.userInn = as_text(v); break;
    case 1020: if constexpr (requires { d.totalSum; }) d.totalSum = as_sum(v); break;
    case 1021: if constexpr (requires { d.operator_; }) d.operator_ = as_text(v); break;
    case 1026: if constexpr (requires { d.operatorTransferName; }) d.operatorTransferName = as_text(v); break;
    case 1031: if constexpr (requires { d.cashTotalSum; }) d.cashTotalSum = as_sum(v); break;
    case 1036: if constexpr (requires { d.machineNumber; }) d.machineNumber = as_text(v); break;
    case 1037: d.kktRegId = as_text(v); break;
    case 1038: if constexpr (requires { d.shiftNumber; }) d.shiftNumber = as_uint(v); break;
    case 1040: d.fiscalDocumentNumber = as_uint(v); break;
    case 1041: d.fiscalDriveNumber = as_text(v); break;
    case 1042: if constexpr (requires { d.requestNumber; }) d.requestNumber = as_uint(v); break;
    case 1044: if constexpr (requires { d.paymentAgentOperation; }) d.paymentAgentOperation = as_text(v); break;
    case 1046: if constexpr (requires { d.ofdName; }) d.ofdName = as_text(v); break;
    case 1048: d.user = as_text(v); break;
    case 1050: if constexpr (requires { d.fiscalDriveExhaustionSign; }) d.fiscalDriveExhaustionSign = as_flag(v); break;
    case 1051: if constexpr (requires { d.fiscalDriveReplaceRequiredSign; }) d.fiscalDriveReplaceRequiredSign = as_flag(v); break;
    case 1052: if constexpr (requires { d.fiscalDriveMemoryExceededSign; }) d.fiscalDriveMemoryExceededSign = as_flag(v); break;
    case 1053: if constexpr (requires { d.ofdResponseTimeoutSign; }) d.ofdResponseTimeoutSign = as_flag(v); break;
    case 1054: if constexpr (requires { d.operationType; }) d.operationType = as_uint(v); break;
    case 1055: if constexpr (requires { d.taxationType; }) d.taxationType = as_lowest_bit(v); break;
    case 1056: if constexpr (requires { d.encryptionSign; }) d.encryptionSign = as_flag(v); break;
    case 1057: if constexpr (requires { d.paymentAgentTypes; }) d.paymentAgentTypes = as_bit_positions(v); break;
    case 1059:
        // Each 1059 is read into an item of its own and wrapped in a Row before it is appended to
        // items.
        if constexpr (requires { d.items; }) {
            ffd2::Item item;
            tlv::BufReader reader(v);
            read_item_ffd105(reader, item, v.size());
            append(d.items, ffd2::Row{std::move(item)});
        }
        break;
    case 1060: if constexpr (requires { d.fnsSiteUrl; }) d.fnsSiteUrl = as_text(v); break;
    case 1062: if constexpr (requires { d.taxationTypes; }) d.taxationTypes = as_bit_positions(v); break;
    case 1073: if constexpr (requires { d.paymentAgentPhone; }) append(d.paymentAgentPhone, as_text(v)); break;
    case 1074: if constexpr (requires { d.operatorToReceivePhone; }) append(d.operatorToReceivePhone, as_text(v)); break;
    case 1075: if constexpr (requires { d.operatorPhoneToTransfer; }) append(d.operatorPhoneToTransfer, as_text(v)); break;
    case 1077: d.fiscalSign = as_fiscal_sign(v); break;
    case 1081: if constexpr (requires { d.ecashTotalSum; }) d.ecashTotalSum = as_sum(v); break;
    case 1084:
        // Each 1084 is read by read_user_property into a property of its own before it is
        // appended.
        if constexpr (requires { d.properties; }) {
            ffd2::Property property;
            tlv::BufReader reader(v);
            read_user_property(reader, property, v.size());
            append(d.properties, std::move(property));
        }
        break;
    case 1097: if constexpr (requires { d.notTransmittedDocumentsQuantity; }) d.notTransmittedDocumentsQuantity = as_uint(v); break;
    case 1098: if constexpr (requires { d.notTransmittedDocumentDateTime; }) d.notTransmittedDocumentDateTime = as_date_time(v); break;
    // Reason codes are taken in record order; read_reregistration_report_ffd105 sorts them
    // afterwards and takes the smallest out.
    case 1101: if constexpr (requires { d.correctionReasonCodeEx; }) append(d.correctionReasonCodeEx, as_uint(v)); break;
    case 1102: if constexpr (requires { d.nds18; }) d.nds18 = as_sum(v); break;
    case 1103: if constexpr (requires { d.nds10; }) d.nds10 = as_sum(v); break;
    case 1104: if constexpr (requires { d.nds0; }) d.nds0 = as_sum(v); break;
    case 1105: if constexpr (requires { d.ndsNo; }) d.ndsNo = as_sum(v); break;
    case 1106: if constexpr (requires { d.nds18118; }) d.nds18118 = as_sum(v); break;
    case 1107: if constexpr (requires { d.nds10110; }) d.nds10110 = as_sum(v); break;
    case 1108: if constexpr (requires { d.internetSign; }) d.internetSign = as_flag(v); break;
    case 1109: if constexpr (requires { d.serviceSign; }) d.serviceSign = as_flag(v); break;
    case 1110: if constexpr (requires { d.bsoSign; }) d.bsoSign = as_flag(v); break;
    case 1111: if constexpr (requires { d.documentsQuantity; }) d.documentsQuantity = as_uint(v); break;
    case 1116: if constexpr (requires { d.notTransmittedDocumentNumber; }) d.notTransmittedDocumentNumber = as_uint(v); break;
    case 1117: if constexpr (requires { d.sellerEmail; }) d.sellerEmail = as_text(v); break;
    case 1118: if constexpr (requires { d.receiptsQuantity; }) d.receiptsQuantity = as_uint(v); break;
    case 1126: if constexpr (requires { d.lotterySign; }) d.lotterySign = as_flag(v); break;
    case 1157: if constexpr (requires { d.fiscalDriveSumReports; }) d.fiscalDriveSumReports = sum_report(v); break;
    case 1158: if constexpr (requires { d.notTransmittedDocumentsSumReports; }) d.notTransmittedDocumentsSumReports = sum_report(v); break;
    case 1171: if constexpr (requires { d.providerPhone; }) append(d.providerPhone, as_text(v)); break;
    case 1173: if constexpr (requires { d.correctionType; }) d.correctionType = as_uint(v); break;
    case 1174: if constexpr (requires { d.correctionBase; }) d.correctionBase = correction_base(v); break;
    case 1187: d.retailPlace = as_text(v); break;
    case 1188: if constexpr (requires { d.kktVersion; }) d.kktVersion = as_text(v); break;
    case 1189: if constexpr (requires { d.documentKktVersion; }) d.documentKktVersion = as_uint(v); break;
    case 1190: if constexpr (requires { d.documentFdVersion; }) d.documentFdVersion = as_uint(v); break;
    case 1192: if constexpr (requires { d.property; }) d.property = as_text(v); break;
    case 1193: if constexpr (requires { d.gamblingSign; }) d.gamblingSign = as_flag(v); break;
    case 1194: if constexpr (requires { d.shiftSumReports; }) d.shiftSumReports = sum_report(v); break;
    case 1203: if constexpr (requires { d.operatorInn; }) d.operatorInn = as_text(v); break;
    case 1206: if constexpr (requires { d.operatorMessages; }) append(d.operatorMessages, as_uint(v)); break;
    case 1207: if constexpr (requires { d.exciseDutyProductSign; }) d.exciseDutyProductSign = as_flag(v); break;
    // Every kind reads 1209, the tag that ffd_version also looks for.
    case 1209: d.documentFormatVersion = as_uint(v); break;
    case 1213: if constexpr (requires { d.fdKeyResource; }) d.fdKeyResource = as_uint(v); break;
    case 1215: if constexpr (requires { d.prepaidSum; }) d.prepaidSum = as_sum(v); break;
    case 1216: if constexpr (requires { d.creditSum; }) d.creditSum = as_sum(v); break;
    case 1217: if constexpr (requires { d.provisionSum; }) d.provisionSum = as_sum(v); break;
    case 1221: if constexpr (requires { d.printInMachineSign; }) d.printInMachineSign = as_flag(v); break;
    case 1227: if constexpr (requires { d.buyer; }) d.buyer = as_text(v); break;
    case 1228: if constexpr (requires { d.buyerInn; }) d.buyerInn = as_text(v); break;
    default: break;
    }
}

// Shared by every kind: the walk covers `length` bytes from the cursor, and each record goes
// through the switch above with the kind's own type.
template <class R>
void read_value(tlv::BufReader& reader, R& record, std::size_t length) {
    walk_records(take_value(reader, length),
                 [&](std::uint16_t tag, Bytes v) { apply_record_ffd105(record, tag, v); });
}

// The outer tag is stored as code before the value is read, so kinds sharing one type (3 and 4, 31
// and 41) stay apart.
template <class R>
ffd2::Document read_kind_ffd105(std::span<const std::uint8_t> value, std::uint16_t code,
                         void (*read)(tlv::BufReader&, R&, std::size_t)) {
    R record;
    record.code = code;
    tlv::BufReader reader(value);
    read(reader, record, value.size());
    return ffd2::Document{std::move(record)};
}

}  // namespace

void read_registration_report_ffd105(tlv::BufReader& reader, ffd2::FiscalReport& report, std::size_t length) {
    read_value(reader, report, length);
}

void read_reregistration_report_ffd105(tlv::BufReader& reader, ffd2::FiscalReportCorrection& report,
                                       std::size_t length) {
    read_value(reader, report, length);
    // Without any 1101 record the list is absent and correctionReasonCode stays unset.
    if (!report.correctionReasonCodeEx) return;
    auto& codes = *report.correctionReasonCodeEx;
    // Sorting makes the smallest code the main one: codes 5, 2, 7 give correctionReasonCode 2 and
    // leave 5, 7 in the list. A single code leaves the list present but empty.
    std::sort(codes.begin(), codes.end());
    if (codes.empty()) return;
    report.correctionReasonCode = codes.front();
    codes.erase(codes.begin());
}

void read_open_shift_ffd105(tlv::BufReader& reader, ffd2::OpenShift& report, std::size_t length) {
    read_value(reader, report, length);
}

void read_state_report_ffd105(tlv::BufReader& reader, ffd2::CurrentStateReport& report, std::size_t length) {
    read_value(reader, report, length);
}

void read_close_shift_ffd105(tlv::BufReader& reader, ffd2::CloseShift& report, std::size_t length) {
    read_value(reader, report, length);
}

void read_close_fs_ffd105(tlv::BufReader& reader, ffd2::CloseArchive& report, std::size_t length) {
    read_value(reader, report, length);
}

// Only name 1085 and value 1086 are read; other tags are skipped, and a repeated tag keeps its
// last record.
void read_user_property(tlv::BufReader& reader, ffd2::Property& property, std::size_t length) {
    walk_records(take_value(reader, length), [&](std::uint16_t tag, Bytes v) {
        if (tag == 1085) property.name = as_text(v);
        else if (tag == 1086) property.value = as_text(v);
    });
}

std::optional<ffd2::Document> parse_document_ffd105(std::span<const std::uint8_t> tlv) {
    tlv::BufReader outer(tlv);
    const auto tag = outer.read_u16();
    const auto length = outer.read_u16();
    // A failed header read, an empty value or a value running past the input gives nothing. Bytes
    // after the outer value are ignored.
    if (!tag || !length || *length == 0 || *length > outer.remaining()) return std::nullopt;
    const auto value = take_value(outer, *length);
    switch (*tag) {
    case 1: return read_kind_ffd105(value, *tag, read_registration_report_ffd105);
    case 11: return read_kind_ffd105(value, *tag, read_reregistration_report_ffd105);
    case 2: return read_kind_ffd105(value, *tag, read_open_shift_ffd105);
    case 21: return read_kind_ffd105(value, *tag, read_state_report_ffd105);
    case 3:
    // The type is named explicitly because read_value is a template, and receipts have no
    // kind-specific reader of their own.
    case 4: return read_kind_ffd105<ffd2::Receipt>(value, *tag, read_value<ffd2::Receipt>);
    case 31:
    case 41: return read_kind_ffd105<ffd2::ReceiptCorrection>(value, *tag, read_value<ffd2::ReceiptCorrection>);
    case 5: return read_kind_ffd105(value, *tag, read_close_shift_ffd105);
    case 6: return read_kind_ffd105(value, *tag, read_close_fs_ffd105);
    // Any other outer tag is not one of the kinds this parser knows.
    default: return std::nullopt;
    }
}

}  // namespace transform
