/*
 * Maps the interface 2 correction parameters onto an FFD 1.05 correction receipt field by field,
 * and no sum is checked or recomputed. Only the two 18 % VAT slots fall back to the 20 % sums,
 * through first_not_zero. The correction base is always built from its date and number, even when
 * both are absent.
 */
#include "api/convert/v2/receipt.hpp"

namespace tessel_service::api::convert::v2 {

namespace {

// The value when present and not 0, else `otherwise` when present and not 0.
std::optional<std::uint64_t> first_not_zero(std::optional<std::uint64_t> value, std::optional<std::uint64_t> otherwise) {
  if (value && *value != 0) return value;
  if (otherwise && *otherwise != 0) return otherwise;
  return std::nullopt;
}

}  // namespace

docs_parser::ffd2::ReceiptCorrection correction_receipt(const data::v2::CorrectionParametersV2& parameters) {
  docs_parser::ffd2::ReceiptCorrection out;
  out.totalSum = parameters.sum;
  out.cashTotalSum = parameters.cash;
  out.ecashTotalSum = parameters.electronic;
  out.prepaidSum = parameters.advance;
  out.creditSum = parameters.credit;
  out.provisionSum = parameters.provision;
  // Example: sum_tax18 absent or 0 with sum_tax20 = 1500 gives nds18 = 1500; when both are absent
  // or 0, nds18 stays absent.
  out.nds18 = first_not_zero(parameters.sum_tax18, parameters.sum_tax20);
  out.nds10 = parameters.sum_tax10;
  out.nds0 = parameters.sum_tax0;
  out.ndsNo = parameters.sum_tax_none;
  out.nds18118 = first_not_zero(parameters.sum_tax118, parameters.sum_tax120);
  out.nds10110 = parameters.sum_tax110;
  out.operationType = parameters.payment_type;
  out.taxationType = parameters.tax_variant;
  out.operator_ = parameters.cashier_name;
  out.operatorInn = parameters.cashier_vatin;
  out.correctionType = parameters.correction_type;
  out.correctionBase = docs_parser::ffd2::CorrectionBase{parameters.correction_base_date,
                                                         parameters.correction_base_number};
  return out;
}

}  // namespace tessel_service::api::convert::v2
