#include "rest_api/common/writers.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "backend/response.hpp"
#include "docs_parser/json_write.hpp"
#include "kkt_device/parameters.hpp"

namespace rest_api::common {

// Named, not unnamed: the target may be compiled as one translation unit.
namespace detail_writers {

namespace json = docs_parser::json_write;

// {"status":"ok"} with "response" and `response_json` when given.
std::string ok_body(std::optional<std::string_view> response_json) {
  std::string out;
  backend::response::write_ok_object(out, std::nullopt, response_json);
  return out;
}

std::string text_json(const std::string& text) {
  std::string out;
  json::write_string(out, text);
  return out;
}

}  // namespace detail_writers

std::string write_ofd_address_reply(backend::Result<std::optional<std::optional<OfdAddress>>> result) {
  if (!result) return backend::response::reply(std::move(result.error()));
  if (!*result) return detail_writers::ok_body(std::nullopt);
  if (!**result) return detail_writers::ok_body("null");
  std::string address;
  docs_parser::json_write::ValueWriter<OfdAddress>::write(address, ***result);
  return detail_writers::ok_body(address);
}

std::string write_connection_info_reply(backend::Result<std::optional<KktConnectionInfo>> result) {
  if (!result) return backend::response::reply(std::move(result.error()));
  if (!*result) return detail_writers::ok_body(std::nullopt);
  std::string info;
  (*result)->serialize(info);
  return detail_writers::ok_body(info);
}

std::string write_ok_reply(backend::Result<std::optional<std::string>> result) {
  if (!result) return backend::response::reply(std::move(result.error()));
  if (!*result) return detail_writers::ok_body("null");
  return detail_writers::ok_body(detail_writers::text_json(**result));
}

std::string write_value_reply(backend::Result<std::optional<std::string>> result) {
  if (!result) return backend::response::reply(std::move(result.error()));
  if (!*result) return detail_writers::ok_body(std::nullopt);
  return detail_writers::ok_body(detail_writers::text_json(**result));
}

}  // namespace rest_api::common

namespace rest_api::storage_routes {

// Named, not unnamed: the target may be compiled as one translation unit.
namespace detail_storage_writers {

namespace json = docs_parser::json_write;

// The fewest significant digits that read back as the same 32-bit value, laid out as the
// quantities are: 0.0, 1.0, 0.25, 1500.0 in plain decimal from 1e-5 up to below 1e16, other
// magnitudes with an exponent (1e-7, 1.5e20); null when not finite.
void write_f32(std::string& out, float value) { json::write_quantity(out, value); }

void write_entry(std::string& out, const DictionaryEntry& entry) {
  json::ObjectWriter object(out);
  json::ValueWriter<std::optional<std::int64_t>>::write(object.plain_key("id"), entry.id);
  // Two fields share the key "value": each is written only when present.
  if (entry.text_value) json::write_string(object.plain_key("value"), *entry.text_value);
  if (entry.numeric_value) json::write_uint(object.plain_key("value"), *entry.numeric_value);
  json::write_string(object.plain_key("title"), entry.title);
  if (entry.fractional) json::write_bool(object.plain_key("fractional"), *entry.fractional);
  object.close();
}

}  // namespace detail_storage_writers

std::string write_sync_state_reply(backend::Result<std::optional<float>> result) {
  if (!result) return backend::response::reply(std::move(result.error()));
  std::string value = "null";
  if (*result) {
    value.clear();
    detail_storage_writers::write_f32(value, **result);
  }
  std::string out;
  backend::response::write_ok_object(out, std::nullopt, value);
  return out;
}

std::string write_dictionary_reply(backend::Result<std::optional<std::vector<DictionaryEntry>>> result) {
  if (!result) return backend::response::reply(std::move(result.error()));
  std::string out;
  if (!*result) {
    backend::response::write_ok_object(out, std::nullopt, std::nullopt);
    return out;
  }
  std::string entries = "[";
  bool first = true;
  for (const auto& entry : **result) {
    if (!first) entries.push_back(',');
    first = false;
    detail_storage_writers::write_entry(entries, entry);
  }
  entries.push_back(']');
  backend::response::write_ok_object(out, std::nullopt, entries);
  return out;
}

}  // namespace rest_api::storage_routes
