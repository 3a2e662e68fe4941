#pragma once
// The interface 3 cashier table (`request_xml` of the shift and settlement-report requests,
// and of the 3.4 commands that carry a cashier): every element named exactly "Parameters",
// wherever it stands, in document order, attributes in the element's order:
//   "CashierName", "SaleAddress", "SaleLocation"  set their field (an empty value clears it);
//   "CashierINN"                                  sets the INN (an empty value clears it);
//   "CashierVATIN"                                sets the INN only while it is absent.
// So "CashierINN" wins over "CashierVATIN" in either order, and an empty "CashierINN" after a
// "CashierVATIN" leaves the INN absent. Nothing is checked or defaulted.

#include <optional>
#include <string>
#include <string_view>

#include "api/error.hpp"
#include "api/data/v3/log_target.hpp"

namespace tessel_service::api::data::v3 {

// Texts are never empty: an empty value reads as absent. The address and place replace the
// registered ones in the document the caller registers.
struct InputParametersV3 {
  std::optional<std::string> cashier_name;
  std::optional<std::string> cashier_inn;
  std::optional<std::string> sale_address;
  std::optional<std::string> sale_location;

  friend bool operator==(const InputParametersV3&, const InputParametersV3&) = default;
};

// The record, or ReadXmlError for malformed XML (an empty text included), logged at warn level
// ("read xml error: " and the reader's text).
ApiResult<InputParametersV3> read_cashier(std::string_view xml);

}  // namespace tessel_service::api::data::v3
