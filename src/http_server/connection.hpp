#pragma once
// One accepted connection, served until it ends: HTTP/2 when it opens with the HTTP/2
// connection preface, HTTP/1.1 otherwise. Private to the module (the listener, its tests and
// fuzz targets use it); a template over the socket type so that any stream socket can carry it.
//
// Draining (the listener's shutdown) is bounded: an idle connection closes at once; reading a
// request and writing a reply get `drain_limit` each; a running handler is awaited, then its
// reply is written (with the limit) and the connection closes.
//
// Every close is a lingering one: the connection stops sending (the peer reads the end of what
// was written), takes what the peer still sends for a short while, and only then closes. A socket
// closed with unread input is reset, and a reset makes the peer drop a reply it has not read yet.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http_server/h2_session.hpp"
#include "http_server/message.hpp"
#include "http_server/service.hpp"
#include "util/async.hpp"

namespace http_server::detail {

using Clock = std::chrono::steady_clock;

inline constexpr std::string_view kH2Preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
// How long a closing connection takes the peer's input before it closes all the same.
inline constexpr Clock::duration kLingerLimit = std::chrono::seconds(1);

// What the listener knows of a connection: it can be told to drain.
class Drainable {
 public:
  virtual ~Drainable() = default;
  // Starts draining on the connection's own executor; callable from any thread.
  virtual void drain() = 0;
};

// The open connections of one listener. Thread-safe.
class Registry {
 public:
  std::uint64_t add(std::weak_ptr<Drainable> connection);
  void remove(std::uint64_t id);
  // From now on the last removal cancels closed(). Returns the connections open now.
  std::vector<std::shared_ptr<Drainable>> begin_drain();
  // Cancelled once draining has begun and no connection is left.
  const util::CancellationToken& closed() const { return all_closed_; }
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::uint64_t, std::weak_ptr<Drainable>> open_;
  std::uint64_t next_ = 0;
  bool draining_ = false;
  util::CancellationToken all_closed_;
};

// The body of an HTTP/2 request, received whole before routing.
class BufferedBody final : public BodyReader {
 public:
  explicit BufferedBody(std::string body) : body_(std::move(body)) {}
  boost::asio::awaitable<std::expected<std::string, std::string>> read(std::uint64_t length) override;

 private:
  std::string body_;
};

// The reply to a request head that does not parse (status 400, or 431 for an oversized head).
unsigned head_error_status(const boost::system::error_code& error);

template <class Socket>
class Connection final : public Drainable, public std::enable_shared_from_this<Connection<Socket>> {
 public:
  Connection(Socket socket, std::shared_ptr<const Service> service, boost::asio::ip::address peer,
             Clock::duration drain_limit, std::shared_ptr<Registry> registry)
      : socket_(std::move(socket)),
        service_(std::move(service)),
        peer_(peer),
        limit_(drain_limit),
        registry_(std::move(registry)),
        deadline_(socket_.get_executor()),
        wake_(socket_.get_executor()) {}

  // Registers the connection and serves it on the socket's executor (a strand of its own).
  static void start(std::shared_ptr<Connection> self) {
    const auto id = self->registry_->add(self);
    auto executor = self->socket_.get_executor();
    boost::asio::co_spawn(executor, run(std::move(self), id), boost::asio::detached);
  }

  void drain() override {
    boost::asio::post(socket_.get_executor(), [self = this->shared_from_this()] { self->begin_drain(); });
  }

 private:
  enum class Phase : std::uint8_t { Idle, Reading, Handling, Writing };
  enum class Protocol : std::uint8_t { Detecting, Http1, Http2 };
  using Parser = boost::beast::http::request_parser<boost::beast::http::string_body>;

  class Http1Body;

  static boost::asio::awaitable<void> run(std::shared_ptr<Connection> self, std::uint64_t id) {
    try {
      co_await self->serve();
    } catch (...) {
      // A connection that fails ends only itself.
    }
    self->deadline_.cancel();
    try {
      // HTTP/2 lingers in its own way (its reader task owns the socket's reads).
      if (!self->lingered_ && self->protocol_ != Protocol::Http2) co_await self->linger();
    } catch (...) {
      // The runtime is going down: the socket closes below.
    }
    self->close_socket();
    self->registry_->remove(id);
  }

