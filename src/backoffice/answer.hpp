#pragma once
// Reading a back-office answer once it has arrived: one pure function of the status, the
// Content-Type and the body (apart from its debug records), so that it can be fuzzed alone.
//
//   1. the body is decoded from the Content-Type's charset (UTF-8 when none is named or the name
//      is unknown; undecodable bytes become U+FFFD);
//   2. the text is parsed as JSON; failing that: ResponseDeserializationError;
//   3. by the member "success" of the parsed value:
//        true   the value is read as the envelope Resp<T>; its "data" is the result, and an
//               envelope that does not read (no "data", a bad record) is
//               ResponseDeserializationError;
//        false  BackofficeApiRuntimeError with the status and "error" when it is a text, else "";
//        other  (absent, "true", a value that is no object) BackofficeServerRuntimeError with
//               the status.
// The status itself is not judged. The debug records (target "backoffice") give the body's length,
// never the body: it may hold the token or access codes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "backoffice/error.hpp"
#include "backoffice/http.hpp"
#include "docs_parser/json_read.hpp"

namespace backoffice {

// The answer envelope: "success" and the request's record in "data".
template <class T>
struct Resp {
  bool success = false;
  T data{};
};

namespace detail_answer {

template <class T>
struct RespSchema {
  using Record = Resp<T>;
  static constexpr std::string_view name = "Resp";
  static constexpr auto fields = std::tuple{
      docs_parser::json_read::field<&Record::success>("success", docs_parser::json_read::Presence::required),
      docs_parser::json_read::field<&Record::data>("data", docs_parser::json_read::Presence::required),
  };
};

// The parsed answer whose "success" is true, or the error of steps 1 to 3 otherwise.
Result<docs_parser::JsonValue> parse_envelope(const HttpAnswer& answer);
// The debug record of an envelope that did not read, and the error.
BackofficeError unreadable_envelope(std::size_t body_bytes, const docs_parser::ReadError& error);

}  // namespace detail_answer

// The body decoded to UTF-8 from the charset named by `content_type`.
std::string decode_body(std::string_view content_type, std::string_view body);

// The "data" record of an answer, or the error (see the top of this file).
template <class T>
Result<T> read_answer(const HttpAnswer& answer) {
  auto parsed = detail_answer::parse_envelope(answer);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  auto envelope = docs_parser::json_read::read_record<detail_answer::RespSchema<T>>(*parsed);
  if (!envelope) return std::unexpected(detail_answer::unreadable_envelope(answer.body.size(), envelope.error()));
  return std::move(envelope->data);
}

}  // namespace backoffice
