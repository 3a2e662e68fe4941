/*
 * Turns a parsed fiscal document of either version into printer commands in two steps: the
 * version's renderer fills the template with options built from `bso` and `nds20`, then the shared
 * markup step parses and lays out the text. The alternative index of the document variant is read
 * before rendering and decides whether the settings' header and footer are added. The static
 * asserts tie that index to the Receipt alternative in both variants, so a reordering of either
 * variant stops the build instead of silently moving the header and footer to another kind. A
 * rendering error is returned unchanged and the markup step is then never reached.
 */
#include "printer/build_document_commands.hpp"

#include <type_traits>
#include <variant>

#include "printer/internal/print_steps.hpp"
#include "printer/options.hpp"
#include "printer/render_ffd2.hpp"
#include "printer/render_ffd4.hpp"

namespace printer {
namespace {

// The kind index of a cash receipt in both versions' documents.
constexpr std::size_t kReceiptKind = 4;
static_assert(std::is_same_v<std::variant_alternative_t<kReceiptKind, docs_parser::ffd2::Document::variant>,
                             docs_parser::ffd2::Receipt>);
static_assert(std::is_same_v<std::variant_alternative_t<kReceiptKind, docs_parser::ffd4::Document::variant>,
                             docs_parser::ffd4::Receipt>);

// A rendering failure is moved out as it is, so the caller sees the renderer's own TemplateError.
// Otherwise only kind 4 (the receipt, as the asserts above prove for both versions) is told to add
// the header and footer; every other index gets the body alone.
std::expected<std::vector<kkt_commands::PrintCommand>, Error> commands_of(std::expected<std::string, Error> text,
                                                                          std::size_t kind,
                                                                          const PrintFormSettings& settings) {
  if (!text) return std::unexpected(std::move(text.error()));
  return internal::commands_from_markup(*text, settings, kind == kReceiptKind, internal::MarkupFaultLog::document);
}

}  // namespace

std::expected<std::vector<kkt_commands::PrintCommand>, Error> build_document_commands(
    const renderer::Registry& registry, const docs_parser::ffd2::Document& document, bool bso, bool nds20,
    const PrintFormSettings& settings) {
  // `document.index()` is read here from the parsed variant, not from the rendered text, so the
  // header decision does not depend on what the template prints.
  return commands_of(renderer::render_ffd2(registry, document, make_options(bso, nds20)), document.index(), settings);
}

std::expected<std::vector<kkt_commands::PrintCommand>, Error> build_document_commands(
    const renderer::Registry& registry, const docs_parser::ffd4::Document& document, bool bso, bool nds20,
    const PrintFormSettings& settings) {
  // Same path as the FFD 1.05 overload; only the renderer differs, and with it the template set
  // that is used.
  return commands_of(renderer::render_ffd4(registry, document, make_options(bso, nds20)), document.index(), settings);
}

}  // namespace printer
