#pragma once
// The interface 2 conversions into FFD 1.05 records. Neither fails nor reads anything but its
// input; every field not named by the rules stays absent for the operation and the fiscal
// operations to fill.
//
// receipt: the check package's header (the 1C codes unchanged), its rows in order (text and
// barcode lines, goods items by the shared row rules of convert/receipt_rules.hpp), the total and
// VAT sums, the payments and the change (logged under "tessel_service::api::convert::v2"). A goods
// row with a usable marking code gives productCodeRaw (the Base64 text as given); one with only
// good_code_data gives productCode, its typeCode by product_code_type.
//
// correction_receipt: the correction table's sums and header as they are; nds18 from SumTAX18 or
// else SumTAX20 and nds18118 from SumTAX118 or else SumTAX120, each only when not 0 (the other
// VAT sums pass also when 0); correctionBase always present.

#include <cstdint>
#include <optional>
#include <string_view>

#include "api/data/v2/check_package.hpp"
#include "api/data/v2/correction_parameters.hpp"
#include "docs_parser/ffd2/receipts.hpp"

namespace tessel_service::api::convert::v2 {

inline constexpr std::string_view kLogTarget = "tessel_service::api::convert::v2";

// The FFD 1.05 product-code type of a 1C stamp type (exact text); 0 for none or any other.
std::uint16_t product_code_type(std::optional<std::string_view> stamp_type);

docs_parser::ffd2::Receipt receipt(const data::v2::CheckPackageV2& package);
docs_parser::ffd2::ReceiptCorrection correction_receipt(const data::v2::CorrectionParametersV2& parameters);

}  // namespace tessel_service::api::convert::v2
