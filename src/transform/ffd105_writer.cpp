/*
 * Turns FFD 1.05 documents back into TLV. Each public writer emits records in a fixed order into a
 * TlvBuffer, led by 1209 through write_version, and returns a DocumentTlv of three byte sequences.
 * These are a leading byte (0x00 for registration, 1 or 2 for reregistration, empty otherwise),
 * the records, and the trailing bytes the kind needs. Registration and reregistration share
 * write_registration_records_ffd105 and registration_finish_ffd105. Receipts and correction
 * receipts share one template that differs only in the 1173/1174 block, and it calls
 * write_item_ffd105 for each item.
 */
#include "transform/ffd105_writer.hpp"

#include <charconv>
#include <string_view>
#include <type_traits>

#include "tlv/tag_writer.hpp"
#include "transform/field_widths.hpp"
#include "transform/writer_fields.hpp"
#include "util/cp866.hpp"

namespace transform {

namespace {

namespace ffd2 = docs_parser::ffd2;
using namespace detail;

// Version 3 also drops the 1221, 1207, 1193, 1126 and 1017 records from registrations.
constexpr std::uint32_t kVersionWithoutTag = 3;

// Rule shared by every kind: 1209 first, unless absent or 3.
template <class Doc>
bool write_version(tlv::TlvBuffer& b, const Doc& d) {
    // Returns true only for version 3 so callers can drop more records; an absent version writes
    // nothing and returns false. The cast keeps only the low byte of a larger version.
    const bool version3 = d.documentFormatVersion == kVersionWithoutTag;
    if (d.documentFormatVersion && !version3)
        tlv::write_u8_tag(b, 1209, static_cast<std::uint8_t>(*d.documentFormatVersion));
    return version3;
}

// Shared by registration and reregistration; the order of the calls below is the order of the
// records in the output.
template <class Report>
void write_registration_records_ffd105(tlv::TlvBuffer& b, const Report& r) {
    const bool v3 = write_version(b, r);
    string_if_present(b, 1048, r.user);
    if (!v3) byte_if_present(b, 1221, r.printInMachineSign);
    string_if_present(b, 1036, r.machineNumber);
    if (!v3) byte_if_present(b, 1207, r.exciseDutyProductSign);
    if (!v3) byte_if_present(b, 1193, r.gamblingSign);
    if (!v3) byte_if_present(b, 1126, r.lotterySign);
    bitmask_if_present(b, 1057, r.paymentAgentTypes);
    string_if_present(b, 1013, r.kktNumber);
    string_if_present(b, 1021, r.operator_);
    fixed_if_present(b, 1203, r.operatorInn, kInnWidth);
    string_if_present(b, 1009, r.retailAddress);
    string_if_present(b, 1187, r.retailPlace);
    string_if_present(b, 1060, r.fnsSiteUrl);
    string_if_non_empty(b, 1117, r.sellerEmail);
    // An absent offlineMode counts as online, so 1017 then comes from ofdInn and 1046 is written
    // when present.
    const bool offline = r.offlineMode.value_or(false);
    if (!v3) {
        // Without an operator the drive still expects the operator's taxpayer number: all zeros.
        if (offline) tlv::write_fixed_string_tag(b, 1017, "000000000000", kInnWidth);
        else fixed_if_present(b, 1017, r.ofdInn, kInnWidth);
    }
    // Offline documents never carry 1046, whatever ofdName holds.
    if (!offline) string_if_present(b, 1046, r.ofdName);
    string_if_present(b, 1188, r.kktVersion);
    byte_if_present(b, 1189, r.documentKktVersion);
}

// Trailing bytes: the INN padded to kInnWidth, the registration number padded to kRegIdWidth, one
// byte of taxation bits, then one byte built from six flags. Absent text is padded as empty text.
template <class Report>
std::vector<std::uint8_t> registration_finish_ffd105(const Report& r) {
    tlv::BufWriter w;
    put_fixed_text(w, r.userInn, kInnWidth);
    put_fixed_text(w, r.kktRegId, kRegIdWidth);
    w.put_u8(low_byte_mask(r.taxationTypes));
    w.put_u8(flag_bits({r.encryptionSign, r.offlineMode, r.autoMode, r.serviceSign, r.bsoSign, r.internetSign}));
    return w.take();
}

// An unsigned decimal number with an optional leading '+', nothing else.
std::optional<std::uint64_t> gtin_number(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string_view s = *text;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t n = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), n);
    if (res.ec != std::errc{} || res.ptr != s.data() + s.size()) return std::nullopt;
    return n;
}

