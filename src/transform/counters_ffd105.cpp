/*
 * Fills FFD 1.05 counter records from TLV values, tag by tag. Each public reader cuts its value
 * from the cursor, walks the records in it and stores the known tags into the record it was given.
 * Nested blocks go through local helpers that build a fresh reader and record over the nested
 * value, so the result replaces the whole field. The sum report reaches operation sums and
 * correction sums this way, and correction sums reach operation correction sums.
 */
#include "transform/counters_ffd105.hpp"

#include "transform/record_walk.hpp"

namespace transform {

namespace {

namespace ffd2 = docs_parser::ffd2;
using namespace reading;

// A fresh report per nested block, so of a repeated 1129 only the last block's fields remain.
ffd2::OperationSumReport operation_sum(Bytes value) {
    ffd2::OperationSumReport report;
    tlv::BufReader reader(value);
    // The whole nested value is the length, so the temporary cursor is used up.
    read_operation_sum_ffd105(reader, report, value.size());
    return report;
}

ffd2::OperationCorrectionSumReport operation_correction_sum(Bytes value) {
    ffd2::OperationCorrectionSumReport report;
    tlv::BufReader reader(value);
    read_operation_correction_sum_ffd105(reader, report, value.size());
    return report;
}

// Has no public reader of its own. Only 1144, 1145 and 1146 are taken, so any other record inside
// 1133 is skipped.
ffd2::CorrectionSumReport correction_sum(Bytes value) {
    ffd2::CorrectionSumReport report;
    walk_records(value, [&](std::uint16_t tag, Bytes v) {
        switch (tag) {
        case 1144: report.receiptCorrectionCount = as_uint(v); break;
        case 1145: report.sellCorrection = operation_correction_sum(v); break;
        case 1146: report.buyCorrection = operation_correction_sum(v); break;
        default: break;
        }
    });
    return report;
}

}  // namespace

// Fields the block does not carry keep whatever `report` held before, so an absent field stays
// absent only when the caller passes an empty record.
void read_sum_report_ffd105(tlv::BufReader& reader, ffd2::FiscalDriveSumReport& report, std::size_t length) {
    walk_records(take_value(reader, length), [&](std::uint16_t tag, Bytes v) {
        switch (tag) {
        // The four kinds of settlement share one decoding of their operation sums.
        case 1129: report.sellOper = operation_sum(v); break;
        case 1130: report.sellReturnOper = operation_sum(v); break;
        case 1131: report.buyOper = operation_sum(v); break;
        case 1132: report.buyReturnOper = operation_sum(v); break;
        case 1133: report.receiptCorrection = correction_sum(v); break;
        case 1134: report.receiptCount = as_uint(v); break;
        default: break;
        }
    });
}

// Tags 1139-1142 go to the 18 % and 10 % fields; no tag sets a 20 % field.
void read_operation_sum_ffd105(tlv::BufReader& reader, ffd2::OperationSumReport& report, std::size_t length) {
    walk_records(take_value(reader, length), [&](std::uint16_t tag, Bytes v) {
        switch (tag) {
        case 1135: report.receiptCount = as_uint(v); break;
        case 1136: report.cashSum = as_sum(v); break;
        case 1138: report.ecashSum = as_sum(v); break;
        case 1139: report.tax18Sum = as_sum(v); break;
        case 1140: report.tax10Sum = as_sum(v); break;
        case 1141: report.tax18118Sum = as_sum(v); break;
        case 1142: report.tax10110Sum = as_sum(v); break;
        case 1143: report.tax0Sum = as_sum(v); break;
        case 1183: report.taxFreeSum = as_sum(v); break;
        case 1201: report.totalSum = as_sum(v); break;
        case 1218: report.prepaidSum = as_sum(v); break;
        case 1219: report.creditSum = as_sum(v); break;
        case 1220: report.provisionSum = as_sum(v); break;
        default: break;
        }
    });
}

// Same payment sums as an operation sum, plus correction counts 1148 and 1149 and correction VAT
// tags 1151-1155 and 1184. 1135 is not taken here.
void read_operation_correction_sum_ffd105(tlv::BufReader& reader, ffd2::OperationCorrectionSumReport& report,
                                          std::size_t length) {
    walk_records(take_value(reader, length), [&](std::uint16_t tag, Bytes v) {
        switch (tag) {
        case 1136: report.cashSum = as_sum(v); break;
        case 1138: report.ecashSum = as_sum(v); break;
        case 1148: report.selfCorrectionCount = as_uint(v); break;
        case 1149: report.orderCorrectionCount = as_uint(v); break;
        case 1151: report.tax18CorrectionSum = as_sum(v); break;
        case 1152: report.tax10CorrectionSum = as_sum(v); break;
        case 1153: report.tax18118CorrectionSum = as_sum(v); break;
        case 1154: report.tax10110CorrectionSum = as_sum(v); break;
        case 1155: report.tax0CorrectionSum = as_sum(v); break;
        case 1184: report.taxFreeCorrectionSum = as_sum(v); break;
        case 1201: report.totalSum = as_sum(v); break;
        case 1218: report.prepaidSum = as_sum(v); break;
        case 1219: report.creditSum = as_sum(v); break;
        case 1220: report.provisionSum = as_sum(v); break;
        default: break;
        }
    });
}

}  // namespace transform
