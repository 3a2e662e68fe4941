#pragma once
// The messages of the text protocol (the v1 and v2 channels).
//
//   request:  <method> LF <body line 2> LF ... <body line n> [LF]
//   reply:    <status in decimal> LF [<body>]
//
// A request is cut into lines at each LF; one CR ending a line is dropped with it (a CR anywhere
// else stays), and a final LF ends the last line without starting an empty one: "ping",
// "ping\n" and "ping\r\n" are the one line "ping", while "\nping" has an empty first line.
// The first line is the method name, compared byte for byte; the other lines, joined by single
// LFs, are the body (empty for a one-line request). A reply without a body is the status and
// its LF alone ("400\n").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessel_service::shared_mem {

struct TextRequest {
  std::string method;
  std::string body;

  friend bool operator==(const TextRequest&, const TextRequest&) = default;
};

// The method and the body of a non-empty request text.
TextRequest split_request(std::string_view text);

// "<status>\n" followed by the body when there is one.
std::string reply_message(std::uint16_t status, const std::optional<std::string>& body);

// The body as a log line shows it: Some("…") with the text quoted and escaped (\" \\ \n \r \t,
// other control characters as \u{..}), or None.
std::string debug_body(const std::optional<std::string>& body);

}  // namespace tessel_service::shared_mem
