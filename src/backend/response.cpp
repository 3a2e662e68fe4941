/*
 * Builds JSON reply envelopes. An error gives an object with status, code, reason and optional
 * details. A success gives an object with status "ok", an optional printer status and an optional
 * response value spliced in as raw JSON. `write_reply` chooses between the two from the `Reply`
 * variant and lets each value type supply its own JSON text. `reply(Error)` logs the error and
 * turns it into an error envelope.
 */
#include "backend/response.hpp"

#include "docs_parser/json_write.hpp"
#include "util/log.hpp"

namespace backend::response {

// Named, not unnamed: the whole library may be compiled as one translation unit.
namespace envelope_detail {

namespace json = docs_parser::json_write;

constexpr std::string_view kLogTarget = "backend::response";

void write_printer_status(json::ObjectWriter& object, const PrinterStatus& status) {
  const auto* failed = std::get_if<PrinterStatus::Error>(&status.value);
  // The value is appended as a ready-made JSON string literal, so it needs no escaping.
  object.plain_key("printerStatus") += failed ? "\"error\"" : "\"ok\"";
  // The printer reason is written only for the error status, and only when a reason exists.
  if (failed && failed->reason) json::write_string(object.plain_key("printerReason"), *failed->reason);
}

// One envelope writer for every value type: `value_json` gives the JSON text of a present value.
template <class T, class ValueJson>
std::string write_reply(const Reply<T>& reply, ValueJson value_json) {
  std::string out;
  if (const auto* error = std::get_if<ErrorReply>(&reply)) {
    write_error_object(out, *error);
    return out;
  }
  const auto& ok = std::get<Ok<T>>(reply);
  std::optional<std::string_view> response;
  // The returned `string_view` must stay valid until `write_ok_object` runs; the lambdas below
  // return literals. With no value present, the "response" key is left out.
  if (ok.response) response = value_json(*ok.response);
  write_ok_object(out, ok.printer_status, response);
  return out;
}

}  // namespace envelope_detail

PrinterStatus PrinterStatus::failed(const backend::Error& printing_error) {
  // Only the reason of the error's reply form is kept; its code and details are not carried over.
  return error(printing_error.to_reply().reason);
}

std::string reply_json(const Reply<Empty>& reply) {
  // An `Empty` value still yields "response":null whenever a value is present.
  return envelope_detail::write_reply(reply, [](const Empty&) { return std::string_view("null"); });
}

std::string reply_json_typed(const Reply<bool>& reply) {
  return envelope_detail::write_reply(reply, [](bool value) { return std::string_view(value ? "true" : "false"); });
}

void write_error_object(std::string& out, const ErrorReply& error) {
  namespace json = docs_parser::json_write;
  json::ObjectWriter object(out);
  object.plain_key("status") += "\"error\"";
  json::write_uint(object.plain_key("code"), error.code);
  json::write_string(object.plain_key("reason"), error.reason);
  if (error.details) json::write_string(object.plain_key("details"), *error.details);
  object.close();
}

void write_ok_object(std::string& out, const std::optional<PrinterStatus>& printer_status,
                     std::optional<std::string_view> response_json) {
  docs_parser::json_write::ObjectWriter object(out);
  object.plain_key("status") += "\"ok\"";
  if (printer_status) envelope_detail::write_printer_status(object, *printer_status);
  // The text is appended unescaped, so the caller must pass valid JSON.
  if (response_json) object.plain_key("response") += *response_json;
  object.close();
}

std::string reply(Error error) {
  auto& log = util::log::get(envelope_detail::kLogTarget);
  // The error's text is always logged at error level, whatever the debug setting.
  log.error("{}", error.text());
  // The cause is built only when someone will read it: it may take a walk through wrapped errors.
  if (log.should_log(util::log::Level::debug)) {
    if (auto cause = error.cause()) log.debug(": {}", *cause);
  }
  // The error becomes a `Reply<Empty>` holding the `ErrorReply`, so it takes the error branch of
  // `write_reply`.
  return reply_json(Reply<Empty>{error.to_reply()});
}

}  // namespace backend::response
