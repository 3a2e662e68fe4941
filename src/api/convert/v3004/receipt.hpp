#pragma once
// The interface 3.4 check package into FFD 1.05 and FFD 1.2 receipts and correction receipts.
// Nothing fails; every field the rules do not name stays absent (the caller adds the register's
// defaults afterwards).
//
// Positions: a text line (empty without its text), a barcode (its type, its Base64 value decoded,
// empty when it does not decode) and goods items by the shared row rules of
// convert/receipt_rules.hpp (price, VAT table, agent phones by role). FFD 1.2 items add the
// measure (low 8 bits), the fractional quantity, the product codes (each decoded from Base64
// except "MI", kept as written), the marking code as written and the industry attributes.
// Totals and VAT groups saturate instead of wrapping, so an oversized check reaches the
// document's range checks instead of registering a small wrapped sum.
//
// Receipts: the header, the rows, the payments (the cash part is the total less the non-cash
// ones) and the change ("Расчёт сдачи: получено " at debug level under
// "tessel_service::api::convert::v3004"). Correction receipts take the correction data and
// neither the change nor its log line.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "api/convert/receipt_rules.hpp"
#include "api/convert/v3004/base64_text.hpp"
#include "api/data/v3004/check_package.hpp"
#include "docs_parser/ffd2/receipts.hpp"
#include "docs_parser/ffd4/receipt.hpp"

namespace tessel_service::api::convert::v3004 {

inline constexpr std::string_view kLogTarget = "tessel_service::api::convert::v3004";

// The rows of one check and what they add up to: the four VAT groups, the amounts at 0 % and
// without VAT (`vat`, indexed by VatSum), and the goods total.
template <class Row>
struct RowTotals {
  VatSums vat;
  std::vector<Row> rows;
  std::uint64_t total = 0;
};

RowTotals<docs_parser::ffd2::Row> convert_positions(std::vector<data::v3004::CheckPosition> positions);
RowTotals<docs_parser::ffd4::Row> convert_positions4(std::vector<data::v3004::CheckPosition> positions);

// Elements with all four fields absent are dropped; the date goes from day.month.year to
// year-month-day (absent when it does not read so). None when nothing is kept.
std::optional<std::vector<docs_parser::ffd4::SpecificProperty>> convert_industry_attributes(
    std::optional<std::vector<data::v3004::IndustryAttribute>> attributes);

docs_parser::ffd2::Receipt to_receipt(data::v3004::CheckPackage package);
docs_parser::ffd2::ReceiptCorrection to_receipt_correction(data::v3004::CheckPackage package);
docs_parser::ffd4::Receipt to_receipt4(data::v3004::CheckPackage package);
docs_parser::ffd4::ReceiptCorrection to_receipt_correction4(data::v3004::CheckPackage package);

}  // namespace tessel_service::api::convert::v3004
