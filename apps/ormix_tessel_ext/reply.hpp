#pragma once
// The service's reply to a request of interface 3.4 and the reply records of the commands.
//
//   {"status":"ok","response":<payload>}            the payload: a record, a text ("test") or null
//   {"status":"error","code":<u32>,"reason":<text>}
//
// The reply text is one JSON value (only blanks, tabs, CR and LF around it), an object whose
// "status" is exactly "ok" or "error"; the members of the form stand once each, in any order,
// others are skipped. A record is an object with each of its members once (others skipped) or an
// array of its member values in order. Any break of these rules is a read error.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "docs_parser/json_read.hpp"

namespace ormix_tessel_ext::client_3_4 {

// The payload of commands whose "response" must be null.
struct Unit {
  friend bool operator==(const Unit&, const Unit&) = default;
};

#define ORMIX_REPLY_RECORD(Name, Member)                                      \
  struct Name {                                                               \
    std::string Member;                                                       \
    static docs_parser::Result<Name> deserialize(const docs_parser::JsonValue& value); \
    friend bool operator==(const Name&, const Name&) = default;              \
  };

ORMIX_REPLY_RECORD(GetVersionResponse, version)
ORMIX_REPLY_RECORD(GetParametersResponse, data_xml)
ORMIX_REPLY_RECORD(OpenResponse, device_id)
ORMIX_REPLY_RECORD(GetKktDataResponse, kkt_data_xml)
ORMIX_REPLY_RECORD(ShiftResponseV3, response_xml)
ORMIX_REPLY_RECORD(ProcessReceiptResponseV3, response_xml)
ORMIX_REPLY_RECORD(GetCurrentStatusResponseV3, response_xml)
ORMIX_REPLY_RECORD(ReportCurrentStatusOfSettlementsResponseV3, response_xml)
ORMIX_REPLY_RECORD(RequestKMResponse, response_xml)
#undef ORMIX_REPLY_RECORD

struct GetLineLengthResponse {
  std::uint32_t len = 0;
  static docs_parser::Result<GetLineLengthResponse> deserialize(const docs_parser::JsonValue& value);
  friend bool operator==(const GetLineLengthResponse&, const GetLineLengthResponse&) = default;
};

struct GetProcessingKMResultResponse {
  std::string response_xml;
  std::int32_t request_status = 0;
  static docs_parser::Result<GetProcessingKMResultResponse> deserialize(const docs_parser::JsonValue& value);
  friend bool operator==(const GetProcessingKMResultResponse&, const GetProcessingKMResultResponse&) = default;
};

template <class Payload>
struct Response {
  struct Ok {
    Payload response;
  };
  struct Error {
    std::uint32_t code = 0;
    std::string reason;
  };
  std::variant<Ok, Error> form;
};

// Reads the reply text; the error is the reader's cause, for the log (it may quote the reply).
// Payload is Unit, std::string or one of the records above.
template <class Payload>
std::expected<Response<Payload>, std::string> read_reply(std::string_view text);

}  // namespace ormix_tessel_ext::client_3_4
