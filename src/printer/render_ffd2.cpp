#include "printer/render_ffd2.hpp"

#include <array>
#include <cstdint>
#include <utility>
#include <variant>

#include "printer/internal/print_steps.hpp"
#include "util/utf.hpp"

namespace printer::renderer {
namespace {

// Templates by document kind, in the kind order of docs_parser::ffd2::Document.
constexpr std::array<std::string_view, 8> kTemplates = {
    "fiscalReport.ptl", "fiscalReportCorrection.ptl", "openShift.ptl",  "currentStateReport.ptl",
    "receipt.ptl",      "receiptCorrection.ptl",      "closeShift.ptl", "closeArchive.ptl"};
static_assert(std::variant_size_v<docs_parser::ffd2::Document::variant> == kTemplates.size());

}  // namespace

std::string_view ffd2_template_name(const docs_parser::ffd2::Document& document) {
  return kTemplates[document.index()];
}

nlohmann::json ffd2_context(const docs_parser::ffd2::Document& document, std::optional<nlohmann::json> options) {
  // The body is taken from the document's own JSON form, so "doc" and the JSON the service
  // answers with never disagree on a key, a nesting or an omission.
  std::string text;
  document.serialize(text);
  nlohmann::json wrapped = nlohmann::json::parse(util::repair_utf8(text), nullptr, false);

  nlohmann::json context = nlohmann::json::object();
  if (wrapped.is_object() && wrapped.size() == 1) {
    context["doc"] = std::move(wrapped.begin().value());
  } else {
    // The writer always gives {"<kind>":{...}}; keep the context well-formed all the same.
    context["doc"] = nlohmann::json::object();
  }
  context["opts"] = options && options->is_object() ? std::move(*options) : nlohmann::json::object();
  return context;
}

std::expected<std::string, Error> render_ffd2(const Registry& registry, const docs_parser::ffd2::Document& document,
                                              std::optional<nlohmann::json> options) {
  const std::string_view name = ffd2_template_name(document);
  auto text = registry.render(name, ffd2_context(document, std::move(options)));
  if (!text) return std::unexpected(internal::template_error(name, std::move(text.error())));
  return std::move(*text);
}

}  // namespace printer::renderer
