#pragma once
// One HTTP request as the routes see it and the reply they give back, the same for HTTP/1.1 and
// HTTP/2 connections.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http_server {

// The largest request body any route takes (a body of exactly this size is taken).
inline constexpr std::uint64_t kBodyLimit = 1'048'576;

struct Header {
  std::string name;
  std::string value;

  friend bool operator==(const Header&, const Header&) = default;
};

// A reply: the status, the headers the program sets, the body. The connection adds its framing
// headers (length, connection handling) itself.
struct Reply {
  unsigned status = 200;
  std::vector<Header> headers;
  std::string body;

  // The value of the first header called `name` (compared without regard to case).
  std::optional<std::string_view> header(std::string_view name) const;
};

// Reads the body of one request from its connection. Each request has its own reader.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // Reads the whole body, whose declared length (`length` bytes) the caller has already checked.
  // Failure: the connection's own description of what went wrong. Called at most once.
  virtual boost::asio::awaitable<std::expected<std::string, std::string>> read(std::uint64_t length) = 0;
};

struct Request {
  std::string method;                    // as sent ("GET", "POST", …)
  std::string target;                    // as sent: the path and the query
  std::vector<Header> headers;           // in arrival order, names as sent
  std::optional<std::string> authority;  // an HTTP/2 request's ":authority"
  boost::asio::ip::address peer;         // the client's address
  BodyReader* body = nullptr;            // null: the request has no body to read

  // The target without its query string ("?" and what follows); "/" when that leaves nothing.
  std::string_view path() const;
  // The value of the first header called `name` (compared without regard to case).
  std::optional<std::string_view> header(std::string_view name) const;
  // How many headers are called `name`.
  std::size_t header_count(std::string_view name) const;
  // Whom the request is for: the HTTP/2 ":authority", else the one Host header; absent when
  // there is none, or more than one Host header.
  std::optional<std::string_view> host() const;
};

// Whether two header names are equal without regard to ASCII case.
bool same_name(std::string_view a, std::string_view b);

}  // namespace http_server
