/*
 * A blocking HTTP/1.1 client for tests that talks to the loopback port and keeps one connection
 * across requests while the server allows it. Each exchange runs Boost.Beast's asynchronous
 * connect, write and read on the client's own io_context until they finish, with the stream's
 * timeout bounding each phase. Any failure closes the connection. request() retries once on a
 * fresh connection when a reused one fails.
 */
#include "service_fixture/http_client.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <cctype>

namespace service_fixture {

namespace http = boost::beast::http;

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Names compare case-insensitively, and the first matching header in the received order wins.
    if (key.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < key.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(key[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    if (same) return value;
  }
  return std::nullopt;
}

HttpClient::HttpClient(std::uint16_t port, std::chrono::milliseconds timeout) : port_(port), timeout_(timeout) {}

HttpClient::~HttpClient() { close(); }

void HttpClient::close() {
  if (stream_) {
    boost::system::error_code ignored;
    // Shutdown errors are ignored because the connection is dropped anyway.
    stream_->socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    stream_->close();
    stream_.reset();
  }
  // Leftover bytes from an old connection are cleared so they are never read as the start of the
  // next response.
  buffer_.clear();
}

std::expected<Response, std::string> HttpClient::request(std::string_view method, std::string_view target,
                                                         std::string body,
                                                         std::vector<std::pair<std::string, std::string>> headers) {
  const bool reused = stream_.has_value();
  auto reply = exchange(method, target, body, headers);
  // A kept connection the server closed meanwhile: once more on a new one.
  if (!reply && reused) reply = exchange(method, target, body, headers);
  return reply;
}

std::expected<Response, std::string> HttpClient::exchange(
    std::string_view method, std::string_view target, const std::string& body,
    const std::vector<std::pair<std::string, std::string>>& headers) {
  boost::system::error_code failure;
  if (!stream_) {
    stream_.emplace(io_);
    stream_->expires_after(timeout_);
    stream_->async_connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), port_),
                           [&failure](boost::system::error_code ec) { failure = ec; });
    // restart() is needed because run() leaves the io_context stopped once the previous exchange's
    // work ran out.
    io_.restart();
    io_.run();
    if (failure) {
      close();
      return std::unexpected("connect: " + failure.message());
    }
  }

  http::request<http::string_body> request;
  request.method_string(method);
  request.target(target);
  request.version(11);
  bool has_host = false;
  for (const auto& [name, value] : headers) {
    request.insert(name, value);
    if (boost::beast::iequals(name, "host")) has_host = true;
  }
  // The Host header defaults to the loopback address and port unless the caller supplied one.
  if (!has_host) request.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
  // prepare_payload sets Content-Length, so a POST with an empty body still sends length 0.
  if (!body.empty() || method == "POST") {
    request.body() = body;
    request.prepare_payload();
  }

  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  stream_->expires_after(timeout_);
  // The read starts from the write's handler, so it begins only after the whole request went out;
  // both handlers set `failure` by reference, which stays alive because run() blocks until they
  // finish.
  http::async_write(*stream_, request, [&](boost::system::error_code ec, std::size_t) {
    if (ec) {
      failure = ec;
      return;
    }
    http::async_read(*stream_, buffer_, parser, [&failure](boost::system::error_code read_ec, std::size_t) {
      failure = read_ec;
    });
  });
  io_.restart();
  io_.run();
  if (failure) {
    close();
    return std::unexpected(failure.message());
  }

  auto& message = parser.get();
  Response response;
  response.status = message.result_int();
  for (const auto& field : message)
    response.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  response.body = std::move(message.body());
  response.keep_alive = message.keep_alive();
  // When the response forbids keep-alive, the stream is closed, so the next request connects anew
  // and is not treated as reused.
  if (!response.keep_alive) close();
  return response;
}

}  // namespace service_fixture