  boost::asio::awaitable<void> serve() {
    using boost::asio::as_tuple;
    using boost::asio::use_awaitable;
    std::string head;
    char chunk[4096];
    while (head.size() < kH2Preface.size() && kH2Preface.starts_with(head)) {
      auto [ec, n] = co_await socket_.async_read_some(boost::asio::buffer(chunk), as_tuple(use_awaitable));
      if (ec) co_return;
      head.append(chunk, n);
      enter(Phase::Reading);
    }
    if (head.starts_with(kH2Preface)) {
      co_await serve_h2(std::move(head));
    } else {
      co_await serve_http1(std::move(head));
    }
  }

  // ---- HTTP/1.1

  boost::asio::awaitable<void> serve_http1(std::string initial) {
    namespace http = boost::beast::http;
    using boost::asio::as_tuple;
    using boost::asio::use_awaitable;
    protocol_ = Protocol::Http1;
    boost::beast::flat_buffer buffer;
    buffer.commit(boost::asio::buffer_copy(buffer.prepare(initial.size()), boost::asio::buffer(initial)));
    bool answered = false;  // whether a reply went out, so the client may still be sending
    for (;;) {
      if (buffer.size() == 0) {
        enter(Phase::Idle);
        if (draining_) co_return;
        auto [ec, n] = co_await socket_.async_read_some(buffer.prepare(4096), as_tuple(use_awaitable));
        if (ec) co_return;
        buffer.commit(n);
      }
      enter(Phase::Reading);
      Parser parser;
      // The routes judge the declared length themselves (411, 413) before any body byte is read.
      parser.body_limit(boost::none);
      auto [read_error, ignored] = co_await http::async_read_header(socket_, buffer, parser, as_tuple(use_awaitable));
      if (read_error) {
        if (read_error.category() == http::make_error_code(http::error::bad_target).category() &&
            read_error != http::error::partial_message && read_error != http::error::end_of_stream) {
          enter(Phase::Writing);
          Reply refusal;
          refusal.status = head_error_status(read_error);
          if (co_await write_http1(std::move(refusal), 11, false, false)) co_await linger();
        }
        co_return;
      }
      enter(Phase::Handling);
      auto& message = parser.get();
      Request request;
      request.method = std::string(message.method_string());
      request.target = std::string(message.target());
      for (const auto& field : message)
        request.headers.push_back({std::string(field.name_string()), std::string(field.value())});
      request.peer = peer_;
      const auto expect = message[http::field::expect];
      Http1Body body(*this, buffer, parser,
                     message.version() >= 11 && same_name(std::string_view(expect.data(), expect.size()), "100-continue"));
      if (!parser.is_done()) request.body = &body;
      Reply reply = co_await (*service_)(request);
      // A body left unread (or read only in part) ends the connection after this reply.
      const bool keep = message.keep_alive() && parser.is_done() && !draining_;
      enter(Phase::Writing);
      const bool written = co_await write_http1(std::move(reply), message.version(),
                                                message.method() == http::verb::head, keep);
      answered = answered || written;
      if (!written) co_return;
      if (!keep) break;
    }
    if (answered) co_await linger();
  }

  // Writes a reply; false when the connection failed.
  boost::asio::awaitable<bool> write_http1(Reply reply, unsigned version, bool head_only, bool keep) {
    namespace http = boost::beast::http;
    using boost::asio::as_tuple;
    using boost::asio::use_awaitable;
    http::response<http::string_body> response;
    response.version(version);
    response.result(reply.status);
    for (const auto& h : reply.headers) response.insert(h.name, h.value);
    response.body() = std::move(reply.body);
    response.keep_alive(keep);
    response.prepare_payload();
    boost::system::error_code ec;
    if (head_only) {
      http::response<http::empty_body> header_only(response.base());
      std::tie(ec, std::ignore) = co_await http::async_write(socket_, header_only, as_tuple(use_awaitable));
    } else {
      std::tie(ec, std::ignore) = co_await http::async_write(socket_, response, as_tuple(use_awaitable));
    }
    co_return !ec;
  }

