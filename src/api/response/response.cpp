/*
 * Turns operation results into the text of the reply envelope. Each writer in `response` checks
 * its ApiResult first. An error goes through error_reply, which logs the error's text and wraps it
 * in an ApiResponse::Error for write_response. A success is written as a JSON object into a local
 * string with ObjectWriter and then spliced into the ok envelope by ok_reply. Both envelope forms
 * come from backend::response's writers, so this file only chooses which form to write and what
 * goes inside it.
 */
#include "api/response/response.hpp"

#include "backend/response.hpp"
#include "docs_parser/json_write.hpp"
#include "util/log.hpp"

namespace tessel_service::api {

namespace json = docs_parser::json_write;

// Checking for the Error alternative first means the std::get on Ok cannot throw, because the
// variant holds one of only two alternatives. response_json is inserted as already-written JSON
// text, so Ok{"\"pong\""} gives {"status":"ok","response":"pong"}.
std::string write_response(const ApiResponse& response) {
  std::string out;
  if (const auto* error = std::get_if<ApiResponse::Error>(&response.value)) {
    backend::response::write_error_object(out, backend::ErrorReply{error->code, error->reason, std::nullopt});
  } else {
    backend::response::write_ok_object(out, std::nullopt, std::get<ApiResponse::Ok>(response.value).response_json);
  }
  return out;
}

// Delegates with the text null, the same default that Ok::response_json carries.
std::string ok_reply() { return ok_reply("null"); }

std::string ok_reply(std::string_view response_json) {
  std::string out;
  backend::response::write_ok_object(out, std::nullopt, response_json);
  return out;
}

std::string error_reply(const ApiError& error) {
  // The text is taken once and used for both the log line and the reply, so the two always match;
  // the log call reads it before the move below.
  std::string reason = error.text();
  util::log::get(kResponseLogTarget).error("{}", reason);
  return write_response(ApiResponse{ApiResponse::Error{error.reply_code(), std::move(reason)}});
}

std::string parse_error_reply() {
  // Calls write_response directly instead of error_reply, which is why this reply logs nothing.
  return write_response(ApiResponse{ApiResponse::Error{400, std::string(kParseErrorReason)}});
}

namespace response {

std::string empty(const ApiResult<void>& result) {
  if (!result) return error_reply(result.error());
  return ok_reply();
}

// The error is checked before anything is built. writer.close() finishes the object text before
// ok_reply splices it in, so "device_id" with ORMIX_KKT_0 becomes {"device_id":"ORMIX_KKT_0"}
// under "response".
std::string one_text(std::string_view key, const ApiResult<std::string>& result) {
  if (!result) return error_reply(result.error());
  std::string object;
  json::ObjectWriter writer(object);
  json::write_string(writer.key(key), *result);
  writer.close();
  return ok_reply(object);
}

std::string device_id(const ApiResult<std::string>& result) { return one_text("device_id", result); }
std::string kkt_data(const ApiResult<std::string>& result) { return one_text("kkt_data_xml", result); }
std::string data(const ApiResult<std::string>& result) { return one_text("data_xml", result); }
std::string response_xml(const ApiResult<std::string>& result) { return one_text("response_xml", result); }

// Members appear in the order they are written here; the numbers stay unquoted, so 12 and 3 give
// "fiscal_document_number":12,"shift_number":3.
std::string receipt(const ApiResult<ReceiptResult>& result) {
  if (!result) return error_reply(result.error());
  std::string object;
  json::ObjectWriter writer(object);
  json::write_uint(writer.key("fiscal_document_number"), result->fiscal_document_number);
  json::write_uint(writer.key("shift_number"), result->shift_number);
  json::write_string(writer.key("fiscal_sign"), result->fiscal_sign);
  json::write_string(writer.key("fns_site_url"), result->fns_site_url);
  writer.close();
  return ok_reply(object);
}

std::string shift(const ApiResult<ShiftResult>& result) {
  if (!result) return error_reply(result.error());
  std::string object;
  json::ObjectWriter writer(object);
  json::write_string(writer.key("shift_status_xml"), result->shift_status_xml);
  json::write_uint(writer.key("shift_number"), result->shift_number);
  json::write_uint(writer.key("fiscal_document_number"), result->fiscal_document_number);
  writer.close();
  return ok_reply(object);
}

}  // namespace response

}  // namespace tessel_service::api
