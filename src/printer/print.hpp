#pragma once
// The print entry points: a document or a named template -> the printer commands that print it.
//
// Every printout runs four steps that do not touch the register: render the template with its
// context {"doc": ..., "opts": ...}, parse the markup, lay the lines out at 42 characters (small
// font) or 32, and generate the class-0x03 commands. A failure in any step prints nothing.

#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kkt_commands/print_command.hpp"
#include "printer/error.hpp"
#include "printer/print_form_settings.hpp"
#include "printer/renderer.hpp"

namespace printer {

using kkt_commands::PrintCommand;

// Prints template `name` with "doc" = `doc` and "opts" = `options` (an empty object when none),
// without header and footer. A rendering failure (an unknown name included) gives TemplateError;
// a markup fault is logged under "printer" and gives ParserError.
std::expected<std::vector<PrintCommand>, Error> build_template_commands(const renderer::Registry& registry,
                                                                        std::string_view name, nlohmann::json doc,
                                                                        std::optional<nlohmann::json> options,
                                                                        const PrintFormSettings& settings);

}  // namespace printer
