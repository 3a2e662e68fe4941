#pragma once
// An FFD 1.2 fiscal document: one of eight kinds with its record, read from and written as the
// JSON envelope {"<kind key>":{body}}.
//
//   auto document = docs_parser::parse_ffd4(value);   // value: an already parsed JSON value
//   if (!document) reply(20, document.error().msg);   // source: the cause, for the debug log only
//   std::string text; document->serialize(text);
//
// The alternative's index is the kind index shared with the FFD 1.05 Document: fiscalReport,
// fiscalReportCorrection, openShift, currentStateReport, receipt, receiptCorrection, closeShift,
// closeArchive.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "docs_parser/ffd4/receipt.hpp"
#include "docs_parser/ffd4/reports.hpp"
#include "docs_parser/json_read.hpp"
#include "docs_parser/json_write.hpp"
#include "docs_parser/parser_error.hpp"

namespace docs_parser::ffd4 {

// Records are held inline, as in the FFD 1.05 Document, so that callers visit both versions alike;
// moving one moves its texts and lists, not their bytes.
struct Document : std::variant<FiscalReport, FiscalReportCorrection, OpenShift, CurrentStateReport, Receipt,
                               ReceiptCorrection, CloseShift, CloseArchive> {
  using variant::variant;

  // The kind keys by kind index.
  static constexpr std::array<std::string_view, 8> kind_keys = {
      "fiscalReport", "fiscalReportCorrection", "openShift",  "currentStateReport",
      "receipt",      "receiptCorrection",      "closeShift", "closeArchive"};
  // FFD document type codes by kind index.
  static constexpr std::array<std::uint32_t, 8> document_types = {1, 11, 2, 21, 3, 31, 5, 6};

  std::string_view kind_key() const { return kind_keys[index()]; }

  // Appends {"<kind key>":<body>}: present fields only, in declaration order, compact. Writing to
  // a string has no failing case.
  void serialize(std::string& out) const;

  bool operator==(const Document&) const = default;
};

// Appends the member "checkMarkingCodeResult": the receipt-level check results as a list of
// numbers ([15,0]). For replies that carry a document read from the fiscal drive.
void write_check_marking_code_result_field(json_write::ObjectWriter& object, const std::vector<std::uint8_t>& results);

}  // namespace docs_parser::ffd4

namespace docs_parser {

// Reads an FFD 1.2 document from a parsed request body or stored document, which it leaves
// unchanged. Checks in this order, the first failing one deciding: not an object, or an object
// without keys -> kNotAnObjectMessage; more than one key -> kSeveralDocumentsMessage; a key that
// is no kind key (compared exactly: no trimming, no case folding) -> kUnknownKindMessage; the
// kind's record cannot be read from the body -> kBadBodyMessage with the read error as `source`.
// The body's `code` is not compared with the kind, nor is documentFormatVersion checked: callers
// that tell the versions apart look at the record's documentFormatVersion themselves.
std::expected<ffd4::Document, ParserError> parse_ffd4(const JsonValue& body);

}  // namespace docs_parser
