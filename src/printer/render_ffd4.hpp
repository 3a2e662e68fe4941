#pragma once
// FFD 1.2 fiscal documents as print markup: the document's JSON body under "doc", the print
// options under "opts", rendered with the built-in template of the document's kind.
//
//   auto text = printer::renderer::render_ffd4(registry, document, printer::make_options(bso, true));
//   if (!text) return std::unexpected(text.error());   // TemplateError; nothing is printed

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "docs_parser/ffd4/document.hpp"
#include "printer/error.hpp"
#include "printer/renderer.hpp"

namespace printer::renderer {

// The template of each FFD 1.2 document kind, by kind index.
inline constexpr std::array<std::string_view, 8> kFfd4Templates = {
    "ffd4/fiscalReport.ptl", "ffd4/fiscalReportCorrection.ptl", "ffd4/openShift.ptl",
    "ffd4/currentStateReport.ptl", "ffd4/receipt.ptl", "ffd4/receiptCorrection.ptl",
    "ffd4/closeShift.ptl", "ffd4/closeArchive.ptl"};

// The print context {"doc": the document's JSON body, "opts": `options` when it is an object, else
// an empty object}.
// The body holds the record's present fields only, as the document's JSON form writes them; a
// quantity that is not finite is null. Never fails: bytes of a text that are not UTF-8 become
// U+FFFD, which prints as "?".
nlohmann::json ffd4_context(const docs_parser::ffd4::Document& document, std::optional<nlohmann::json> options);

// Renders `document` with the template of its kind. A rendering failure (a key the template
// needs missing from the document, a date the date filter cannot read, ...) gives TemplateError,
// logged at debug level under "printer::renderer".
std::expected<std::string, Error> render_ffd4(const Registry& registry, const docs_parser::ffd4::Document& document,
                                              std::optional<nlohmann::json> options);

}  // namespace printer::renderer
