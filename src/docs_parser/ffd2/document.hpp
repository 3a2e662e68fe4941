#pragma once
// An FFD 1.05 fiscal document: one of eight kinds with its record. The alternative's index is the
// kind index that the writer's kind key, the request parser and the fiscal operations' dispatch
// share: fiscalReport, fiscalReportCorrection, openShift, currentStateReport, receipt,
// receiptCorrection, closeShift, closeArchive.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "docs_parser/ffd2/receipts.hpp"
#include "docs_parser/ffd2/reports.hpp"

namespace docs_parser::ffd2 {

struct Document
    : std::variant<FiscalReport, FiscalReportCorrection, OpenShift, CurrentStateReport, Receipt, ReceiptCorrection,
                   CloseShift, CloseArchive> {
  using variant::variant;

  // The kind keys by kind index.
  static constexpr std::array<std::string_view, 8> kind_keys = {
      "fiscalReport", "fiscalReportCorrection", "openShift",  "currentStateReport",
      "receipt",      "receiptCorrection",      "closeShift", "closeArchive"};
  // FFD document type codes by kind index.
  static constexpr std::array<std::uint32_t, 8> document_types = {1, 11, 2, 21, 3, 31, 5, 6};

  std::string_view kind_key() const { return kind_keys[index()]; }

  // Appends {"<kind key>":<body>}. Writing to a string has no failing case.
  void serialize(std::string& out) const;

  bool operator==(const Document&) const = default;
};

}  // namespace docs_parser::ffd2
