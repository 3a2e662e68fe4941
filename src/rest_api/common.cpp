/*
 * Builds the HTTP replies the REST groups share: a 200 JSON reply carrying the given text,
 * bodiless 404 and 400 replies, and the error envelope written with the shared JSON object writer.
 * parse_bool turns any read_json_bool failure into one request-JSON error, and its detail goes
 * only to a debug log line.
 */
#include "rest_api/common.hpp"

#include <utility>

#include "docs_parser/json_write.hpp"
#include "util/log.hpp"

namespace rest_api::common {

http_server::Reply reply(std::string json) {
  http_server::Reply out;
  out.status = 200;
  out.headers.push_back({"content-type", "application/json"});
  out.body = std::move(json);
  return out;
}

std::string write_error_envelope(std::uint16_t code, std::string_view reason) {
  std::string out;
  docs_parser::json_write::ObjectWriter object(out);
  object.plain_key("status") += "\"error\"";
  docs_parser::json_write::write_uint(object.plain_key("code"), code);
  docs_parser::json_write::write_string(object.plain_key("reason"), reason);
  object.close();
  return out;
}

http_server::Reply not_found_reply() { return http_server::Reply{404, {}, {}}; }

http_server::Reply bad_request_reply() { return http_server::Reply{400, {}, {}}; }

backend::Result<bool> parse_bool(std::string_view body) {
  auto value = read_json_bool(body);
  if (value) return *value;
  auto& log = util::log::get("rest_api::common");
  // should_log is checked first, so the message is only formatted when debug lines are kept.
  if (log.should_log(spdlog::level::debug)) log.debug("deserialization error: {}", value.error());
  return std::unexpected(backend::Error::request_json("Ошибка десериализации"));
}

}  // namespace rest_api::common
