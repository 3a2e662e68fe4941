#pragma once
// What every REST group shares: the HTTP reply of a JSON text, the plain error envelope of the
// REST layer, the empty replies of commands a group does not know, and the reader of a body that
// holds one JSON boolean.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "backend/error.hpp"
#include "http_server/message.hpp"
#include "rest_api/json_bool.hpp"

namespace rest_api::common {

// Status 200, the one header "content-type: application/json", the text unchanged as the body
// (also for an error envelope: a client tells the outcome from the envelope).
http_server::Reply reply(std::string json);

// {"status":"error","code":<code>,"reason":<reason>}: for errors that do not come from the
// service's core (they carry codes of their own, not reply codes of backend::Error).
std::string write_error_envelope(std::uint16_t code, std::string_view reason);

// Status 404, no headers, no body.
http_server::Reply not_found_reply();
// Status 400, no headers, no body.
http_server::Reply bad_request_reply();

// read_json_bool as a body reader of the REST groups: on failure logs "deserialization error: "
// and the reader's message (debug, target "rest_api::common") and gives RequestJsonError
// "Ошибка десериализации".
backend::Result<bool> parse_bool(std::string_view body);

}  // namespace rest_api::common