  // Ends a connection that answered: stops sending, then takes what the client still sends
  // (an unread body) for a short while, so that closing does not reset the connection before
  // the client has read the reply.
  boost::asio::awaitable<void> linger() {
    using boost::asio::as_tuple;
    using boost::asio::use_awaitable;
    lingered_ = true;
    boost::system::error_code ec;
    socket_.shutdown(boost::asio::socket_base::shutdown_send, ec);
    if (ec) co_return;
    boost::asio::steady_timer limit(socket_.get_executor());
    limit.expires_after(kLingerLimit);
    limit.async_wait([weak = this->weak_from_this()](boost::system::error_code error) {
      if (error) return;
      if (auto self = weak.lock()) self->close_socket();
    });
    char scratch[4096];
    std::uint64_t taken = 0;
    while (taken <= 2 * kBodyLimit) {
      auto [read_error, n] = co_await socket_.async_read_some(boost::asio::buffer(scratch), as_tuple(use_awaitable));
      if (read_error) break;
      taken += n;
    }
    limit.cancel();
  }

  // ---- HTTP/2

  boost::asio::awaitable<void> serve_h2(std::string initial) {
    using boost::asio::as_tuple;
    using boost::asio::use_awaitable;
    protocol_ = Protocol::Http2;
    h2_ = std::make_unique<H2Session>([this](H2Request request) { start_stream(std::move(request)); });
    if (draining_) h2_->shut_down();
    if (h2_->receive(initial)) {
      boost::asio::co_spawn(socket_.get_executor(), read_h2(this->shared_from_this()), boost::asio::detached);
    } else {
      h2_failed_ = true;
      read_done_ = true;
    }
    std::string out;
    for (;;) {
      out.clear();
      if (!h2_->take_output(out)) break;
      if (!out.empty()) {
        auto [ec, n] = co_await boost::asio::async_write(socket_, boost::asio::buffer(out), as_tuple(use_awaitable));
        if (ec) break;
        continue;
      }
      if (h2_failed_) break;
      if (handlers_ == 0 && (read_done_ || (!h2_->want_read() && !h2_->want_write()))) break;
      wake_.expires_at(Clock::time_point::max());
      co_await wake_.async_wait(as_tuple(use_awaitable));
    }
    co_await linger_h2();
  }

  // The lingering close of HTTP/2: the reader task keeps taking the peer's input (one read at a
  // time on a socket), so this side stops sending and waits for it to see the end, bounded.
  boost::asio::awaitable<void> linger_h2() {
    using boost::asio::as_tuple;
    using boost::asio::use_awaitable;
    lingered_ = true;
    boost::system::error_code ec;
    socket_.shutdown(boost::asio::socket_base::shutdown_send, ec);
    const auto until = Clock::now() + kLingerLimit;
    while (!ec && !read_done_ && Clock::now() < until) {
      wake_.expires_at(until);
      co_await wake_.async_wait(as_tuple(use_awaitable));
    }
    close_socket();
  }

  static boost::asio::awaitable<void> read_h2(std::shared_ptr<Connection> self) {
    using boost::asio::as_tuple;
    using boost::asio::use_awaitable;
    char chunk[16384];
    for (;;) {
      auto [ec, n] = co_await self->socket_.async_read_some(boost::asio::buffer(chunk), as_tuple(use_awaitable));
      if (ec) break;
      if (!self->h2_->receive(std::string_view(chunk, n))) {
        self->h2_failed_ = true;
        break;
      }
      self->wake();
    }
    self->read_done_ = true;
    self->wake();
  }

  // Called by the session while it takes received bytes: the handler starts after that.
  void start_stream(H2Request request) {
    ++handlers_;
    boost::asio::post(socket_.get_executor(), [self = this->shared_from_this(), request = std::move(request)]() mutable {
      auto executor = self->socket_.get_executor();
      boost::asio::co_spawn(executor, handle_stream(std::move(self), std::move(request)), boost::asio::detached);
    });
  }

