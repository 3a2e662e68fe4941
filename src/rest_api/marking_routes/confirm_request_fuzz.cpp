// Fuzz target of the confirmation body reader: every body gives the record or an explanation,
// never a crash; a record stands for one JSON object or two-element array with nothing after it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "docs_parser/strict_json.hpp"
#include "rest_api/marking_routes/confirm_request.hpp"

namespace rest_api::marking_routes::confirm_request_fuzz {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace rest_api::marking_routes::confirm_request_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rest_api::marking_routes;
  using confirm_request_fuzz::require;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto record = read_confirm_request(body);
  if (!record) {
    require(!record.error().empty());
    return 0;
  }
  const auto parsed = docs_parser::parse_strict_json_text(body);
  require(parsed.has_value());
  const auto& value = parsed->value;
  if (value.is_array()) {
    require(value.size() == 2 && value[0].is_string() && value[1].is_boolean());
    require(value[0].get<std::string>() == record->uid && value[1].get<bool>() == record->save);
  } else {
    require(value.is_object() && value.contains("uid") && value.contains("save"));
    require(value["uid"].get<std::string>() == record->uid && value["save"].get<bool>() == record->save);
  }
  // Nothing may follow the value; reading is a function of the body alone.
  require(!read_confirm_request(std::string(body) + "x"));
  require(read_confirm_request(body) == record);
  return 0;
}
