#pragma once
// The interface 3 check conversion into FFD 1.05 records. Nothing fails; every field the rules do
// not name stays absent.
//
// convert_rows: the package's rows in order (text and barcode lines, goods items by the shared
// row rules of convert/receipt_rules.hpp; a marking code gives productCodeRaw only, never
// productCode), their total and the six VAT sums, each addition saturating.
// receipt: the package's header, the rows, the payments (the cash part is the total less the
// other payments) and the change, logged under "tessel_service::api::convert::v3". The
// correction data is not used for a receipt.

#include <cstdint>
#include <string_view>
#include <vector>

#include "api/convert/receipt_rules.hpp"
#include "api/data/v3/check_package.hpp"
#include "api/report_checks.hpp"
#include "docs_parser/ffd2/receipts.hpp"

namespace tessel_service::api::convert::v3 {

inline constexpr std::string_view kLogTarget = "tessel_service::api::convert::v3";

struct ConvertedRows {
  std::vector<docs_parser::ffd2::Row> items;
  std::uint64_t total = 0;
  VatSums vat;  // nds18, nds10, nds18118, nds10110, nds0, ndsNo
};

ConvertedRows convert_rows(const std::vector<data::v3::CheckRowV3>& rows);

// The non-cash payments of a package.
NonCash non_cash(const data::v3::CheckPackageV3& package);

docs_parser::ffd2::Receipt receipt(const data::v3::CheckPackageV3& package);

// The rows as the VAT rules see them (goods rows with their rate; they refer into `package`).
std::vector<VatPosition> vat_positions(const data::v3::CheckPackageV3& package);

}  // namespace tessel_service::api::convert::v3
