/*
 * Implements routes as coroutines that answer with a Reply or reject with a Rejection. group
 * matches one fixed path segment through PathCursor, then sends GET to its GET handler and POST,
 * once take_body's body rule passes, to its POST handler. first_of tries alternatives in order
 * from the same cursor and folds their rejections with combine, so the rejection that survives is
 * the one rejection_reply turns into the answer.
 */
#include "http_server/routing.hpp"

#include <charconv>
#include <utility>

namespace http_server {

unsigned Rejection::status() const {
  switch (kind) {
    case Kind::NotFound: return 404;
    case Kind::MethodNotAllowed: return 405;
    case Kind::LengthRequired: return 411;
    case Kind::PayloadTooLarge: return 413;
    case Kind::BodyReadError: return 400;
  }
  // Reached only for a value outside the enum's named kinds.
  return 500;
}

Rejection combine(Rejection earlier, Rejection later) {
  using Kind = Rejection::Kind;
  if (earlier.kind == Kind::NotFound) return later;
  if (later.kind == Kind::NotFound) return earlier;
  if (earlier.kind == Kind::MethodNotAllowed) return later;
  if (later.kind == Kind::MethodNotAllowed) return earlier;
  // For example, 411 against 413 keeps 413, and two 400 body read errors keep the later one.
  return earlier.status() > later.status() ? earlier : later;
}

Reply rejection_reply(const Rejection& rejection) {
  Reply reply;
  reply.status = rejection.status();
  switch (rejection.kind) {
    // Not found goes out with no body and no content type.
    case Rejection::Kind::NotFound: return reply;
    case Rejection::Kind::MethodNotAllowed: reply.body = "HTTP method not allowed"; break;
    case Rejection::Kind::LengthRequired: reply.body = "A content-length header is required"; break;
    case Rejection::Kind::PayloadTooLarge: reply.body = "The request payload is too large"; break;
    case Rejection::Kind::BodyReadError: reply.body = "Request body read error: " + rejection.detail; break;
  }
  reply.headers.push_back({"content-type", "text/plain; charset=utf-8"});
  return reply;
}

PathCursor::PathCursor(std::string_view path) {
  // A leading "/" puts the cursor at a segment; without it at_segment_ stays false, so no segment
  // can ever match.
  if (path.starts_with('/')) {
    rest_ = path.substr(1);
    at_segment_ = true;
  } else {
    rest_ = path;
  }
}

std::optional<PathCursor> PathCursor::segment(std::string_view name) const {
  if (!at_segment_) return std::nullopt;
  const auto end = rest_.find('/');
  if (rest_.substr(0, end) != name) return std::nullopt;
  PathCursor next;
  // For example, "A" in "A" leaves an empty rest from which no further segment matches; "A" in
  // "A/5" leaves "5" at a segment; "A" in "A/" leaves an empty segment.
  if (end == std::string_view::npos) {
    next.rest_ = rest_.substr(rest_.size());
  } else {
    next.rest_ = rest_.substr(end + 1);
    next.at_segment_ = true;
  }
  return next;
}

std::optional<std::uint64_t> content_length(const Request& request) {
  if (request.header_count("content-length") != 1) return std::nullopt;
  const std::string_view text = *request.header("content-length");
  // from_chars takes no sign or leading space for an unsigned value, so "-1", "+1" or " 1" fail,
  // and a number too large gives an error rather than a wrapped value.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing bytes, as in "5 " or "5x", also make the value invalid.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

boost::asio::awaitable<std::expected<std::string, Rejection>> take_body(Request& request, std::uint64_t limit) {
  const auto length = content_length(request);
  if (!length) co_return std::unexpected(Rejection::length_required());
  // The limit is checked before the reader is touched, so a body that is too large is refused
  // without reading a byte.
  if (*length > limit) co_return std::unexpected(Rejection::payload_too_large());
  // A zero length needs no reader, so it succeeds even when body is null.
  if (*length == 0) co_return std::string();
  if (request.body == nullptr) co_return std::unexpected(Rejection::body_read_error("the body was already read"));
  // Clearing the pointer before reading makes a second take_body on the same request fail instead
  // of reading again.
  BodyReader* reader = std::exchange(request.body, nullptr);
  auto body = co_await reader->read(*length);
  if (!body) co_return std::unexpected(Rejection::body_read_error(std::move(body.error())));
  co_return std::move(*body);
}

Route first_of(std::vector<Route> alternatives) {
  return [alternatives = std::move(alternatives)](Request& request,
                                                  PathCursor at) -> boost::asio::awaitable<Routed> {
    // Starting from not found means that no alternatives, or alternatives that all say not found,
    // give not found.
    Rejection rejection = Rejection::not_found();
    for (const auto& alternative : alternatives) {
      auto routed = co_await alternative(request, at);
      if (routed) co_return routed;
      rejection = combine(std::move(rejection), std::move(routed.error()));
    }
    co_return std::unexpected(std::move(rejection));
  };
}

Route group(std::string name, GetHandler get, PostHandler post, std::uint64_t limit) {
  // With neither handler the group rejects everything as not found, even a path whose segment
  // matches.
  if (!get && !post) return [](Request&, PathCursor) -> boost::asio::awaitable<Routed> {
    co_return std::unexpected(Rejection::not_found());
  };
  return [name = std::move(name), get = std::move(get), post = std::move(post), limit](
             Request& request, PathCursor at) -> boost::asio::awaitable<Routed> {
    const auto matched = at.segment(name);
    if (!matched) co_return std::unexpected(Rejection::not_found());
    const std::string command(matched->rest());
    // A matched GET goes straight to its handler, and that reply ends the routing.
    if (get && request.method == "GET") co_return co_await get(command);
    // The GET side rejected (or is absent) for the method; the POST side decides now.
    Rejection rejection = Rejection::method_not_allowed();
    // Any method other than POST, or POST without a handler, stays method not allowed; with a POST
    // handler, a failed body rule outranks it, such as 413 instead of 405.
    if (post) {
      if (request.method == "POST") {
        auto body = co_await take_body(request, limit);
        if (body) co_return co_await post(command, std::move(*body));
        rejection = combine(std::move(rejection), std::move(body.error()));
      }
    }
    co_return std::unexpected(std::move(rejection));
  };
}

}  // namespace http_server