  static boost::asio::awaitable<void> handle_stream(std::shared_ptr<Connection> self, H2Request in) {
    Request request;
    request.method = std::move(in.method);
    request.target = std::move(in.path);
    request.authority = std::move(in.authority);
    request.headers = std::move(in.headers);
    request.peer = self->peer_;
    BufferedBody body(std::move(in.body));
    request.body = &body;
    const bool head_only = request.method == "HEAD";
    Reply reply;
    try {
      reply = co_await (*self->service_)(request);
    } catch (...) {
      reply = Reply{500, {}, {}};
    }
    self->h2_->reply(in.stream_id, std::move(reply), head_only);
    --self->handlers_;
    if (self->handlers_ == 0 && self->draining_) self->arm_deadline();
    self->wake();
  }

  void wake() { wake_.cancel(); }

  // ---- draining

  void begin_drain() {
    if (draining_) return;
    draining_ = true;
    if (protocol_ == Protocol::Http2) {
      h2_->shut_down();
      wake();
      arm_deadline();
      return;
    }
    if (phase_ == Phase::Idle) {
      stop_io();
      return;
    }
    if (phase_ != Phase::Handling) arm_deadline();
  }

  void enter(Phase phase) {
    phase_ = phase;
    if (draining_ && (phase == Phase::Reading || phase == Phase::Writing)) arm_deadline();
  }

  bool busy() const { return protocol_ == Protocol::Http2 ? handlers_ > 0 : phase_ == Phase::Handling; }

  void arm_deadline() {
    if (deadline_armed_) return;
    deadline_armed_ = true;
    deadline_.expires_after(limit_);
    deadline_.async_wait([weak = this->weak_from_this()](boost::system::error_code ec) {
      if (ec) return;
      if (auto self = weak.lock()) self->on_deadline();
    });
  }

  void on_deadline() {
    deadline_armed_ = false;
    if (busy()) return;  // armed again when the handler is done
    stop_io();
  }

  // Ends the read or write the connection waits in; the connection then closes lingering.
  void stop_io() {
    if (lingered_) return;  // bounded by the linger's own limit
    if (protocol_ == Protocol::Http2) {
      close_socket();
      return;
    }
    boost::system::error_code ec;
    socket_.cancel(ec);
  }

  void close_socket() {
    boost::system::error_code ec;
    socket_.shutdown(boost::asio::socket_base::shutdown_both, ec);
    socket_.close(ec);
  }

  Socket socket_;
  std::shared_ptr<const Service> service_;
  boost::asio::ip::address peer_;
  Clock::duration limit_;
  std::shared_ptr<Registry> registry_;
  boost::asio::steady_timer deadline_;
  boost::asio::steady_timer wake_;
  Phase phase_ = Phase::Idle;
  Protocol protocol_ = Protocol::Detecting;
  bool draining_ = false;
  bool deadline_armed_ = false;
  std::unique_ptr<H2Session> h2_;
  std::size_t handlers_ = 0;
  bool read_done_ = false;
  bool h2_failed_ = false;
  bool lingered_ = false;
};

// Reads an HTTP/1.1 request's body when a route asks for it, first answering an
// "Expect: 100-continue".
template <class Socket>
class Connection<Socket>::Http1Body final : public BodyReader {
 public:
  Http1Body(Connection& connection, boost::beast::flat_buffer& buffer, Parser& parser, bool expects_continue)
      : connection_(connection), buffer_(buffer), parser_(parser), expects_continue_(expects_continue) {}

  boost::asio::awaitable<std::expected<std::string, std::string>> read(std::uint64_t) override {
    using boost::asio::as_tuple;
    using boost::asio::use_awaitable;
    if (expects_continue_) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      connection_.enter(Phase::Writing);
      auto [ec, n] = co_await boost::asio::async_write(connection_.socket_, boost::asio::buffer(kContinue),
                                                        as_tuple(use_awaitable));
      if (ec) {
        connection_.enter(Phase::Handling);
        co_return std::unexpected(ec.message());
      }
    }
    connection_.enter(Phase::Reading);
    auto [ec, n] = co_await boost::beast::http::async_read(connection_.socket_, buffer_, parser_, as_tuple(use_awaitable));
    connection_.enter(Phase::Handling);
    if (ec) co_return std::unexpected(ec.message());
    co_return std::move(parser_.get().body());
  }

 private:
  Connection& connection_;
  boost::beast::flat_buffer& buffer_;
  Parser& parser_;
  bool expects_continue_;
};

}  // namespace http_server::detail
