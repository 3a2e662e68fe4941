#pragma once
// The print entry point of registered fiscal documents: an FFD 1.05 or FFD 1.2 document -> the
// printer commands that print it.
//
//   auto commands = printer::build_document_commands(registry, document, bso, nds20, settings);
//   if (!commands) return DeviceError::PrinterError(commands.error());   // nothing is printed
//
// The document is rendered with the template of its kind and the options {"bso", "nds20"}, the
// markup is parsed, laid out at 42 characters with the small font ("globalFont" "B") or 32
// otherwise, and turned into commands. Only a cash receipt (kind 4) gets the header and footer
// of the settings; correction receipts and reports print without them.

#include <expected>
#include <vector>

#include "docs_parser/ffd2/document.hpp"
#include "docs_parser/ffd4/document.hpp"
#include "kkt_commands/print_command.hpp"
#include "printer/error.hpp"
#include "printer/print_form_settings.hpp"
#include "printer/renderer.hpp"

namespace printer {

// An FFD 1.05 document. A rendering failure gives TemplateError; a markup fault is logged under
// "printer" ("Ошибка разбора:  " and the fault's row, column and message) and gives ParserError.
std::expected<std::vector<kkt_commands::PrintCommand>, Error> build_document_commands(
    const renderer::Registry& registry, const docs_parser::ffd2::Document& document, bool bso, bool nds20,
    const PrintFormSettings& settings);

// The same for an FFD 1.2 document.
std::expected<std::vector<kkt_commands::PrintCommand>, Error> build_document_commands(
    const renderer::Registry& registry, const docs_parser::ffd4::Document& document, bool bso, bool nds20,
    const PrintFormSettings& settings);

}  // namespace printer
