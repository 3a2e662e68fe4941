#include "printer/render_ffd4.hpp"

#include <utility>
#include <variant>

#include "printer/internal/print_steps.hpp"
#include "util/utf.hpp"

namespace printer::renderer {
namespace {

static_assert(std::variant_size_v<docs_parser::ffd4::Document::variant> == kFfd4Templates.size());

// The document's JSON body: the value under the kind key of its JSON form.
nlohmann::json document_body(const docs_parser::ffd4::Document& document) {
  std::string text;
  document.serialize(text);
  auto envelope = nlohmann::json::parse(text, nullptr, false);
  if (envelope.is_discarded()) envelope = nlohmann::json::parse(util::repair_utf8(text), nullptr, false);
  // The writer's output is JSON, and once its texts are UTF-8 it reads back.
  if (!envelope.is_object() || envelope.size() != 1) return nlohmann::json::object();
  return std::move(envelope.begin().value());
}

}  // namespace

nlohmann::json ffd4_context(const docs_parser::ffd4::Document& document, std::optional<nlohmann::json> options) {
  nlohmann::json context = nlohmann::json::object();
  context["doc"] = document_body(document);
  context["opts"] = options && options->is_object() ? std::move(*options) : nlohmann::json::object();
  return context;
}

std::expected<std::string, Error> render_ffd4(const Registry& registry, const docs_parser::ffd4::Document& document,
                                              std::optional<nlohmann::json> options) {
  const std::string_view name = kFfd4Templates[document.index()];
  auto text = registry.render(name, ffd4_context(document, std::move(options)));
  if (!text) return std::unexpected(internal::template_error(name, std::move(text.error())));
  return std::move(*text);
}

}  // namespace printer::renderer
