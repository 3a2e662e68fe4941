// The JSON boolean body reader: kept apart from the rest of the group helpers so that its fuzz
// target needs only the JSON reader.

#include "rest_api/json_bool.hpp"

#include "docs_parser/parser_error.hpp"
#include "docs_parser/read_error.hpp"

namespace rest_api::common {

std::expected<bool, std::string> read_json_bool(std::string_view body) {
  const auto first = body.find_first_not_of(" \t\r\n");
  const auto word = first == std::string_view::npos
                        ? std::string_view()
                        : body.substr(first, body.find_last_not_of(" \t\r\n") - first + 1);
  if (word == "true") return true;
  if (word == "false") return false;
  // Not a boolean: the JSON reader says what it is instead.
  if (body.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("expected value at line 1 column 1"));
  auto value = docs_parser::parse_json_text(body);
  if (!value) return std::unexpected(value.error().log_text());
  if (!value->is_boolean()) return std::unexpected(docs_parser::ReadError::invalid_type(*value, "a boolean").log_text());
  return std::unexpected(std::string("trailing characters after the value"));
}

}  // namespace rest_api::common
