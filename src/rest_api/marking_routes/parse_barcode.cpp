#include "rest_api/marking_routes/parse_barcode.hpp"

#include <utility>

#include "docs_parser/json_write.hpp"
#include "marking/classify.hpp"
#include "marking/layout_map.hpp"
#include "util/utf.hpp"

namespace rest_api::marking_routes {

namespace detail_parse_barcode {

constexpr char kGroupSeparator = '\x1D';

}  // namespace detail_parse_barcode

std::optional<marking::ScannedCode> classify_barcode(std::string_view text) {
  std::string substituted(text);
  for (auto& c : substituted) {
    if (c == ']') c = detail_parse_barcode::kGroupSeparator;
  }
  const std::string trimmed = util::trim_unicode_space(substituted);
  if (trimmed.empty()) return std::nullopt;

  std::optional<marking::ScannedCode> code;
  if (marking::is_ascii(trimmed)) {
    code = marking::parse_code(trimmed);
  } else {
    // Only a text the layout table turns wholly into ASCII was typed under the wrong layout; one
    // with any other character (a Greek letter, say) is no code the parser could take.
    const std::string converted = marking::apply_layout_map(trimmed);
    if (marking::is_ascii(converted)) code = marking::parse_code(converted);
  }
  if (!code) code = marking::raw_code(trimmed);
  return code;
}

std::string parse_barcode_reply(std::string_view text) {
  namespace json = docs_parser::json_write;
  const auto code = classify_barcode(text);
  std::string out = R"({"status":"ok","response":)";
  if (!code) {
    out += "null}";
    return out;
  }
  json::ObjectWriter object(out);
  json::write_string(object.plain_key("type"), marking::kind_name(code->kind));
  json::write_string(object.plain_key("value"), code->value);
  json::write_bool(object.plain_key("isMarking"), code->is_marking());
  object.close();
  out += '}';
  return out;
}

}  // namespace rest_api::marking_routes
