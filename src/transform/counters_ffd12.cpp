/*
 * Reads FFD 1.2 counter blocks into newly built records returned by value. Each reader cuts its
 * value from the cursor, walks its records and maps known tags to members. Nested blocks are
 * passed through read_nested to another reader of this file. The sum report reaches operation sums
 * and correction sums this way, and correction sums reach operation correction sums.
 */
#include "transform/counters_ffd12.hpp"

#include "transform/record_walk.hpp"

namespace transform {

namespace {

namespace ffd4 = docs_parser::ffd4;
using namespace reading;

}  // namespace

ffd4::FiscalDriveSumReport read_sum_report_ffd12(tlv::BufReader& reader, std::size_t length) {
    // A new record per call, so nothing from an earlier block carries over.
    ffd4::FiscalDriveSumReport report;
    walk_records(take_value(reader, length), [&](std::uint16_t tag, Bytes v) {
        switch (tag) {
        // The same operation-sum decoding serves all four kinds of settlement.
        case 1129: report.sellOper = read_nested(read_operation_sum_ffd12, v); break;
        case 1130: report.sellReturnOper = read_nested(read_operation_sum_ffd12, v); break;
        case 1131: report.buyOper = read_nested(read_operation_sum_ffd12, v); break;
        case 1132: report.buyReturnOper = read_nested(read_operation_sum_ffd12, v); break;
        case 1133: report.receiptCorrection = read_nested(read_correction_sum_ffd12, v); break;
        case 1134: report.receiptCount = as_uint(v); break;
        default: break;
        }
    });
    return report;
}

ffd4::OperationSumReport read_operation_sum_ffd12(tlv::BufReader& reader, std::size_t length) {
    ffd4::OperationSumReport report;
    walk_records(take_value(reader, length), [&](std::uint16_t tag, Bytes v) {
        switch (tag) {
        case 1135: report.receiptCount = as_uint(v); break;
        case 1136: report.cashSum = as_sum(v); break;
        case 1138: report.ecashSum = as_sum(v); break;
        // Tags 1139-1142 are the same as in FFD 1.05 but land in the 20 % and 10 % members here.
        case 1139: report.nds20 = as_sum(v); break;
        case 1140: report.nds10 = as_sum(v); break;
        case 1141: report.nds20120 = as_sum(v); break;
        case 1142: report.nds10110 = as_sum(v); break;
        case 1143: report.nds0 = as_sum(v); break;
        case 1183: report.ndsNo = as_sum(v); break;
        case 1201: report.totalSum = as_sum(v); break;
        case 1218: report.prepaidSum = as_sum(v); break;
        case 1219: report.creditSum = as_sum(v); break;
        case 1220: report.provisionSum = as_sum(v); break;
        default: break;
        }
    });
    return report;
}

// Unlike the FFD 1.05 correction reader, this one also takes the sale return and purchase return
// corrections 1232 and 1233.
ffd4::CorrectionSumReport read_correction_sum_ffd12(tlv::BufReader& reader, std::size_t length) {
    ffd4::CorrectionSumReport report;
    walk_records(take_value(reader, length), [&](std::uint16_t tag, Bytes v) {
        switch (tag) {
        case 1144: report.receiptCount = as_uint(v); break;
        case 1145: report.sellOper = read_nested(read_operation_correction_sum_ffd12, v); break;
        case 1146: report.buyOper = read_nested(read_operation_correction_sum_ffd12, v); break;
        case 1232: report.sellReturnOper = read_nested(read_operation_correction_sum_ffd12, v); break;
        case 1233: report.buyReturnOper = read_nested(read_operation_correction_sum_ffd12, v); break;
        default: break;
        }
    });
    return report;
}

// Only the count and payment sums are taken: 1135 gives the receipt count, and VAT or
// correction-count tags such as 1139 or 1148 are dropped.
ffd4::OperationCorrectionSumReport read_operation_correction_sum_ffd12(tlv::BufReader& reader, std::size_t length) {
    ffd4::OperationCorrectionSumReport report;
    walk_records(take_value(reader, length), [&](std::uint16_t tag, Bytes v) {
        switch (tag) {
        case 1135: report.receiptCount = as_uint(v); break;
        case 1136: report.cashSum = as_sum(v); break;
        case 1138: report.ecashSum = as_sum(v); break;
        case 1201: report.totalSum = as_sum(v); break;
        case 1218: report.prepaidSum = as_sum(v); break;
        case 1219: report.creditSum = as_sum(v); break;
        case 1220: report.provisionSum = as_sum(v); break;
        default: break;
        }
    });
    return report;
}

}  // namespace transform
