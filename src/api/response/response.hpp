#pragma once
// The reply envelope of every 1C interface (2, 3 and 3.4), `ApiResponse`, and its writers.
//
//   success: {"status":"ok","response":<result>}        the result: null, a JSON text or an object
//   error:   {"status":"error","code":N,"reason":"…"}  flat, beside "status"
// Compact JSON, members in this order, texts with the standard escapes (quotation mark,
// backslash, control characters) and everything else, Cyrillic included, as UTF-8. The two
// forms are written by backend::response's envelope writers, byte for byte those of the REST
// replies' flat form.
//
// Codes: 400 for a request that cannot be read (parse_error_reply), otherwise the ApiError's
// reply code (10, 11, 100 or 1). Every writer that turns an ApiError into a reply logs the
// error's text at error level under "tessel_service::api::response" before it writes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "api/error.hpp"

namespace tessel_service::api {

inline constexpr std::string_view kResponseLogTarget = "tessel_service::api::response";
inline constexpr std::string_view kParseErrorReason = "Ошибка разбора тела запроса.";

struct ApiResponse {
  struct Ok {
    std::string response_json = "null";  // the result as JSON text the caller wrote
    friend bool operator==(const Ok&, const Ok&) = default;
  };
  struct Error {
    std::uint32_t code = 0;
    std::string reason;
    friend bool operator==(const Error&, const Error&) = default;
  };
  std::variant<Ok, Error> value;

  friend bool operator==(const ApiResponse&, const ApiResponse&) = default;
};
using Response = ApiResponse;

// The envelope's text.
std::string write_response(const ApiResponse& response);

// {"status":"ok","response":null}.
std::string ok_reply();
// {"status":"ok","response":<response_json>}.
std::string ok_reply(std::string_view response_json);
// The error envelope of `error` (its reply code and text), logged first (see the top).
std::string error_reply(const ApiError& error);
// {"status":"error","code":400,"reason":"Ошибка разбора тела запроса."}; logs nothing (the caller
// has said why).
std::string parse_error_reply();

// Writers of the success results; each takes the operation's result and writes the error
// envelope (logged) when it is an error.
namespace response {

struct ReceiptResult {
  std::uint32_t fiscal_document_number = 0;
  std::uint32_t shift_number = 0;
  std::string fiscal_sign;
  std::string fns_site_url;
};

struct ShiftResult {
  std::string shift_status_xml;
  std::uint32_t shift_number = 0;
  std::uint32_t fiscal_document_number = 0;
};

// null.
std::string empty(const ApiResult<void>& result);
// {"device_id":…}.
std::string device_id(const ApiResult<std::string>& result);
// {"kkt_data_xml":…}.
std::string kkt_data(const ApiResult<std::string>& result);
// {"data_xml":…}.
std::string data(const ApiResult<std::string>& result);
// {"response_xml":…}.
std::string response_xml(const ApiResult<std::string>& result);
// {"fiscal_document_number":…,"shift_number":…,"fiscal_sign":…,"fns_site_url":…}.
std::string receipt(const ApiResult<ReceiptResult>& result);
// {"shift_status_xml":…,"shift_number":…,"fiscal_document_number":…}.
std::string shift(const ApiResult<ShiftResult>& result);

// {"<key>":<text as a JSON string>}: the form of the four one-text results above.
std::string one_text(std::string_view key, const ApiResult<std::string>& result);

}  // namespace response

}  // namespace tessel_service::api