// Absent text appends nothing; encoded bytes go straight into the writer's storage.
void append_cp866(tlv::BufWriter& w, const std::optional<std::string>& text) {
    if (text) util::cp866::encode_append(*text, w.storage());
}

// Product code 1162: two type bytes, then a body chosen by the type.
void write_product_code(tlv::TlvBuffer& b, const ffd2::ProductCode& pc) {
    // The type bytes substitute a code for 2, 5 and 5408, but the body switch uses pc.typeCode
    // itself. So typeCode 2 writes only the serial, while 5 and 5408 fall to the default body of
    // number plus serial.
    tlv::BufWriter v;
    switch (pc.typeCode) {
    case 2: v.put_u16_be(0x5246); break;
    case 5:
    case 5408: v.put_u16_be(0x444D); break;
    default: v.put_u16_be(pc.typeCode); break;
    }
    switch (pc.typeCode) {
    case 0:
        // Type 0 carries the gtin as base64-decoded raw bytes; a failed decode leaves only the two
        // type bytes.
        if (pc.gtin) {
            if (auto raw = util::base64::decode(*pc.gtin)) v.put_slice(*raw);
        }
        break;
    case 0x4508:  // EAN-8
    case 0x450D:  // EAN-13
    case 0x490E:  // ITF-14
        // A gtin that gtin_number rejects is left out, so only the type bytes remain.
        if (auto n = gtin_number(pc.gtin)) v.put_u48_be(*n);
        break;
    case 0x5246:
    case 0xC514:
    case 0xC51E:
    case 2:
        append_cp866(v, pc.serialNumber);
        break;
    default:
        // Each part is skipped when absent, so the body can hold either part, both or neither.
        if (auto n = gtin_number(pc.gtin)) v.put_u48_be(*n);
        append_cp866(v, pc.serialNumber);
        break;
    }
    // 1162 is written even when the body is empty.
    tlv::write_bytes_tag(b, 1162, v.bytes());
}

