/*
 * Encodes FFD 1.2 documents into the three parts of a DocumentTlv: a two-byte prefix, a TLV record
 * stream and trailing fixed-layout bytes. Each kind writes its records into a TlvBuffer in a set
 * order. Compound fields sit between begin_stlv and end_stlv, so the nested writers (buyer, item,
 * operation, industry property) emit a whole container into the caller's buffer. Registration and
 * re-registration share the record list and the fixed tail, and re-registration appends a reason
 * mask. Receipts and correction receipts share one template that adds correction fields at compile
 * time.
 */
#include "transform/ffd12_writer.hpp"

#include <type_traits>

#include "tlv/tag_writer.hpp"
#include "transform/field_widths.hpp"
#include "transform/writer_fields.hpp"

namespace transform {

namespace {

namespace ffd4 = docs_parser::ffd4;
using namespace detail;

// The second byte of the registration prefix.
constexpr std::uint8_t kFfd12 = 0x04;
// Industry property tags: 1261 at receipt level, 1260 inside an item.
constexpr std::uint16_t kReceiptIndustryTag = 1261;
constexpr std::uint16_t kItemIndustryTag = 1260;

// Each kind has its own tag pair: 1274/1275 registration, 1276/1277 open shift, 1278/1279 close
// shift, 1280/1281 state report, 1282/1283 close archive. The document holds the data as Base64
// text, as the reader tests show (01 02 03 reads as "AQID").
template <class Doc>
void write_additional(tlv::TlvBuffer& b, const Doc& d, std::uint16_t text_tag, std::uint16_t data_tag) {
    string_if_non_empty(b, text_tag, d.additionalProperty);
    base64_data_if_any(b, data_tag, d.additionalData);
}

// Records shared by registration and re-registration. The INNs, registration number, taxation
// systems and flags go into the fixed tail instead.
template <class Report>
std::vector<std::uint8_t> write_registration_records_ffd12(const Report& r) {
    tlv::TlvBuffer b;
    string_if_present(b, 1048, r.user);
    string_if_present(b, 1036, r.machineNumber);
    string_if_present(b, 1013, r.kktNumber);
    string_if_present(b, 1021, r.operator_);
    fixed_if_present(b, 1203, r.operatorInn, kInnWidth);
    string_if_present(b, 1009, r.retailAddress);
    string_if_present(b, 1187, r.retailPlace);
    string_if_present(b, 1060, r.fnsSiteUrl);
    string_if_non_empty(b, 1117, r.sellerEmail);
    // When offlineMode is true the OFD name is left out. An unset offlineMode counts as false, the
    // same test the tail uses for the OFD INN.
    if (!r.offlineMode.value_or(false)) string_if_present(b, 1046, r.ofdName);
    string_if_present(b, 1188, r.kktVersion);
    byte_if_present(b, 1189, r.documentKktVersion);
    write_additional(b, r, 1274, 1275);
    return b.take();
}

// The fixed tail runs in this order: user INN, registration number, one byte of taxation systems,
// two flag bytes, then the OFD INN. Its widths come from field_widths, so changing one shifts
// every later byte.
template <class Report>
tlv::BufWriter registration_finish_ffd12(const Report& r) {
    tlv::BufWriter w;
    put_fixed_text(w, r.userInn, kInnWidth);
    put_fixed_text(w, r.kktRegId, kRegIdWidth);
    w.put_u8(low_byte_mask(r.taxationTypes));
    // Seven flags per byte. Reordering either list moves flags to other bits of the tail.
    w.put_u8(flag_bits({r.encryptionSign, r.offlineMode, r.autoMode, r.serviceSign, r.bsoSign, r.internetSign,
                        r.disableMarkingEncryption}));
    w.put_u8(flag_bits({r.exciseDutyProductSign, r.gamblingSign, r.lotterySign, r.printInMachineSign,
                        r.markingSign, r.lombardSign, r.insuranceSign}));
    // Without an operator the drive still expects the operator's taxpayer number: all zeros.
    if (r.offlineMode.value_or(false)) tlv::write_fixed_string(w, "000000000000", kInnWidth);
    else put_fixed_text(w, r.ofdInn, kInnWidth);
    return w;
}

template <class Receipt>
DocumentTlv write_receipt_common_ffd12(const Receipt& r) {
    // `correction` switches on the correction type and base (1173, 1174) at compile time, so plain
    // receipts need none of those members.
    constexpr bool correction = std::is_same_v<Receipt, ffd4::ReceiptCorrection>;
    tlv::TlvBuffer b;
    b.storage().reserve(kTypicalDocument);
    string_if_present(b, 1048, r.user);
    if (r.buyer) write_buyer_ffd12(*r.buyer, b);
    if (r.taxationType) tlv::write_tax_system_tag(b, *r.taxationType);
    string_if_present(b, 1021, r.operator_);
    fixed_if_present(b, 1203, r.operatorInn, kInnWidth);
    if constexpr (correction) {
        byte_if_present(b, 1173, r.correctionType);
        // The 1174 container is written whenever a base exists, even if it holds neither a date
        // nor a number.
        if (r.correctionBase) {
            b.begin_stlv(1174);
            if (r.correctionBase->correctionDate) unix_time_tag(b, 1178, r.correctionBase->correctionDate);
            string_if_present(b, 1179, r.correctionBase->documentNumber);
            b.end_stlv();
        }
    }
    string_if_present(b, 1036, r.machineNumber);
    string_if_present(b, 1009, r.retailAddress);
    string_if_present(b, 1187, r.retailPlace);
    string_if_present(b, 1008, r.buyerPhoneOrEmail);
    // Only rows holding an Item are written; other alternatives in the list produce no record.
    if (r.items) {
        for (const auto& row : *r.items)
            if (const auto* item = std::get_if<ffd4::Item>(&row)) write_item_ffd12(*item, b);
    }
    vln_if_present(b, 1031, r.cashTotalSum);
    vln_if_present(b, 1081, r.ecashTotalSum);
    vln_if_present(b, 1215, r.prepaidSum);
    vln_if_present(b, 1216, r.creditSum);
    vln_if_present(b, 1217, r.provisionSum);
    vln_if_present(b, 1102, r.nds20);
    vln_if_present(b, 1103, r.nds10);
    vln_if_present(b, 1104, r.nds0);
    vln_if_present(b, 1105, r.ndsNo);
    vln_if_present(b, 1106, r.nds20120);
    vln_if_present(b, 1107, r.nds10110);
    string_if_non_empty(b, 1117, r.sellerEmail);
    if constexpr (correction) {
        if (r.checkMarkingCodeResult)
            for (auto result : *r.checkMarkingCodeResult) tlv::write_u8_tag(b, 2107, result);
    }
    string_if_present(b, 1060, r.fnsSiteUrl);
    if (r.operation) write_operational_requisite_ffd12(*r.operation, b);
    string_if_present(b, 1192, r.receiptProperty);
    // 1084 holds name 1085 and value 1086, the layout read_user_property reads back.
    if (const auto& p = r.userProperty) {
        b.begin_stlv(1084);
        string_if_present(b, 1085, p->name);
        string_if_present(b, 1086, p->value);
        b.end_stlv();
    }
    if (r.specificProperty) {
        for (const auto& p : *r.specificProperty) write_industry_requisite_ffd12(p, true, kReceiptIndustryTag, b);
    }
    // Receipts have an empty prefix. Operation type and total sum go into the tail through
    // receipt_finish rather than as records.
    return DocumentTlv{{}, b.take(), receipt_finish(r.operationType, r.totalSum)};
}

}  // namespace

DocumentTlv write_registration_report_ffd12(const ffd4::FiscalReport& report) {
    // The prefix is {0, 4}, where re-registration puts 1 or 2 in the first byte.
    return DocumentTlv{{0x00, kFfd12}, write_registration_records_ffd12(report), registration_finish_ffd12(report).take()};
}

DocumentTlv write_reregistration_report_ffd12(const ffd4::FiscalReportCorrection& report) {
    // Reason code 0 decides the prefix's first byte: 1 when any code is 0, otherwise 2.
    constexpr std::uint32_t kDriveReplaced = 0;
    bool replaced = false;
    std::uint32_t reasons = 0;
    if (report.correctionReasonCodes) {
        for (auto code : *report.correctionReasonCodes) {
            replaced = replaced || code == kDriveReplaced;
            // Each code sets its bit, and % 32 keeps the shift inside the 32-bit mask, so code 33
            // lands on bit 1. Codes {0, 2} give 0x5 and a prefix of {1, 4}.
            reasons |= 1u << (code % 32);
        }
    }
    auto finish = registration_finish_ffd12(report);
    // The reason mask follows the shared tail as four little-endian bytes.
    finish.put_u32_le(reasons);
    return DocumentTlv{{static_cast<std::uint8_t>(replaced ? 1 : 2), kFfd12}, write_registration_records_ffd12(report),
                       finish.take()};
}

// Open shift, state report and close shift leave prefix and tail empty; everything they write is a
// record.
DocumentTlv write_open_shift_ffd12(const ffd4::OpenShift& report) {
    tlv::TlvBuffer b;
    string_if_present(b, 1021, report.operator_);
    fixed_if_present(b, 1203, report.operatorInn, kInnWidth);
    string_if_present(b, 1188, report.kktVersion);
    byte_if_present(b, 1189, report.documentKktVersion);
    write_additional(b, report, 1276, 1277);
    return DocumentTlv{{}, b.take(), {}};
}

DocumentTlv write_state_report_ffd12(const ffd4::CurrentStateReport& report) {
    tlv::TlvBuffer b;
    // A state report writes only the offline flag and its additional pair.
    byte_if_present(b, 1002, report.offlineMode);
    write_additional(b, report, 1280, 1281);
    return DocumentTlv{{}, b.take(), {}};
}

DocumentTlv write_receipt_ffd12(const ffd4::Receipt& receipt) { return write_receipt_common_ffd12(receipt); }

DocumentTlv write_correction_receipt_ffd12(const ffd4::ReceiptCorrection& receipt) {
    return write_receipt_common_ffd12(receipt);
}

DocumentTlv write_close_shift_ffd12(const ffd4::CloseShift& report) {
    tlv::TlvBuffer b;
    string_if_present(b, 1021, report.operator_);
    fixed_if_present(b, 1203, report.operatorInn, kInnWidth);
    byte_if_present(b, 2112, report.invalidMarkingCodeSigns);
    byte_if_present(b, 2113, report.invalidRequestOrNotificationSigns);
    write_additional(b, report, 1278, 1279);
    return DocumentTlv{{}, b.take(), {}};
}

DocumentTlv write_close_fs_ffd12(const ffd4::CloseArchive& report) {
    tlv::TlvBuffer b;
    string_if_present(b, 1048, report.user);
    string_if_present(b, 1021, report.operator_);
    fixed_if_present(b, 1203, report.operatorInn, kInnWidth);
    string_if_present(b, 1009, report.retailAddress);
    string_if_present(b, 1187, report.retailPlace);
    write_additional(b, report, 1282, 1283);
    // Close archive's only fixed value is the registration number, in the tail.
    tlv::BufWriter finish;
    put_fixed_text(finish, report.kktRegId, kRegIdWidth);
    return DocumentTlv{{}, b.take(), finish.take()};
}

void write_buyer_ffd12(const ffd4::Buyer& buyer, tlv::TlvBuffer& b) {
    // Birthday 1243 goes through the date helper; the reader accepts 1243 only in d.m.Y form.
    b.begin_stlv(1256);
    string_if_present(b, 1227, buyer.buyer);
    fixed_if_present(b, 1228, buyer.buyerInn, kInnWidth);
    dmy_date_if_valid(b, 1243, buyer.buyerBirthday);
    string_if_present(b, 1244, buyer.citizenship);
    string_if_present(b, 1245, buyer.documentCode);
    string_if_present(b, 1246, buyer.document);
    string_if_present(b, 1254, buyer.buyerAddress);
    b.end_stlv();
}

void write_operational_requisite_ffd12(const ffd4::Operation& operation, tlv::TlvBuffer& b) {
    // The date 1273 goes first, then id and data, all inside one 1270 container.
    b.begin_stlv(1270);
    if (operation.dateTime) unix_time_tag(b, 1273, operation.dateTime);
    byte_if_present(b, 1271, operation.id);
    string_if_present(b, 1272, operation.data);
    b.end_stlv();
}

void write_industry_requisite_ffd12(const ffd4::SpecificProperty& property, bool use_tag, std::uint16_t tag,
                                    tlv::TlvBuffer& b) {
    // With `use_tag` false this falls back to 1261 whatever `tag` holds. Both callers here pass
    // true, with 1261 or 1260.
    b.begin_stlv(use_tag ? tag : kReceiptIndustryTag);
    string_if_present(b, 1262, property.executiveBody);
    dmy_date_if_valid(b, 1263, property.documentDate);
    string_if_present(b, 1264, property.documentNumber);
    string_if_present(b, 1265, property.value);
    b.end_stlv();
}

void write_item_ffd12(const ffd4::Item& item, tlv::TlvBuffer& b) {
    // One 1059 container per item. The nested containers 1223, 1224, 1163 and 1291 each close
    // before the next field, so they stay inside this item.
    b.begin_stlv(1059);
    byte_if_present(b, 1214, item.paymentType);
    byte_if_present(b, 1212, item.productType);
    bitmask_if_present(b, 1222, item.paymentAgentTypes);
    if (const auto& a = item.paymentAgentData) {
        b.begin_stlv(1223);
        // One 1075 record per phone in the list; 1073 and 1074 below follow the same rule.
        strings_each(b, 1075, a->agentPhone, true);
        string_if_present(b, 1044, a->agentOperation);
        strings_each(b, 1073, a->paymentAgentPhone, true);
        strings_each(b, 1074, a->paymentProviderPhone, true);
        string_if_present(b, 1026, a->paymentProviderName);
        string_if_present(b, 1005, a->paymentProviderAddress);
        fixed_if_present(b, 1016, a->paymentProviderInn, kInnWidth);
        b.end_stlv();
    }
    if (const auto& p = item.providerData) {
        b.begin_stlv(1224);
        strings_each(b, 1171, p->providerPhone, true);
        string_if_present(b, 1225, p->providerName);
        b.end_stlv();
    }
    fixed_if_present(b, 1226, item.providerInn, kInnWidth);
    string_if_present(b, 1030, item.name);
    byte_if_present(b, 2108, item.measure);
    if (const auto& pc = item.productCode) {
        b.begin_stlv(1163);
        // Only non-empty codes are written. The reader test shows 1302 coming back as ean13.
        string_if_non_empty(b, 1300, pc->unknown);
        string_if_non_empty(b, 1301, pc->ean8);
        string_if_non_empty(b, 1302, pc->ean13);
        string_if_non_empty(b, 1303, pc->itf14);
        string_if_non_empty(b, 1304, pc->gs1);
        string_if_non_empty(b, 1305, pc->gs1m);
        string_if_non_empty(b, 1306, pc->kmk);
        string_if_non_empty(b, 1307, pc->fur);
        string_if_non_empty(b, 1308, pc->egais2);
        string_if_non_empty(b, 1309, pc->egais3);
        string_if_non_empty(b, 1320, pc->f1);
        string_if_non_empty(b, 1321, pc->f2);
        string_if_non_empty(b, 1322, pc->f3);
        string_if_non_empty(b, 1323, pc->f4);
        string_if_non_empty(b, 1324, pc->f5);
        string_if_non_empty(b, 1325, pc->f6);
        b.end_stlv();
    }
    byte_if_present(b, 2102, item.markingCodeMode);
    fixed_if_present(b, 1230, item.originCountryCode, kCountryWidth);
    string_if_present(b, 1231, item.customsNumber);
    vln_if_present(b, 1079, item.price);
    vln_if_present(b, 1198, item.unitNds);
    quantity_if_present(b, item.quantity);
    if (const auto& f = item.fractionQuantity) {
        b.begin_stlv(1291);
        vln_if_present(b, 1293, f->numerator);
        vln_if_present(b, 1294, f->denominator);
        b.end_stlv();
    }
    vln_if_present(b, 1229, item.excise);
    byte_if_present(b, 1199, item.nds);
    vln_if_present(b, 1200, item.ndsSum);
    vln_if_present(b, 1043, item.sum);
    if (item.specificProperty) {
        // Item-level industry properties use 1260 rather than the receipt's 1261.
        for (const auto& p : *item.specificProperty) write_industry_requisite_ffd12(p, true, kItemIndustryTag, b);
    }
    string_if_present(b, 1191, item.property);
    // This closes the 1059 opened at the top; every nested begin in this method has already met
    // its end.
    b.end_stlv();
}

}  // namespace transform
