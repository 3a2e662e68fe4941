#pragma once
// The steps every printout shares after rendering: parse, lay out, generate.

#include <expected>
#include <string_view>
#include <vector>

#include "kkt_commands/print_command.hpp"
#include "printer/error.hpp"
#include "printer/print_form_settings.hpp"
#include "template_engine/error.hpp"

namespace printer::internal {

// How a markup fault is logged: fiscal documents log its display form after
// "Ошибка разбора:  ", named templates its debug form after "Parser error: ".
enum class MarkupFaultLog { document, named_template };

// The commands of rendered markup `text`; ParserError (logged at error level under "printer")
// when the markup is wrong.
std::expected<std::vector<kkt_commands::PrintCommand>, Error> commands_from_markup(std::string_view text,
                                                                                  const PrintFormSettings& settings,
                                                                                  bool with_pictures,
                                                                                  MarkupFaultLog log_form);

// TemplateError of an engine error, logged at debug level under "printer::renderer".
Error template_error(std::string_view name, template_engine::Error error);

}  // namespace printer::internal
