// Fuzz target of the barcode classification: any body gives a reply that parses as JSON, whose
// "status" is "ok" and whose "response" is null or an object of exactly "type", "value" and
// "isMarking"; null only for a body that is blank once trimmed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "docs_parser/strict_json.hpp"
#include "marking/scanned_code.hpp"
#include "rest_api/marking_routes/parse_barcode.hpp"
#include "util/utf.hpp"

namespace rest_api::marking_routes::parse_barcode_fuzz {

void require(bool condition) {
  if (!condition) std::abort();
}

bool known_kind(const std::string& name) {
  for (int kind = 0; kind <= 9; ++kind) {
    if (marking::kind_name(static_cast<marking::CodeKind>(kind)) == name) return true;
  }
  return false;
}

}  // namespace rest_api::marking_routes::parse_barcode_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rest_api::marking_routes;
  using parse_barcode_fuzz::require;
  // The route hands over text: the body with bad UTF-8 replaced.
  const std::string text = util::repair_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string reply = parse_barcode_reply(text);
  const auto parsed = docs_parser::parse_strict_json_text(reply);
  require(parsed.has_value() && parsed->repeated_keys.empty());
  const auto& value = parsed->value;
  require(value.is_object() && value.size() == 2 && value["status"] == "ok" && value.contains("response"));
  const auto& response = value["response"];
  std::string substituted = text;
  for (auto& c : substituted) {
    if (c == ']') c = '\x1D';
  }
  const bool blank = util::trim_unicode_space(substituted).empty();
  if (response.is_null()) {
    require(blank);
    return 0;
  }
  require(!blank);
  require(response.is_object() && response.size() == 3);
  require(response["type"].is_string() && parse_barcode_fuzz::known_kind(response["type"].get<std::string>()));
  require(response["value"].is_string() && response["isMarking"].is_boolean());
  // The written members come in the reply's order.
  const auto type_at = reply.find("\"type\":");
  const auto value_at = reply.find("\"value\":");
  const auto marking_at = reply.rfind("\"isMarking\":");
  require(type_at < value_at && value_at < marking_at);
  require(parse_barcode_reply(text) == reply);
  return 0;
}
