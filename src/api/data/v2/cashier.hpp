#pragma once
// The interface 2 cashier table (`operator_info_xml` of the shift and report requests): every
// element named exactly "Parameters", wherever it stands, gives "CashierName" and
// "CashierVATIN"; a later element replaces what an earlier one gave, an empty value clears it,
// an attribute an element lacks leaves its field as it was. Nothing is checked or defaulted.

#include <optional>
#include <string>
#include <string_view>

#include "api/error.hpp"
#include "api/data/v2/log_target.hpp"

namespace tessel_service::api::data::v2 {

// Texts are never empty: an empty value reads as absent.
struct CashierV2 {
  std::optional<std::string> cashier_name;
  std::optional<std::string> cashier_vatin;

  friend bool operator==(const CashierV2&, const CashierV2&) = default;
};

// The record, or ReadXmlError for malformed XML (an empty text included), logged at warn level
// ("read xml error: " and the reader's text).
ApiResult<CashierV2> read_cashier(std::string_view xml);

}  // namespace tessel_service::api::data::v2
