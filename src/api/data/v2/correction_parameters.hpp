#pragma once
// The interface 2 correction table: the attributes of every "Parameters" and "Payments" element,
// wherever they stand and however often (a later value replaces an earlier one; an attribute of
// one element's list on the other element is ignored). Money in kopecks, integers and texts
// (absent when empty) by the common rules; nothing is required here. Malformed XML is logged at
// warn level under "tessel_service::api::data::v2" ("read xml error: " and the reader's text) and
// gives ReadXmlError.
//
//   Parameters  CashierName CashierVATIN CorrectionType CorrectionBaseDate CorrectionBaseNumber
//               TaxVariant PaymentType Sum SumTAX18 SumTAX10 SumTAX0 SumTAXNone SumTAX118
//               SumTAX110 SumTAX20 SumTAX120
//   Payments    Cash ElectronicPayment AdvancePayment Credit CashProvision

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/error.hpp"

namespace tessel_service::api::data::v2 {

struct CorrectionParametersV2 {
  std::optional<std::uint64_t> sum;
  std::optional<std::uint64_t> sum_tax_none;
  std::optional<std::uint64_t> sum_tax0;
  std::optional<std::uint64_t> sum_tax10;
  std::optional<std::uint64_t> sum_tax18;
  std::optional<std::uint64_t> sum_tax20;
  std::optional<std::uint64_t> sum_tax110;
  std::optional<std::uint64_t> sum_tax118;
  std::optional<std::uint64_t> sum_tax120;
  std::optional<std::uint64_t> cash;
  std::optional<std::uint64_t> electronic;
  std::optional<std::uint64_t> credit;
  std::optional<std::uint64_t> advance;
  std::optional<std::uint64_t> provision;
  std::optional<std::uint32_t> payment_type;
  std::optional<std::uint32_t> tax_variant;
  std::optional<std::string> cashier_name;
  std::optional<std::string> cashier_vatin;
  std::optional<std::uint32_t> correction_type;
  std::optional<std::string> correction_base_date;
  std::optional<std::string> correction_base_number;

  friend bool operator==(const CorrectionParametersV2&, const CorrectionParametersV2&) = default;
};

ApiResult<CorrectionParametersV2> read_correction_parameters(std::string_view xml);

}  // namespace tessel_service::api::data::v2