template <class Receipt>
DocumentTlv write_receipt_common_ffd105(const Receipt& r, bool write_address, bool write_place) {
    // Chosen at compile time, so the 1173/1174 block exists only in the correction instantiation.
    constexpr bool correction = std::is_same_v<Receipt, ffd2::ReceiptCorrection>;
    tlv::TlvBuffer b;
    b.storage().reserve(kTypicalDocument);
    // The version-3 flag is ignored here: receipts write the same records for every version.
    write_version(b, r);
    string_if_present(b, 1048, r.user);
    string_if_present(b, 1227, r.buyer);
    fixed_if_present(b, 1228, r.buyerInn, kInnWidth);
    if (r.taxationType) tlv::write_tax_system_tag(b, *r.taxationType);
    // The caller decides whether address and place go out, independent of whether they are
    // present.
    if (write_address) string_if_present(b, 1009, r.retailAddress);
    if (write_place) string_if_present(b, 1187, r.retailPlace);
    string_if_present(b, 1021, r.operator_);
    fixed_if_present(b, 1203, r.operatorInn, kInnWidth);
    string_if_present(b, 1036, r.machineNumber);
    if constexpr (correction) {
        byte_if_present(b, 1173, r.correctionType);
        if (r.correctionBase) {
            b.begin_stlv(1174);
            unix_time_tag(b, 1178, r.correctionBase->correctionDocumentDate);
            string_if_present(b, 1179, r.correctionBase->correctionDocumentNumber);
            b.end_stlv();
        }
    }
    string_if_present(b, 1008, r.buyerPhoneOrEmail);
    if (r.items) {
        // Rows that do not hold the Item alternative are skipped without a trace.
        for (const auto& row : *r.items)
            if (const auto* item = std::get_if<ffd2::Item>(&row)) write_item_ffd105(*item, b);
    }
    vln_if_present(b, 1031, r.cashTotalSum);
    vln_if_present(b, 1081, r.ecashTotalSum);
    vln_if_present(b, 1215, r.prepaidSum);
    vln_if_present(b, 1216, r.creditSum);
    vln_if_present(b, 1217, r.provisionSum);
    vln_if_present(b, 1102, r.nds18);
    vln_if_present(b, 1103, r.nds10);
    vln_if_present(b, 1104, r.nds0);
    vln_if_present(b, 1105, r.ndsNo);
    vln_if_present(b, 1106, r.nds18118);
    vln_if_present(b, 1107, r.nds10110);
    // Written only when true; false and absent both write nothing.
    if (r.internetSign.value_or(false)) tlv::write_u8_tag(b, 1108, 1);
    string_if_non_empty(b, 1117, r.sellerEmail);
    bitmask_if_present(b, 1057, r.paymentAgentTypes);
    strings_each(b, 1075, r.operatorPhoneToTransfer, true);
    string_if_present(b, 1044, r.paymentAgentOperation);
    strings_each(b, 1073, r.paymentAgentPhone, true);
    strings_each(b, 1074, r.operatorToReceivePhone, true);
    string_if_present(b, 1026, r.operatorTransferName);
    string_if_present(b, 1005, r.operatorTransferAddress);
    fixed_if_present(b, 1016, r.operatorTransferInn, kInnWidth);
    strings_each(b, 1171, r.providerPhone, false);
    string_if_present(b, 1060, r.fnsSiteUrl);
    string_if_present(b, 1192, r.property);
    // Each property becomes its own 1084 even when name and value are both absent; the reader
    // turns such an empty record back into {}.
    if (r.properties) {
        for (const auto& p : *r.properties) {
            b.begin_stlv(1084);
            string_if_present(b, 1085, p.name);
            string_if_present(b, 1086, p.value);
            b.end_stlv();
        }
    }
    // The leading part stays empty; the trailing bytes come from the operation type and total sum.
    return DocumentTlv{{}, b.take(), receipt_finish(r.operationType, r.totalSum)};
}

}  // namespace

DocumentTlv write_registration_report_ffd105(const ffd2::FiscalReport& report) {
    tlv::TlvBuffer b;
    write_registration_records_ffd105(b, report);
    return DocumentTlv{{0x00}, b.take(), registration_finish_ffd105(report)};
}

DocumentTlv write_reregistration_report_ffd105(const ffd2::FiscalReportCorrection& report) {
    // Reason code 1 gives leading byte 1 and no reason byte. Any other code, for example 4, gives
    // leading byte 2 with 0x04 appended to the trailing bytes, and an absent code appends 0.
    constexpr std::uint32_t kDriveReplaced = 1;
    tlv::TlvBuffer b;
    write_registration_records_ffd105(b, report);
    if (report.correctionReasonCodeEx) {
        // Only the Ex codes become 1101 records, one byte each and cut to the low byte;
        // correctionReasonCode travels in the trailing bytes.
        for (auto code : *report.correctionReasonCodeEx) tlv::write_u8_tag(b, 1101, static_cast<std::uint8_t>(code));
    }
    const bool replaced = report.correctionReasonCode == kDriveReplaced;
    auto finish = registration_finish_ffd105(report);
    if (!replaced) finish.push_back(static_cast<std::uint8_t>(report.correctionReasonCode.value_or(0)));
    return DocumentTlv{{static_cast<std::uint8_t>(replaced ? 1 : 2)}, b.take(), std::move(finish)};
}

