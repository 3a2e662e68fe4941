/*
 * Declares the result row of the shift-counters query and how to read it. ShiftCounters holds one
 * optional per column of the statement, describe lists every field under its column's alias in the
 * statement's order, and shift_counters_sql returns the SELECT. The statement first folds the
 * shift's documents into one row per code, operation type and correction type, carrying COUNT(*)
 * and the summed amounts. It then sums those group rows per counter through CASE filters, so each
 * counter sees groups and never single documents. One overload runs it as a step on a caller's
 * Connection; the other runs it over Storage and returns a QueryResult that callers wait on.
 */
#pragma once
// The counters of one shift, computed from the document journal in one aggregate statement:
// receipts and correction receipts per operation type (counts, sums per means of payment and
// per VAT rate), deposits, withdrawals and encashments, the shift's proceeds and the cash box's
// balance. The X and Z reports and the 1C driver's shift counters are built from it.

#include <cstdint>
#include <optional>
#include <string_view>

#include "storage/model.hpp"
#include "storage/queries/query.hpp"

namespace storage::counters::queries {

// Every field is absent when no document of the shift matches (SQL SUM over no rows), `cash`
// included; otherwise the sums of groups without documents are 0. Names:
//   rec_ receipts (codes 3 and 4), cor_ correction receipts (codes 31 and 41);
//   in_ / in_ret_ / out_ / out_ret_ operation types 1 to 4; self_ / order_ correction types 0 / 1;
//   cash, ecash, prepaid, credit, provision: amount_cash, _electronic, _prepay, _postpay, _counter;
//   tax_18/20/10: amount_nds18/20/10; tax_18_118 etc.: amount_nds_calc_*; tax_0: amount_nds_calc_0;
//   tax_free: amount_without_nds. Sums are kopecks.
// `proceeds`: receipts of types 1 and 4 positive, of types 2 and 3 negative, corrections left out.
// `cash`: the cash box's current balance (not a sum over the shift).
struct ShiftCounters {
  // Counts group rows' document_count for codes 3 and 4 with operation types 1 to 4, so a receipt
  // whose operation type is NULL or outside 1..4 is counted by none of the rec_ counters, though
  // proceeds still subtracts its total.
  std::optional<std::uint32_t> rec_receipt_count;
  std::optional<std::uint32_t> rec_in_receipt_count;
  // The five means-of-payment sums are each a separate column of the journal. In the tests they
  // add up to the total for every receipt shown, but the code never checks this: rec_in_total_sum
  // is summed from amount_total on its own.
  std::optional<std::int64_t> rec_in_cash_sum;
  std::optional<std::int64_t> rec_in_ecash_sum;
  std::optional<std::int64_t> rec_in_prepaid_sum;
  std::optional<std::int64_t> rec_in_credit_sum;
  std::optional<std::int64_t> rec_in_provision_sum;
  // Example: a cash sale of 10000 plus an electronic sale of 2500 with 500 prepaid and a total of
  // 3000 gives rec_in_total_sum = 10000 + 3000 = 13000.
  std::optional<std::int64_t> rec_in_total_sum;
  // tax_18/20/10 come from the amount_nds* columns and tax_*_1x0 from amount_nds_calc_*. Each is a
  // plain sum of what the documents carry; nothing here computes VAT from a total.
  std::optional<std::int64_t> rec_in_tax_18_sum;
  std::optional<std::int64_t> rec_in_tax_20_sum;
  std::optional<std::int64_t> rec_in_tax_10_sum;
  std::optional<std::int64_t> rec_in_tax_18_118_sum;
  std::optional<std::int64_t> rec_in_tax_20_120_sum;
  std::optional<std::int64_t> rec_in_tax_10_110_sum;
  std::optional<std::int64_t> rec_in_tax_0_sum;
  std::optional<std::int64_t> rec_in_tax_free_sum;
  std::optional<std::uint32_t> rec_in_ret_receipt_count;
  std::optional<std::int64_t> rec_in_ret_cash_sum;
  std::optional<std::int64_t> rec_in_ret_ecash_sum;
  std::optional<std::int64_t> rec_in_ret_prepaid_sum;
  std::optional<std::int64_t> rec_in_ret_credit_sum;
  std::optional<std::int64_t> rec_in_ret_provision_sum;
  std::optional<std::int64_t> rec_in_ret_total_sum;
  std::optional<std::int64_t> rec_in_ret_tax_18_sum;
  std::optional<std::int64_t> rec_in_ret_tax_20_sum;
  std::optional<std::int64_t> rec_in_ret_tax_10_sum;
  std::optional<std::int64_t> rec_in_ret_tax_18_118_sum;
  std::optional<std::int64_t> rec_in_ret_tax_20_120_sum;
  std::optional<std::int64_t> rec_in_ret_tax_10_110_sum;
  std::optional<std::int64_t> rec_in_ret_tax_0_sum;
  std::optional<std::int64_t> rec_in_ret_tax_free_sum;
  std::optional<std::uint32_t> rec_out_receipt_count;
  std::optional<std::int64_t> rec_out_cash_sum;
  std::optional<std::int64_t> rec_out_ecash_sum;
  std::optional<std::int64_t> rec_out_prepaid_sum;
  std::optional<std::int64_t> rec_out_credit_sum;
  std::optional<std::int64_t> rec_out_provision_sum;
  std::optional<std::int64_t> rec_out_total_sum;
  std::optional<std::int64_t> rec_out_tax_18_sum;
  std::optional<std::int64_t> rec_out_tax_20_sum;
  std::optional<std::int64_t> rec_out_tax_10_sum;
  std::optional<std::int64_t> rec_out_tax_18_118_sum;
  std::optional<std::int64_t> rec_out_tax_20_120_sum;
  std::optional<std::int64_t> rec_out_tax_10_110_sum;
  std::optional<std::int64_t> rec_out_tax_0_sum;
  std::optional<std::int64_t> rec_out_tax_free_sum;
  std::optional<std::uint32_t> rec_out_ret_receipt_count;
  std::optional<std::int64_t> rec_out_ret_cash_sum;
  std::optional<std::int64_t> rec_out_ret_ecash_sum;
  std::optional<std::int64_t> rec_out_ret_prepaid_sum;
  std::optional<std::int64_t> rec_out_ret_credit_sum;
  std::optional<std::int64_t> rec_out_ret_provision_sum;
  std::optional<std::int64_t> rec_out_ret_total_sum;
  std::optional<std::int64_t> rec_out_ret_tax_18_sum;
  std::optional<std::int64_t> rec_out_ret_tax_20_sum;
  std::optional<std::int64_t> rec_out_ret_tax_10_sum;
  std::optional<std::int64_t> rec_out_ret_tax_18_118_sum;
  std::optional<std::int64_t> rec_out_ret_tax_20_120_sum;
  std::optional<std::int64_t> rec_out_ret_tax_10_110_sum;
  std::optional<std::int64_t> rec_out_ret_tax_0_sum;
  std::optional<std::int64_t> rec_out_ret_tax_free_sum;
  // Only corrections of operation types 1 and 3 are counted here, although the cor_in_ret_ and
  // cor_out_ret_ counts count types 2 and 4. With five corrections of types 1, 1, 2, 3 and 4 this
  // counter is 3.
  std::optional<std::uint32_t> cor_receipt_correction_count;
  // Self and order counts filter on correction_type_id 0 and 1. The sums below do not filter on
  // it, so a correction with any other correction type still enters cor_in_cash_sum and the rest,
  // but neither count.
  std::optional<std::uint32_t> cor_in_self_correction_count;
  std::optional<std::uint32_t> cor_in_order_correction_count;
  std::optional<std::int64_t> cor_in_cash_sum;
  std::optional<std::int64_t> cor_in_ecash_sum;
  std::optional<std::int64_t> cor_in_prepaid_sum;
  std::optional<std::int64_t> cor_in_credit_sum;
  std::optional<std::int64_t> cor_in_provision_sum;
  std::optional<std::int64_t> cor_in_total_sum;
  std::optional<std::int64_t> cor_in_tax_18_correction_sum;
  std::optional<std::int64_t> cor_in_tax_20_correction_sum;
  std::optional<std::int64_t> cor_in_tax_10_correction_sum;
  std::optional<std::int64_t> cor_in_tax_18_118_correction_sum;
  std::optional<std::int64_t> cor_in_tax_20_120_correction_sum;
  std::optional<std::int64_t> cor_in_tax_10_110_correction_sum;
  std::optional<std::int64_t> cor_in_tax_0_correction_sum;
  std::optional<std::int64_t> cor_in_tax_free_correction_sum;
  // Corrections of operation types 2 and 4 keep only the two counts and a total; their payment and
  // VAT amounts go into no counter.
  std::optional<std::uint32_t> cor_in_ret_self_correction_count;
  std::optional<std::uint32_t> cor_in_ret_order_correction_count;
  std::optional<std::int64_t> cor_in_ret_total_sum;
  std::optional<std::uint32_t> cor_out_self_correction_count;
  std::optional<std::uint32_t> cor_out_order_correction_count;
  std::optional<std::int64_t> cor_out_cash_sum;
  std::optional<std::int64_t> cor_out_ecash_sum;
  std::optional<std::int64_t> cor_out_prepaid_sum;
  std::optional<std::int64_t> cor_out_credit_sum;
  std::optional<std::int64_t> cor_out_provision_sum;
  std::optional<std::int64_t> cor_out_total_sum;
  std::optional<std::int64_t> cor_out_tax_18_correction_sum;
  std::optional<std::int64_t> cor_out_tax_20_correction_sum;
  std::optional<std::int64_t> cor_out_tax_10_correction_sum;
  std::optional<std::int64_t> cor_out_tax_18_118_correction_sum;
  std::optional<std::int64_t> cor_out_tax_20_120_correction_sum;
  std::optional<std::int64_t> cor_out_tax_10_110_correction_sum;
  std::optional<std::int64_t> cor_out_tax_0_correction_sum;
  std::optional<std::int64_t> cor_out_tax_free_correction_sum;
  std::optional<std::uint32_t> cor_out_ret_self_correction_count;
  std::optional<std::uint32_t> cor_out_ret_order_correction_count;
  std::optional<std::int64_t> cor_out_ret_total_sum;
  // Deposits, withdrawals and encashments are codes -4, -5 and -6, counted by document and summed
  // from amount_cash only. Two deposits of 5000 and 1000 give deposit_count 2 and deposit_amount
  // 6000.
  std::optional<std::uint32_t> deposit_count;
  std::optional<std::int64_t> deposit_amount;
  std::optional<std::uint32_t> withdrawal_count;
  std::optional<std::int64_t> withdrawal_amount;
  std::optional<std::uint32_t> encashment_count;
  std::optional<std::int64_t> encashment_amount;
  // Example: sales of 13000 (type 1), a return of 3000 (type 2), an outgo of 400 (type 3) and an
  // outgo return of 700 (type 4) give 13000 - 3000 - 400 + 700 = 10300.
  std::optional<std::int64_t> proceeds;
  // Read by a correlated subquery on the cashbox table at query time, so two runs over an
  // unchanged shift can differ if the balance moved in between. On a shift without documents the
  // outer row's document.cashbox_id is NULL, which leaves cash absent too.
  std::optional<std::int64_t> cash;

