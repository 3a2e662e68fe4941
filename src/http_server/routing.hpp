#pragma once
// The route machinery: matching a request's path segment by segment, the method and body rules,
// the five rejections and how the rejections of alternatives combine.
//
// A route either answers a request (a Reply) or rejects it. Alternatives are tried in order, each
// from the same path position; the first one that answers ends the routing, and when every one
// rejects, their rejections are combined into the one that is answered:
//   not found           404, empty body, no content type
//   method not allowed  405 "HTTP method not allowed"
//   length required     411 "A content-length header is required"
//   payload too large   413 "The request payload is too large"
//   body read error     400 "Request body read error: " + the connection's description
// The texts go out as "text/plain; charset=utf-8".

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_server/message.hpp"

namespace http_server {

struct Rejection {
  enum class Kind : std::uint8_t { NotFound, MethodNotAllowed, LengthRequired, PayloadTooLarge, BodyReadError };

  Kind kind = Kind::NotFound;
  std::string detail;  // BodyReadError: the connection's description of the failed read

  static Rejection not_found() { return {Kind::NotFound, {}}; }
  static Rejection method_not_allowed() { return {Kind::MethodNotAllowed, {}}; }
  static Rejection length_required() { return {Kind::LengthRequired, {}}; }
  static Rejection payload_too_large() { return {Kind::PayloadTooLarge, {}}; }
  static Rejection body_read_error(std::string detail) { return {Kind::BodyReadError, std::move(detail)}; }

  unsigned status() const;

  friend bool operator==(const Rejection&, const Rejection&) = default;
};

// The rejection that survives when the alternative tried first rejected with `earlier` and the
// one tried after it with `later`: not found yields to any other kind, then method not allowed
// does; otherwise the higher status survives, and on equal status `later`.
Rejection combine(Rejection earlier, Rejection later);

// The reply a rejection is answered with.
Reply rejection_reply(const Rejection& rejection);

// A position in a request path. Segments are the texts between "/"; fixed segments are compared
// byte for byte. Copies are independent: each alternative starts from its own copy.
class PathCursor {
 public:
  // At the start of `path` (a path without query, normally beginning with "/").
  explicit PathCursor(std::string_view path);

  // When the next segment is exactly `name`: the position behind it and behind one "/" that
  // follows it, if any.
  std::optional<PathCursor> segment(std::string_view name) const;
  // The rest of the path from here (a command: may be empty, may hold further "/").
  std::string_view rest() const { return rest_; }

 private:
  PathCursor() = default;
  std::string_view rest_;
  bool at_segment_ = false;  // whether rest_ starts at a segment (behind a "/")
};

using Routed = std::expected<Reply, Rejection>;
// A route: tried with a request and the path position where its matching starts.
using Route = std::function<boost::asio::awaitable<Routed>(Request&, PathCursor)>;

// The body rule of a route that takes a body: a Content-Length header holding a non-negative
// decimal number (else length required: also for a chunked body without it); that number at most
// `limit` (else payload too large, before any body byte is read); then the whole body (else body
// read error).
boost::asio::awaitable<std::expected<std::string, Rejection>> take_body(Request& request,
                                                                        std::uint64_t limit = kBodyLimit);

// The declared length, when the request carries exactly one Content-Length header with a valid
// value.
std::optional<std::uint64_t> content_length(const Request& request);

// Tries `alternatives` in order, each from the same position; answers with the first reply, or
// rejects with the combination of all rejections. No alternatives: not found.
Route first_of(std::vector<Route> alternatives);

// The handlers of a REST group: given the command (the rest of the path behind the group's
// segment, query cut off, not decoded) and, for POST, the whole body.
using GetHandler = std::function<boost::asio::awaitable<Reply>(std::string command)>;
using PostHandler = std::function<boost::asio::awaitable<Reply>(std::string command, std::string body)>;

// A group "/<name>/<command>": GET to `get`, then POST (body rule, `limit`) to `post`. A missing
// handler leaves its method out; without both the group matches nothing. A handler answers every
// request it is given.
Route group(std::string name, GetHandler get, PostHandler post, std::uint64_t limit = kBodyLimit);

}  // namespace http_server
