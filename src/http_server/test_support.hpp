/*
 * TestServer binds an acceptor to port 0, spawns the listener's serve coroutine on its io_context
 * with a future for its end, and runs that context on its own threads. stop() cancels the shared
 * token and waits on that future; the destructor also stops the context and joins the threads.
 * RawClient owns a blocking socket whose receive time-out bounds every read helper. Http1Client
 * layers Beast requests and reply parsing over one RawClient and a buffer kept across replies.
 * h2_request makes one libcurl easy transfer per call, and all replies come back as ClientReply.
 */
#pragma once
// For tests: a listener on 127.0.0.1 with a port of its own, run on a small thread pool, and
// clients that speak to it over real loopback sockets: raw bytes, HTTP/1.1 (Beast) and HTTP/2 by
// prior knowledge (libcurl).

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <curl/curl.h>
#include <sys/socket.h>

#include <cerrno>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "http_server/listener.hpp"
#include "util/async.hpp"

namespace http_server::testing {

using namespace std::chrono_literals;

// A listener serving `service` on 127.0.0.1 and a free port, on `threads` threads.
class TestServer {
 public:
  explicit TestServer(Service service, ListenerOptions options = {}, unsigned threads = 2,
                      util::CancellationToken shutdown = {})
      : shutdown_(std::move(shutdown)) {
    // Port 0 lets the system choose a free port. The acceptor is bound here, before any thread
    // runs, so port() is known as soon as the constructor returns.
    boost::asio::ip::tcp::acceptor acceptor(io_, {boost::asio::ip::make_address("127.0.0.1"), 0});
    port_ = acceptor.local_endpoint().port();
    // ended_ becomes ready when serve returns, and carries anything it threw.
    ended_ = boost::asio::co_spawn(io_, serve(std::move(acceptor), std::move(service), shutdown_, options),
                                   boost::asio::use_future);
    // Every thread runs the same io_context, so the listener's handlers may run concurrently on up
    // to `threads` threads.
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  // stop() waits at most 30 s for the listener to end. io_.stop() then makes every run() return
  // even if it did not end, so join() cannot hang on remaining work.
  ~TestServer() {
    stop();
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  unsigned short port() const { return port_; }
  util::CancellationToken& token() { return shutdown_; }

  // Cancels the token and waits (at most `limit`) for the listener to end; whether it ended.
  bool stop(std::chrono::steady_clock::duration limit = 30s) {
    shutdown_.cancel();
    return wait_ended(limit);
  }
  bool wait_ended(std::chrono::steady_clock::duration limit) {
    // An expired wait returns false without consuming the future, so a later call can still wait.
    // get() rethrows an exception from serve; once consumed the future is invalid, and later calls
    // return true at once.
    if (ended_.valid() && ended_.wait_for(limit) != std::future_status::ready) return false;
    if (ended_.valid()) ended_.get();
    return true;
  }
  bool ended() const { return !ended_.valid() || ended_.wait_for(0s) == std::future_status::ready; }

 private:
  boost::asio::io_context io_;
  util::CancellationToken shutdown_;
  unsigned short port_ = 0;
  std::future<void> ended_;
  std::vector<std::thread> threads_;
};

// A blocking client socket connected to 127.0.0.1:port, with a receive time-out.
class RawClient {
 public:
  explicit RawClient(unsigned short port, std::chrono::milliseconds timeout = 20s) : socket_(io_) {
    socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    // The milliseconds are split into seconds and microseconds: 1500 ms gives 1 s and 500000 µs,
    // and the default 20 s gives 20 s and 0 µs.
    const timeval tv{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }

  void send(std::string_view bytes) { boost::asio::write(socket_, boost::asio::buffer(bytes)); }
  void half_close() { socket_.shutdown(boost::asio::socket_base::shutdown_send); }
  // Everything until the server closes (or the time-out).
  std::string read_all() {
    std::string out;
    char chunk[4096];
    for (;;) {
      // recv returns 0 at end of stream and -1 on error or when the receive time-out expires, so a
      // time-out ends the loop just as a close does.
      const auto n = ::recv(socket_.native_handle(), chunk, sizeof chunk, 0);
      if (n <= 0) break;
      out.append(chunk, static_cast<std::size_t>(n));
    }
    return out;
  }
  // Whether the server closed the connection (EOF or reset) within the time-out.
  bool closed_by_server() {
    char c;
    const auto n = ::recv(socket_.native_handle(), &c, 1, 0);
    // A time-out also gives -1, but with EAGAIN or EWOULDBLOCK, so it counts as not closed.
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }
  // Whether nothing at all arrives within `wait` (and the connection stays open).
  bool silent_for(std::chrono::milliseconds wait) {
    // This replaces the socket's receive time-out for all later reads, not just this one.
    const timeval tv{static_cast<time_t>(wait.count() / 1000), static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    const auto n = ::recv(socket_.native_handle(), &c, 1, 0);
    // Only a time-out counts as silence. A byte that does arrive is consumed, and EOF or a reset
    // gives false.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  boost::asio::ip::tcp::socket& socket() { return socket_; }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
};

// One reply as a client reads it.
struct ClientReply {
  unsigned status = 0;
  // header() compares names exactly, so look them up in lower case.
  std::vector<std::pair<std::string, std::string>> headers;  // lower-case names
  std::string body;

  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [n, v] : headers)
      if (n == name) return v;
    return std::nullopt;
  }
};

// An HTTP/1.1 client over one connection (keep-alive).
class Http1Client {
 public:
  explicit Http1Client(unsigned short port) : raw_(port) {}

  // Host is sent only through the default list, so a caller passing its own headers must add Host
  // if it is wanted. prepare_payload sets Content-Length for a body; without a body none is set.
  ClientReply request(std::string_view method, std::string_view target, std::optional<std::string> body = {},
                      std::vector<std::pair<std::string, std::string>> headers = {{"Host", "127.0.0.1"}}) {
    namespace http = boost::beast::http;
    http::request<http::string_body> request;
    request.method_string(method);
    request.target(target);
    request.version(11);
    for (const auto& [n, v] : headers) request.insert(n, v);
    if (body) {
      request.body() = *body;
      request.prepare_payload();
    }
    http::write(raw_.socket(), request);
    // A reply to HEAD has headers but no body to read, so the parser is told to skip it.
    return read_reply(method == "HEAD");
  }

  ClientReply read_reply(bool head = false) {
    namespace http = boost::beast::http;
    http::response_parser<http::string_body> parser;
    parser.skip(head);
    parser.body_limit(16 * 1024 * 1024);
    // buffer_ lives as long as the client, so bytes read past one reply are kept for the next
    // read_reply on the same connection.
    http::read(raw_.socket(), buffer_, parser);
    ClientReply reply;
    reply.status = parser.get().result_int();
    for (const auto& f : parser.get()) {
      std::string name(f.name_string());
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      reply.headers.emplace_back(std::move(name), std::string(f.value()));
    }
    reply.body = parser.get().body();
    return reply;
  }

  RawClient& raw() { return raw_; }

 private:
  RawClient raw_;
  boost::beast::flat_buffer buffer_;
};

// One request over HTTP/2 with prior knowledge; status 0 when the transfer failed.
inline ClientReply h2_request(unsigned short port, const std::string& method, const std::string& path,
                              std::optional<std::string> body = {}, std::vector<std::string> headers = {},
                              std::string* transfer_error = nullptr) {
  ClientReply reply;
  CURL* curl = curl_easy_init();
  // A failed curl_easy_init gives a reply with status 0 and no error text.
  if (curl == nullptr) return reply;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // The client speaks HTTP/2 from the first byte, with no upgrade from HTTP/1.1.
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  // NOSIGNAL keeps libcurl from using signals for its time-out, which matters with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (body) {
    // libcurl does not copy POSTFIELDS, so *body must stay alive until curl_easy_perform returns,
    // which it does here.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  if (list != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  // The unary plus turns the capture-less lambda into a plain function pointer, the form libcurl's
  // C callback options expect. Returning size * count tells libcurl that every byte was taken.
  const auto write = +[](char* data, std::size_t size, std::size_t count, void* out) -> std::size_t {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
  };
  const auto header = +[](char* data, std::size_t size, std::size_t count, void* out) -> std::size_t {
    std::string line(data, size * count);
    auto& r = *static_cast<ClientReply*>(out);
    const auto colon = line.find(':');
    // The status line starts with "HTTP/" and the blank line after the headers has no colon, so
    // neither becomes a header.
    if (colon != std::string::npos && !line.starts_with("HTTP/")) {
      std::string name = line.substr(0, colon);
      std::string value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
      while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
      r.headers.emplace_back(std::move(name), std::move(value));
    }
    return size * count;
  };
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
  const CURLcode code = curl_easy_perform(curl);
  long version = 0;
  curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &version);
  // The status is kept only for a transfer that succeeded over HTTP/2; any other outcome leaves
  // status 0.
  if (code == CURLE_OK && version == CURL_HTTP_VERSION_2_0) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    reply.status = static_cast<unsigned>(status);
  } else if (transfer_error != nullptr) {
    *transfer_error = curl_easy_strerror(code);
  }
  // The header list must outlive the transfer, so it is freed only after curl_easy_perform.
  if (list != nullptr) curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return reply;
}

}  // namespace http_server::testing