  // Compares all 108 optionals: an absent counter equals only another absent one, never a present
  // 0.
  friend bool operator==(const ShiftCounters&, const ShiftCounters&) = default;
};

// The fields are read by column name: each field's name is its column's alias.
inline constexpr auto describe(std::type_identity<ShiftCounters>) {
  using namespace storage::model;
  using S = ShiftCounters;
  // The list holds the same 108 entries in the same order as the statement's columns; the tests
  // check both against one list of aliases. A field added in one place only therefore breaks a
  // test.
  return table<S>(
      "ShiftCounters", "document",
      column(":rec_receipt_count", &S::rec_receipt_count),
      column(":rec_in_receipt_count", &S::rec_in_receipt_count),
      column(":rec_in_cash_sum", &S::rec_in_cash_sum),
      column(":rec_in_ecash_sum", &S::rec_in_ecash_sum),
      column(":rec_in_prepaid_sum", &S::rec_in_prepaid_sum),
      column(":rec_in_credit_sum", &S::rec_in_credit_sum),
      column(":rec_in_provision_sum", &S::rec_in_provision_sum),
      column(":rec_in_total_sum", &S::rec_in_total_sum),
      column(":rec_in_tax_18_sum", &S::rec_in_tax_18_sum),
      column(":rec_in_tax_20_sum", &S::rec_in_tax_20_sum),
      column(":rec_in_tax_10_sum", &S::rec_in_tax_10_sum),
      column(":rec_in_tax_18_118_sum", &S::rec_in_tax_18_118_sum),
      column(":rec_in_tax_20_120_sum", &S::rec_in_tax_20_120_sum),
      column(":rec_in_tax_10_110_sum", &S::rec_in_tax_10_110_sum),
      column(":rec_in_tax_0_sum", &S::rec_in_tax_0_sum),
      column(":rec_in_tax_free_sum", &S::rec_in_tax_free_sum),
      column(":rec_in_ret_receipt_count", &S::rec_in_ret_receipt_count),
      column(":rec_in_ret_cash_sum", &S::rec_in_ret_cash_sum),
      column(":rec_in_ret_ecash_sum", &S::rec_in_ret_ecash_sum),
      column(":rec_in_ret_prepaid_sum", &S::rec_in_ret_prepaid_sum),
      column(":rec_in_ret_credit_sum", &S::rec_in_ret_credit_sum),
      column(":rec_in_ret_provision_sum", &S::rec_in_ret_provision_sum),
      column(":rec_in_ret_total_sum", &S::rec_in_ret_total_sum),
      column(":rec_in_ret_tax_18_sum", &S::rec_in_ret_tax_18_sum),
      column(":rec_in_ret_tax_20_sum", &S::rec_in_ret_tax_20_sum),
      column(":rec_in_ret_tax_10_sum", &S::rec_in_ret_tax_10_sum),
      column(":rec_in_ret_tax_18_118_sum", &S::rec_in_ret_tax_18_118_sum),
      column(":rec_in_ret_tax_20_120_sum", &S::rec_in_ret_tax_20_120_sum),
      column(":rec_in_ret_tax_10_110_sum", &S::rec_in_ret_tax_10_110_sum),
      column(":rec_in_ret_tax_0_sum", &S::rec_in_ret_tax_0_sum),
      column(":rec_in_ret_tax_free_sum", &S::rec_in_ret_tax_free_sum),
      column(":rec_out_receipt_count", &S::rec_out_receipt_count),
      column(":rec_out_cash_sum", &S::rec_out_cash_sum),
      column(":rec_out_ecash_sum", &S::rec_out_ecash_sum),
      column(":rec_out_prepaid_sum", &S::rec_out_prepaid_sum),
      column(":rec_out_credit_sum", &S::rec_out_credit_sum),
      column(":rec_out_provision_sum", &S::rec_out_provision_sum),
      column(":rec_out_total_sum", &S::rec_out_total_sum),
      column(":rec_out_tax_18_sum", &S::rec_out_tax_18_sum),
      column(":rec_out_tax_20_sum", &S::rec_out_tax_20_sum),
      column(":rec_out_tax_10_sum", &S::rec_out_tax_10_sum),
      column(":rec_out_tax_18_118_sum", &S::rec_out_tax_18_118_sum),
      column(":rec_out_tax_20_120_sum", &S::rec_out_tax_20_120_sum),
      column(":rec_out_tax_10_110_sum", &S::rec_out_tax_10_110_sum),
      column(":rec_out_tax_0_sum", &S::rec_out_tax_0_sum),
      column(":rec_out_tax_free_sum", &S::rec_out_tax_free_sum),
      column(":rec_out_ret_receipt_count", &S::rec_out_ret_receipt_count),
      column(":rec_out_ret_cash_sum", &S::rec_out_ret_cash_sum),
      column(":rec_out_ret_ecash_sum", &S::rec_out_ret_ecash_sum),
      column(":rec_out_ret_prepaid_sum", &S::rec_out_ret_prepaid_sum),
      column(":rec_out_ret_credit_sum", &S::rec_out_ret_credit_sum),
      column(":rec_out_ret_provision_sum", &S::rec_out_ret_provision_sum),
      column(":rec_out_ret_total_sum", &S::rec_out_ret_total_sum),
      column(":rec_out_ret_tax_18_sum", &S::rec_out_ret_tax_18_sum),
      column(":rec_out_ret_tax_20_sum", &S::rec_out_ret_tax_20_sum),
      column(":rec_out_ret_tax_10_sum", &S::rec_out_ret_tax_10_sum),
      column(":rec_out_ret_tax_18_118_sum", &S::rec_out_ret_tax_18_118_sum),
      column(":rec_out_ret_tax_20_120_sum", &S::rec_out_ret_tax_20_120_sum),
      column(":rec_out_ret_tax_10_110_sum", &S::rec_out_ret_tax_10_110_sum),
      column(":rec_out_ret_tax_0_sum", &S::rec_out_ret_tax_0_sum),
      column(":rec_out_ret_tax_free_sum", &S::rec_out_ret_tax_free_sum),
      column(":cor_receipt_correction_count", &S::cor_receipt_correction_count),
      column(":cor_in_self_correction_count", &S::cor_in_self_correction_count),
      column(":cor_in_order_correction_count", &S::cor_in_order_correction_count),
      column(":cor_in_cash_sum", &S::cor_in_cash_sum),
      column(":cor_in_ecash_sum", &S::cor_in_ecash_sum),
      column(":cor_in_prepaid_sum", &S::cor_in_prepaid_sum),
      column(":cor_in_credit_sum", &S::cor_in_credit_sum),
      column(":cor_in_provision_sum", &S::cor_in_provision_sum),
      column(":cor_in_total_sum", &S::cor_in_total_sum),
      column(":cor_in_tax_18_correction_sum", &S::cor_in_tax_18_correction_sum),
      column(":cor_in_tax_20_correction_sum", &S::cor_in_tax_20_correction_sum),
      column(":cor_in_tax_10_correction_sum", &S::cor_in_tax_10_correction_sum),
      column(":cor_in_tax_18_118_correction_sum", &S::cor_in_tax_18_118_correction_sum),
      column(":cor_in_tax_20_120_correction_sum", &S::cor_in_tax_20_120_correction_sum),
      column(":cor_in_tax_10_110_correction_sum", &S::cor_in_tax_10_110_correction_sum),
      column(":cor_in_tax_0_correction_sum", &S::cor_in_tax_0_correction_sum),
      column(":cor_in_tax_free_correction_sum", &S::cor_in_tax_free_correction_sum),
      column(":cor_in_ret_self_correction_count", &S::cor_in_ret_self_correction_count),
      column(":cor_in_ret_order_correction_count", &S::cor_in_ret_order_correction_count),
      column(":cor_in_ret_total_sum", &S::cor_in_ret_total_sum),
      column(":cor_out_self_correction_count", &S::cor_out_self_correction_count),
      column(":cor_out_order_correction_count", &S::cor_out_order_correction_count),
      column(":cor_out_cash_sum", &S::cor_out_cash_sum),
      column(":cor_out_ecash_sum", &S::cor_out_ecash_sum),
      column(":cor_out_prepaid_sum", &S::cor_out_prepaid_sum),
      column(":cor_out_credit_sum", &S::cor_out_credit_sum),
      column(":cor_out_provision_sum", &S::cor_out_provision_sum),
      column(":cor_out_total_sum", &S::cor_out_total_sum),
      column(":cor_out_tax_18_correction_sum", &S::cor_out_tax_18_correction_sum),
      column(":cor_out_tax_20_correction_sum", &S::cor_out_tax_20_correction_sum),
      column(":cor_out_tax_10_correction_sum", &S::cor_out_tax_10_correction_sum),
      column(":cor_out_tax_18_118_correction_sum", &S::cor_out_tax_18_118_correction_sum),
      column(":cor_out_tax_20_120_correction_sum", &S::cor_out_tax_20_120_correction_sum),
      column(":cor_out_tax_10_110_correction_sum", &S::cor_out_tax_10_110_correction_sum),
      column(":cor_out_tax_0_correction_sum", &S::cor_out_tax_0_correction_sum),
      column(":cor_out_tax_free_correction_sum", &S::cor_out_tax_free_correction_sum),
      column(":cor_out_ret_self_correction_count", &S::cor_out_ret_self_correction_count),
      column(":cor_out_ret_order_correction_count", &S::cor_out_ret_order_correction_count),
      column(":cor_out_ret_total_sum", &S::cor_out_ret_total_sum),
      column(":deposit_count", &S::deposit_count),
      column(":deposit_amount", &S::deposit_amount),
      column(":withdrawal_count", &S::withdrawal_count),
      column(":withdrawal_amount", &S::withdrawal_amount),
      column(":encashment_count", &S::encashment_count),
      column(":encashment_amount", &S::encashment_amount),
      column(":proceeds", &S::proceeds),
      column(":cash", &S::cash));
}

// The statement: one SELECT of 108 aggregates with the parameters :cashbox_id,
// :fiscal_drive_id and :shift_number.
std::string_view shift_counters_sql();

// The counters of the shift `shift_number` of the fiscal drive and cash box. A plain step over
// the connection, so that a job of another module can run it inside its own transaction.
DbResult<ShiftCounters> shift_counters(Connection& conn, std::int64_t cashbox_id, std::int64_t fiscal_drive_id,
                                       std::uint32_t shift_number);
// Runs the same statement without a caller's connection; the tests get its value through wait. A
// column that comes back with the wrong type arrives here as an Error::SqlError naming the
// column's index and alias.
QueryResult<ShiftCounters> shift_counters(const Storage& storage, std::int64_t cashbox_id,
                                          std::int64_t fiscal_drive_id, std::uint32_t shift_number);

}  // namespace storage::counters::queries
