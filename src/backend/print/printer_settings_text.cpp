#include "backend/print/printer_settings_text.hpp"

#include <array>

#include "docs_parser/strict_json.hpp"

namespace backend::print {

namespace printer_settings_detail {

// The objects of the settings in which a repeated key makes the whole text unreadable: the
// settings object and its two fragments.
constexpr std::array<std::string_view, 3> kObjectsWithoutRepeats = {"", "/receiptTop", "/receiptBottom"};

}  // namespace printer_settings_detail

std::expected<printer::PrintFormSettings, std::string> read_printer_settings_text(std::string_view text) {
  auto parsed = docs_parser::parse_strict_json_text(text);
  if (!parsed) return std::unexpected(parsed.error().text());
  for (const auto& repeat : parsed->repeated_keys) {
    for (auto object : printer_settings_detail::kObjectsWithoutRepeats) {
      if (repeat.object_pointer == object) return std::unexpected(docs_parser::describe(repeat));
    }
  }
  return printer::read_print_form_settings(parsed->value);
}

}  // namespace backend::print