// Open shift: version, operator, INN and the two version fields, with no leading or trailing
// bytes.
DocumentTlv write_open_shift_ffd105(const ffd2::OpenShift& report) {
    tlv::TlvBuffer b;
    write_version(b, report);
    string_if_present(b, 1021, report.operator_);
    fixed_if_present(b, 1203, report.operatorInn, kInnWidth);
    string_if_present(b, 1188, report.kktVersion);
    byte_if_present(b, 1189, report.documentKktVersion);
    return DocumentTlv{{}, b.take(), {}};
}

// Only the version and the shift number are written.
DocumentTlv write_state_report_ffd105(const ffd2::CurrentStateReport& report) {
    tlv::TlvBuffer b;
    write_version(b, report);
    u32_if_present(b, 1038, report.shiftNumber);
    return DocumentTlv{{}, b.take(), {}};
}

DocumentTlv write_receipt_ffd105(const ffd2::Receipt& receipt, bool write_address, bool write_place) {
    return write_receipt_common_ffd105(receipt, write_address, write_place);
}

DocumentTlv write_correction_receipt_ffd105(const ffd2::ReceiptCorrection& receipt, bool write_address,
                                            bool write_place) {
    return write_receipt_common_ffd105(receipt, write_address, write_place);
}

// Close shift writes the version, operator and operator INN, with no trailing bytes.
DocumentTlv write_close_shift_ffd105(const ffd2::CloseShift& report) {
    tlv::TlvBuffer b;
    write_version(b, report);
    string_if_present(b, 1021, report.operator_);
    fixed_if_present(b, 1203, report.operatorInn, kInnWidth);
    return DocumentTlv{{}, b.take(), {}};
}

DocumentTlv write_close_fs_ffd105(const ffd2::CloseArchive& report) {
    tlv::TlvBuffer b;
    write_version(b, report);
    string_if_present(b, 1048, report.user);
    string_if_present(b, 1021, report.operator_);
    fixed_if_present(b, 1203, report.operatorInn, kInnWidth);
    string_if_present(b, 1009, report.retailAddress);
    string_if_present(b, 1187, report.retailPlace);
    u32_if_present(b, 1038, report.shiftNumber);
    // The only trailing bytes are the registration number padded to kRegIdWidth.
    tlv::BufWriter finish;
    put_fixed_text(finish, report.kktRegId, kRegIdWidth);
    return DocumentTlv{{}, b.take(), finish.take()};
}

// One 1059 per item. Nested 1223 and 1224 open only when their data is present, and the order
// below is the order of the records.
void write_item_ffd105(const ffd2::Item& item, tlv::TlvBuffer& b) {
    b.begin_stlv(1059);
    byte_if_present(b, 1214, item.paymentType);
    byte_if_present(b, 1212, item.productType);
    bitmask_if_present(b, 1222, item.paymentAgentTypes);
    if (const auto& a = item.paymentAgentData) {
        b.begin_stlv(1223);
        strings_each(b, 1075, a->agentPhone, false);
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
    string_if_present(b, 1197, item.unit);
    if (item.productCode) write_product_code(b, *item.productCode);
    fixed_if_present(b, 1230, item.originCountryCode, kCountryWidth);
    string_if_present(b, 1231, item.customsNumber);
    vln_if_present(b, 1079, item.price);
    vln_if_present(b, 1198, item.unitNds);
    // The quantity tag and its encoding are chosen inside quantity_if_present.
    quantity_if_present(b, item.quantity);
    vln_if_present(b, 1229, item.excise);
    byte_if_present(b, 1199, item.nds);
    vln_if_present(b, 1200, item.ndsSum);
    vln_if_present(b, 1043, item.sum);
    string_if_present(b, 1191, item.property);
    b.end_stlv();
}

// Absent text becomes an empty view, so the output is `width` bytes of padding from
// write_fixed_string.
void put_fixed_text(tlv::BufWriter& out, const std::optional<std::string>& text, std::size_t width) {
    tlv::write_fixed_string(out, text ? std::string_view(*text) : std::string_view(), width);
}

}  // namespace transform
