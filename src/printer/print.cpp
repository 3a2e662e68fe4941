/*
 * Turns rendered markup into printer commands in three steps: parse it into lines, lay those lines
 * out at the paper width, and generate the commands. A failure at any step stops the chain, so
 * nothing is returned to print. build_template_commands adds a first step: it renders a named
 * template from the registry with the context {"doc", "opts"} and then hands the text to
 * commands_from_markup. Template failures are logged at debug level under "printer::renderer" and
 * returned with the template error inside. Markup faults are logged under "printer", and only the
 * error kind is returned.
 */
#include "printer/print.hpp"

#include <utility>

#include "printer/command_generator.hpp"
#include "printer/formatter.hpp"
#include "printer/internal/print_steps.hpp"
#include "printer/parser.hpp"
#include "util/log.hpp"

namespace printer {
namespace internal {

// `log_form` chooses how a fault is logged: the display form ("row 3, column 7: ...") for
// documents, or the debug form with the message quoted for named templates.
std::expected<std::vector<kkt_commands::PrintCommand>, Error> commands_from_markup(std::string_view text,
                                                                                  const PrintFormSettings& settings,
                                                                                  bool with_pictures,
                                                                                  MarkupFaultLog log_form) {
  auto lines = parser::parse(text);
  if (!lines) {
    auto& log = util::log::get("printer");
    if (log_form == MarkupFaultLog::document) {
      log.error("Ошибка разбора:  {}", lines.error().to_string());
    } else {
      log.error("Parser error: {}", lines.error().debug_string());
    }
    // The returned error holds no row, column or message, so the log is the only place the fault's
    // position is kept.
    return std::unexpected(Error(Error::ParserError{}));
  }
  // The width comes from the global font: 42 characters for font "B", 32 when it is "A" or absent.
  const auto formatted = formatter::format(*lines, paper_width(settings));
  return command_generator::generate(formatted, settings, with_pictures);
}

// The debug check comes first, so error.to_string() is built only when debug output for this
// target will actually be written.
Error template_error(std::string_view name, template_engine::Error error) {
  constexpr std::string_view kTarget = "printer::renderer";
  if (util::log::enabled(kTarget, util::log::Level::debug)) {
    util::log::get(kTarget).debug("rendering {} failed: {}", name, error.to_string());
  }
  return Error(Error::TemplateError{std::move(error)});
}

}  // namespace internal

std::expected<std::vector<PrintCommand>, Error> build_template_commands(const renderer::Registry& registry,
                                                                        std::string_view name, nlohmann::json doc,
                                                                        std::optional<nlohmann::json> options,
                                                                        const PrintFormSettings& settings) {
  // The template sees the document under "doc" and the options under "opts". With no options,
  // "opts" is an empty object rather than missing or null.
  nlohmann::json context = nlohmann::json::object();
  context["doc"] = std::move(doc);
  context["opts"] = options ? std::move(*options) : nlohmann::json::object();
  auto text = registry.render(name, context);
  if (!text) return std::unexpected(internal::template_error(name, std::move(text.error())));
  // Named templates are built with pictures off (false).
  return internal::commands_from_markup(*text, settings, false, internal::MarkupFaultLog::named_template);
}

}  // namespace printer
