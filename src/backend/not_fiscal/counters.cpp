/*
 * Turns one row of the shift counters query into the two report records a shift needs.
 * load_shift_counters runs the query for one cash box, drive and shift number, passes a query
 * failure back as it is, and hands a good row to from_row. from_row fills the fiscal-drive sum
 * report and the not-fiscal sum report field by field. The helpers count, amount and sum map a
 * NULL column to 0, and the two macros expand one group of columns by its prefix.
 */
#include "backend/not_fiscal/counters.hpp"

#include <optional>

#include "storage/queries/counters.hpp"

namespace backend::not_fiscal {

// Named, not unnamed: the backend library may be compiled as one translation unit.
namespace detail_counters {

using docs_parser::ffd2::CorrectionSumReport;
using docs_parser::ffd2::FiscalDriveSumReport;
using docs_parser::ffd2::OperationCorrectionSumReport;
using docs_parser::ffd2::OperationSumReport;
using Row = storage::counters::queries::ShiftCounters;

// A sum over no rows is NULL: every figure of the reports is present, 0 then.
std::uint32_t count(const std::optional<std::uint32_t>& column) { return column.value_or(0); }
// Signed, unlike sum: the not-fiscal figures are 64-bit signed fields, so a NULL becomes 0 and any
// other value, negative included, passes through unchanged.
std::int64_t amount(const std::optional<std::int64_t>& column) { return column.value_or(0); }
// The stored receipt amounts are never negative, so their sums are taken as they are.
std::uint64_t sum(const std::optional<std::int64_t>& column) { return static_cast<std::uint64_t>(column.value_or(0)); }

// The receipts of one operation type: the group of columns `p`_receipt_count, `p`_cash_sum, …
#define TESSEL_NF_OPERATION(p)                                   \
  OperationSumReport {                                           \
    .receiptCount = count(row.p##_receipt_count),                \
    .cashSum = sum(row.p##_cash_sum),                            \
    .ecashSum = sum(row.p##_ecash_sum),                          \
    .prepaidSum = sum(row.p##_prepaid_sum),                      \
    .creditSum = sum(row.p##_credit_sum),                        \
    .provisionSum = sum(row.p##_provision_sum),                  \
    .totalSum = sum(row.p##_total_sum),                          \
    .tax18Sum = sum(row.p##_tax_18_sum),                         \
    .tax10Sum = sum(row.p##_tax_10_sum),                         \
    .tax18118Sum = sum(row.p##_tax_18_118_sum),                  \
    .tax10110Sum = sum(row.p##_tax_10_110_sum),                  \
    .tax0Sum = sum(row.p##_tax_0_sum),                           \
    .taxFreeSum = sum(row.p##_tax_free_sum),                     \
    .tax20Sum = sum(row.p##_tax_20_sum),                         \
    .tax20120Sum = sum(row.p##_tax_20_120_sum),                  \
  }

// The correction receipts of one operation type.
#define TESSEL_NF_CORRECTION(p)                                                    \
  OperationCorrectionSumReport {                                                   \
    .selfCorrectionCount = count(row.p##_self_correction_count),                   \
    .orderCorrectionCount = count(row.p##_order_correction_count),                 \
    .cashSum = sum(row.p##_cash_sum),                                              \
    .ecashSum = sum(row.p##_ecash_sum),                                            \
    .prepaidSum = sum(row.p##_prepaid_sum),                                        \
    .creditSum = sum(row.p##_credit_sum),                                          \
    .provisionSum = sum(row.p##_provision_sum),                                    \
    .totalSum = sum(row.p##_total_sum),                                            \
    .tax18CorrectionSum = sum(row.p##_tax_18_correction_sum),                      \
    .tax10CorrectionSum = sum(row.p##_tax_10_correction_sum),                      \
    .tax18118CorrectionSum = sum(row.p##_tax_18_118_correction_sum),               \
    .tax10110CorrectionSum = sum(row.p##_tax_10_110_correction_sum),               \
    .tax0CorrectionSum = sum(row.p##_tax_0_correction_sum),                        \
    .taxFreeCorrectionSum = sum(row.p##_tax_free_correction_sum),                  \
    .tax20CorrectionSum = sum(row.p##_tax_20_correction_sum),                      \
    .tax20120CorrectionSum = sum(row.p##_tax_20_120_correction_sum),               \
  }

// The row's columns for correction receipts of operation types 2 and 4 have no place in either
// record and are left unread.
ShiftCounters from_row(const Row& row) {
  // Default-constructed and then overwritten member by member, so no field of either record keeps
  // its default.
  ShiftCounters counters;
  // The macros read a local named `row` and paste the prefix onto each column name. For example,
  // TESSEL_NF_OPERATION(rec_in) reads row.rec_in_cash_sum into cashSum. They only compile inside a
  // scope that has such a `row`.
  counters.fiscal = FiscalDriveSumReport{
      .receiptCount = count(row.rec_receipt_count),
      .sellOper = TESSEL_NF_OPERATION(rec_in),
      .sellReturnOper = TESSEL_NF_OPERATION(rec_in_ret),
      .buyOper = TESSEL_NF_OPERATION(rec_out),
      .buyReturnOper = TESSEL_NF_OPERATION(rec_out_ret),
      .receiptCorrection =
          CorrectionSumReport{
              .receiptCorrectionCount = count(row.cor_receipt_correction_count),
              .sellCorrection = TESSEL_NF_CORRECTION(cor_in),
              .buyCorrection = TESSEL_NF_CORRECTION(cor_out),
          },
  };
  // Three count and amount pairs, for deposits, withdrawals and encashments, plus proceeds and the
  // box balance. Each comes straight from its column, with nothing computed here.
  counters.not_fiscal = docs_parser::NotFiscalSumReport{
      .depositCount = count(row.deposit_count),
      .depositAmount = amount(row.deposit_amount),
      .withdrawalCount = count(row.withdrawal_count),
      .withdrawalAmount = amount(row.withdrawal_amount),
      .encashmentCount = count(row.encashment_count),
      .encashmentAmount = amount(row.encashment_amount),
      .proceeds = amount(row.proceeds),
      .cash = amount(row.cash),
  };
  return counters;
}

#undef TESSEL_NF_OPERATION
#undef TESSEL_NF_CORRECTION

}  // namespace detail_counters

storage::DbResult<ShiftCounters> load_shift_counters(storage::Connection& conn, std::int64_t cashbox_id,
                                                     std::int64_t fiscal_drive_id, std::uint32_t shift_number) {
  // The query runs on the caller's connection, so it also sees rows written by a transaction that
  // is still open there.
  auto row = storage::counters::queries::shift_counters(conn, cashbox_id, fiscal_drive_id, shift_number);
  // The storage error is moved out and returned as it is, so the caller gets the same text as a
  // direct query call.
  if (!row) return std::unexpected(std::move(row.error()));
  // The plain ShiftCounters converts implicitly into the success side of DbResult.
  return detail_counters::from_row(*row);
}

}  // namespace backend::not_fiscal
