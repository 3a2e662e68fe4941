#pragma once
// The print markup of a registered FFD 1.05 document: its template chosen by the document's kind,
// rendered over {"doc": the document's JSON body, "opts": the print options}.
//
//   auto text = printer::renderer::render_ffd2(registry, document, printer::make_options(bso, nds20));
//   if (!text) ...  // TemplateError: a key the template needs is missing, a date it cannot read, ...
//
// "doc" is the object the document's JSON form holds under its kind key ("receipt", ...): the
// same keys and nesting, absent fields left out, sums as integers in kopecks, texts as held, a
// quantity that is not a finite number as null.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "docs_parser/ffd2/document.hpp"
#include "printer/error.hpp"
#include "printer/renderer.hpp"

namespace printer::renderer {

// The template of the document's kind: "fiscalReport.ptl", "fiscalReportCorrection.ptl",
// "openShift.ptl", "currentStateReport.ptl", "receipt.ptl", "receiptCorrection.ptl",
// "closeShift.ptl" or "closeArchive.ptl".
std::string_view ffd2_template_name(const docs_parser::ffd2::Document& document);

// The print context {"doc": ..., "opts": ...}. `options` is taken as "opts" when it is an object;
// none (or anything else) gives an empty object. Never fails: a text byte that is not UTF-8 is
// replaced by U+FFFD, which prints as "?".
nlohmann::json ffd2_context(const docs_parser::ffd2::Document& document, std::optional<nlohmann::json> options);

// The rendered markup of `document`, or TemplateError carrying the engine's error (logged at debug
// level under "printer::renderer"). `registry` is only read; several threads may render at once.
std::expected<std::string, Error> render_ffd2(const Registry& registry, const docs_parser::ffd2::Document& document,
                                              std::optional<nlohmann::json> options);

}  // namespace printer::renderer
