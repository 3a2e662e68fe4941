/*
 * Turns a service reply's text into a Response of the requested payload type, or into an error
 * text. read_reply parses the text strictly, requires an object, rejects repeated envelope keys
 * and then branches on "status". An "ok" reply has its "response" read by read_payload, which
 * needs null for Unit, a string for std::string, and otherwise a record read through the schema
 * SchemaOf finds for the payload type. An "error" reply yields its code and reason. Each failure
 * comes back as a log text, and the explicit instantiations at the end fix which payload types
 * callers can link against.
 */
#include "ormix_tessel_ext/reply.hpp"

#include <array>
#include <tuple>

#include <fmt/format.h>

#include "docs_parser/repeats.hpp"
#include "docs_parser/strict_json.hpp"

namespace ormix_tessel_ext::client_3_4 {

namespace jr = docs_parser::json_read;
using docs_parser::JsonValue;

namespace {

// The field's JSON key is the stringized member name, so the key must match the member exactly:
// GetLineLengthResponse reads its value from "len" and fails with a read error when "len" is
// absent.
#define ORMIX_ONE_FIELD_SCHEMA(Name, Member)                                              \
  struct Name##Schema {                                                                   \
    using Record = Name;                                                                  \
    static constexpr std::string_view name = #Name;                                       \
    static constexpr auto fields = std::tuple{jr::field<&Name::Member>(#Member, jr::Presence::required)}; \
  };

ORMIX_ONE_FIELD_SCHEMA(GetVersionResponse, version)
ORMIX_ONE_FIELD_SCHEMA(GetParametersResponse, data_xml)
ORMIX_ONE_FIELD_SCHEMA(OpenResponse, device_id)
ORMIX_ONE_FIELD_SCHEMA(GetKktDataResponse, kkt_data_xml)
ORMIX_ONE_FIELD_SCHEMA(ShiftResponseV3, response_xml)
ORMIX_ONE_FIELD_SCHEMA(ProcessReceiptResponseV3, response_xml)
ORMIX_ONE_FIELD_SCHEMA(GetCurrentStatusResponseV3, response_xml)
ORMIX_ONE_FIELD_SCHEMA(ReportCurrentStatusOfSettlementsResponseV3, response_xml)
ORMIX_ONE_FIELD_SCHEMA(RequestKMResponse, response_xml)
ORMIX_ONE_FIELD_SCHEMA(GetLineLengthResponse, len)
#undef ORMIX_ONE_FIELD_SCHEMA

struct GetProcessingKMResultResponseSchema {
  using Record = GetProcessingKMResultResponse;
  // Both fields are required, so a reply carrying only one of them fails the read.
  static constexpr std::string_view name = "GetProcessingKMResultResponse";
  static constexpr auto fields = std::tuple{
      jr::field<&GetProcessingKMResultResponse::response_xml>("response_xml", jr::Presence::required),
      jr::field<&GetProcessingKMResultResponse::request_status>("request_status", jr::Presence::required),
  };
};

// Maps a payload type to its schema so read_payload can be written against Payload alone; a
// payload type with no specialization here fails to compile in the record branch.
template <class Schema>
struct SchemaOf;
#define ORMIX_SCHEMA_OF(Name) \
  template <>                 \
  struct SchemaOf<Name> {     \
    using type = Name##Schema; \
  };
ORMIX_SCHEMA_OF(GetVersionResponse)
ORMIX_SCHEMA_OF(GetParametersResponse)
ORMIX_SCHEMA_OF(OpenResponse)
ORMIX_SCHEMA_OF(GetKktDataResponse)
ORMIX_SCHEMA_OF(ShiftResponseV3)
ORMIX_SCHEMA_OF(ProcessReceiptResponseV3)
ORMIX_SCHEMA_OF(GetCurrentStatusResponseV3)
ORMIX_SCHEMA_OF(ReportCurrentStatusOfSettlementsResponseV3)
ORMIX_SCHEMA_OF(RequestKMResponse)
ORMIX_SCHEMA_OF(GetLineLengthResponse)
ORMIX_SCHEMA_OF(GetProcessingKMResultResponse)
#undef ORMIX_SCHEMA_OF

constexpr std::array<std::string_view, 4> kEnvelopeKeys = {"code", "reason", "response", "status"};

// Gives null for an absent key, which lets read_reply report exactly which field is missing.
const JsonValue* member(const JsonValue& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Reads the payload from "response" (the object at `pointer`); repeats of the record's own keys
// are read errors.
template <class Payload>
std::expected<Payload, std::string> read_payload(const JsonValue& value, const docs_parser::StrictJsonText& parsed) {
  // A Unit payload accepts only a null "response"; any other value, even an empty object, is a
  // read error.
  if constexpr (std::is_same_v<Payload, Unit>) {
    if (!value.is_null()) return std::unexpected(std::string("invalid type: expected null in \"response\""));
    return Unit{};
  } else if constexpr (std::is_same_v<Payload, std::string>) {
    std::string text;
    if (auto status = jr::ValueReader<std::string>::read(value, text); !status)
      return std::unexpected(status.error().log_text());
    return text;
  } else {
    using Schema = typename SchemaOf<Payload>::type;
    // Repeated keys are recorded by the parser rather than kept in the value, so they are checked
    // against the "/response" path before the record is read; a repeat would otherwise go
    // unnoticed.
    if (auto* repeat = docs_parser::repeats::find_own<Schema>(parsed.repeated_keys, "/response"))
      return std::unexpected(docs_parser::describe(*repeat));
    auto record = jr::read_record<Schema>(value);
    if (!record) return std::unexpected(record.error().log_text());
    return std::move(*record);
  }
}

}  // namespace

// deserialize reads a record straight from a value with the same schema, without the envelope and
// without the repeated-key check that read_payload performs.
#define ORMIX_DESERIALIZE(Name)                                                              \
  docs_parser::Result<Name> Name::deserialize(const JsonValue& value) {                     \
    return jr::read_record<Name##Schema>(value);                                             \
  }
ORMIX_DESERIALIZE(GetVersionResponse)
ORMIX_DESERIALIZE(GetParametersResponse)
ORMIX_DESERIALIZE(OpenResponse)
ORMIX_DESERIALIZE(GetKktDataResponse)
ORMIX_DESERIALIZE(ShiftResponseV3)
ORMIX_DESERIALIZE(ProcessReceiptResponseV3)
ORMIX_DESERIALIZE(GetCurrentStatusResponseV3)
ORMIX_DESERIALIZE(ReportCurrentStatusOfSettlementsResponseV3)
ORMIX_DESERIALIZE(RequestKMResponse)
ORMIX_DESERIALIZE(GetLineLengthResponse)
ORMIX_DESERIALIZE(GetProcessingKMResultResponse)
#undef ORMIX_DESERIALIZE

template <class Payload>
std::expected<Response<Payload>, std::string> read_reply(std::string_view text) {
  // The strict parser also collects repeated keys, which the checks below rely on.
  auto parsed = docs_parser::parse_strict_json_text(text);
  if (!parsed) return std::unexpected(parsed.error().log_text());
  const JsonValue& reply = parsed->value;
  if (!reply.is_object()) return std::unexpected(std::string("invalid type: expected a reply object"));
  // Only the four envelope keys are checked at the root path "", so a repeat of another top-level
  // key does not fail here.
  if (auto* repeat = docs_parser::repeats::find(parsed->repeated_keys, "", kEnvelopeKeys))
    return std::unexpected(docs_parser::describe(*repeat));

  // A missing status is reported before either branch runs, so a reply with neither status nor
  // response names status.
  const JsonValue* status = member(reply, "status");
  if (status == nullptr) return std::unexpected(std::string("missing field `status`"));
  if (*status == "ok") {
    const JsonValue* response = member(reply, "response");
    // On "ok", the response must be present even for Unit, where it must then be null.
    if (response == nullptr) return std::unexpected(std::string("missing field `response`"));
    auto payload = read_payload<Payload>(*response, *parsed);
    if (!payload) return std::unexpected(std::move(payload.error()));
    return Response<Payload>{typename Response<Payload>::Ok{std::move(*payload)}};
  }
  if (*status == "error") {
    // Code is checked before reason, so a reply missing both reports `code`; code is read as
    // std::uint32_t.
    typename Response<Payload>::Error error;
    const JsonValue* code = member(reply, "code");
    if (code == nullptr) return std::unexpected(std::string("missing field `code`"));
    if (auto read = jr::ValueReader<std::uint32_t>::read(*code, error.code); !read)
      return std::unexpected(read.error().log_text());
    const JsonValue* reason = member(reply, "reason");
    if (reason == nullptr) return std::unexpected(std::string("missing field `reason`"));
    if (auto read = jr::ValueReader<std::string>::read(*reason, error.reason); !read)
      return std::unexpected(read.error().log_text());
    return Response<Payload>{std::move(error)};
  }
  // Any status other than "ok" and "error" ends here.
  return std::unexpected(std::string("unknown variant of `status`, expected `ok` or `error`"));
}

// read_reply is defined only in this file, so these instantiations are the only payload types that
// link.
template std::expected<Response<Unit>, std::string> read_reply<Unit>(std::string_view);
template std::expected<Response<std::string>, std::string> read_reply<std::string>(std::string_view);
#define ORMIX_INSTANTIATE(Name) template std::expected<Response<Name>, std::string> read_reply<Name>(std::string_view);
ORMIX_INSTANTIATE(GetVersionResponse)
ORMIX_INSTANTIATE(GetParametersResponse)
ORMIX_INSTANTIATE(OpenResponse)
ORMIX_INSTANTIATE(GetKktDataResponse)
ORMIX_INSTANTIATE(ShiftResponseV3)
ORMIX_INSTANTIATE(ProcessReceiptResponseV3)
ORMIX_INSTANTIATE(GetCurrentStatusResponseV3)
ORMIX_INSTANTIATE(ReportCurrentStatusOfSettlementsResponseV3)
ORMIX_INSTANTIATE(RequestKMResponse)
ORMIX_INSTANTIATE(GetLineLengthResponse)
ORMIX_INSTANTIATE(GetProcessingKMResultResponse)
#undef ORMIX_INSTANTIATE

}  // namespace ormix_tessel_ext::client_3_4
