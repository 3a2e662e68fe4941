#pragma once
// Interface 3.4's code request table ("request_xml" of "requestMarkingCode"): the attributes of
// every "RequestKM" and "FractionalQuantity", wherever they stand; other elements are passed
// over. Each occurrence of an attribute replaces what an earlier one gave (an empty GUID or
// MarkingCode, a number that does not parse: absent); an attribute a later element lacks keeps
// the earlier value.

#include <cstdint>
#include <optional>
#include <string_view>

#include "api/data/common/xml_reader.hpp"
#include "api/error.hpp"
#include "backend/marking/codes.hpp"

namespace tessel_service::api::data::v3004 {

struct FractionalQuantity {
  std::optional<std::uint32_t> numerator;
  std::optional<std::uint32_t> denominator;

  friend bool operator==(const FractionalQuantity&, const FractionalQuantity&) = default;
};

// "Numerator" and "Denominator" as unsigned 32-bit integers ("+" allowed); others ignored.
FractionalQuantity read_fractional_quantity(common::XmlAttributes attributes);

// The marking service's request: GUID → uid, MarkingCode → rawBarcodeBase64 (as written),
// Quantity, PlannedStatus and MeasureOfQuantity (unsigned 32-bit read into 8-bit fields: above 255
// is absent, never the low byte), WaitForResult (true only for "true" in any letter case), the
// fractional quantity. ReadXmlError for malformed XML (an empty text included), logged at warn
// level ("read xml error: ") under "tessel_service::api::data::v3004".
ApiResult<backend::marking::CheckRequest> read_marking_request(std::string_view xml);

}  // namespace tessel_service::api::data::v3004
