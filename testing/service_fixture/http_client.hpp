#pragma once
// For tests and benchmarks: a blocking HTTP/1.1 client of the service's local interface, on one
// keep-alive connection to 127.0.0.1 that it opens again when the server has closed it.

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace service_fixture {

struct Response {
  unsigned status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // as received
  std::string body;
  bool keep_alive = true;  // false: the server closes the connection after this reply

  // The first header called `name` (any case).
  std::optional<std::string> header(std::string_view name) const;
};

class HttpClient {
 public:
  explicit HttpClient(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends one request and reads its reply. Host is "127.0.0.1:<port>" unless `headers` name
  // one; a body goes with its Content-Length. A failure (refused, closed, timed out) is its text.
  std::expected<Response, std::string> request(std::string_view method, std::string_view target,
                                               std::string body = {},
                                               std::vector<std::pair<std::string, std::string>> headers = {});
  std::expected<Response, std::string> get(std::string_view target) { return request("GET", target); }
  std::expected<Response, std::string> post(std::string_view target, std::string body) {
    return request("POST", target, std::move(body));
  }

  std::uint16_t port() const { return port_; }

 private:
  std::expected<Response, std::string> exchange(std::string_view method, std::string_view target,
                                                const std::string& body,
                                                const std::vector<std::pair<std::string, std::string>>& headers);
  void close();

  std::uint16_t port_;
  std::chrono::milliseconds timeout_;
  boost::asio::io_context io_;
  std::optional<boost::beast::tcp_stream> stream_;
  boost::beast::flat_buffer buffer_;
};

}  // namespace service_fixture
