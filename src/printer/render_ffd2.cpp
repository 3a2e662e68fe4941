#include "printer/render_ffd2.hpp"

#include <array>
#include <cstdint>
#include <utility>
#include <variant>

#include "printer/internal/print_steps.hpp"

namespace printer::renderer {
namespace {

// Templates by document kind, in the kind order of docs_parser::ffd2::Document.
constexpr std::array<std::string_view, 8> kTemplates = {
    "fiscalReport.ptl", "fiscalReportCorrection.ptl", "openShift.ptl",  "currentStateReport.ptl",
    "receipt.ptl",      "receiptCorrection.ptl",      "closeShift.ptl", "closeArchive.ptl"};
static_assert(std::variant_size_v<docs_parser::ffd2::Document::variant> == kTemplates.size());

// Length of the well-formed UTF-8 sequence at text[i], or 0 when the byte there starts none
// (a stray continuation byte, an overlong form, a surrogate, a code point above U+10FFFF, or a
// sequence cut short).
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80;  // bounds of the second byte, which rule out overlongs and surrogates
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

// `text` with every byte that is not part of well-formed UTF-8 replaced by U+FFFD. The document
// writer copies texts byte for byte, and the JSON reader refuses anything but UTF-8.
std::string well_formed_utf8(std::string text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = utf8_sequence_length(text, i);
    if (length == 0) break;
    i += length;
  }
  if (i == text.size()) return text;

  std::string repaired(text, 0, i);
  repaired.reserve(text.size() + 16);
  while (i < text.size()) {
    const std::size_t length = utf8_sequence_length(text, i);
    if (length == 0) {
      repaired += "\xEF\xBF\xBD";
      ++i;
    } else {
      repaired.append(text, i, length);
      i += length;
    }
  }
  return repaired;
}

}  // namespace

std::string_view ffd2_template_name(const docs_parser::ffd2::Document& document) {
  return kTemplates[document.index()];
}

nlohmann::json ffd2_context(const docs_parser::ffd2::Document& document, std::optional<nlohmann::json> options) {
  // The body is taken from the document's own JSON form, so "doc" and the JSON the service
  // answers with never disagree on a key, a nesting or an omission.
  std::string text;
  document.serialize(text);
  nlohmann::json wrapped = nlohmann::json::parse(well_formed_utf8(std::move(text)), nullptr, false);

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
