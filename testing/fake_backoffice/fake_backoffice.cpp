#include "fake_backoffice/fake_backoffice.hpp"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <future>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

namespace fake_backoffice {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// State shared between the test thread and the server thread; sessions hold it by shared_ptr, so
// it outlives every coroutine that uses it.
struct FakeBackoffice::Shared {
  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  // The handler is held by shared_ptr so answer can copy it under the lock and run it after
  // releasing the lock; a handler replaced by on() while running keeps going.
  std::map<std::string, std::shared_ptr<const Handler>, std::less<>> routes;  // shared: copied per request
  std::map<std::string, std::deque<Reply>, std::less<>> pushed;
  std::vector<RecordedRequest> requests;
  // Only sessions touch this, and they all run on the single io thread, so it takes no lock.
  std::size_t connections = 0;  // accepted so far (server thread only)
  std::unique_ptr<asio::ssl::context> tls;  // outlives every session (destroyed after the io_context)

  // The request is recorded and waiters are woken before the reply is chosen, so wait_for_requests
  // counts requests that end in a 404 as well.
  Reply answer(const RecordedRequest& request) {
    std::shared_ptr<const Handler> handler;
    {
      std::lock_guard lock(mutex);
      requests.push_back(request);
      arrived.notify_all();
      // A path whose queue has been emptied falls through to its route: pushed replies are
      // one-shot and come first, in the order they were pushed.
      if (auto queue = pushed.find(request.path); queue != pushed.end() && !queue->second.empty()) {
        Reply reply = std::move(queue->second.front());
        queue->second.pop_front();
        return reply;
      }
      if (auto route = routes.find(request.path); route != routes.end()) handler = route->second;
    }
    // The handler runs outside the lock, so it may call on(), push() or requests() without
    // deadlocking on the non-recursive mutex.
    if (handler) return (*handler)(request);
    return Reply::refusal(404, "not found");
  }
};

namespace detail_fake {

// ASCII only; other bytes, including UTF-8, compare exactly.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes a form-encoded string: '+' becomes a space, and '%' followed by two hex digits becomes
// that byte; a '%' without two hex digits after it is kept as it is, so "%zz" stays "%zz".
std::string form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Splits on '&' and then at the first '='; a pair with no '=' gets an empty value, "a&&b" yields
// an empty middle pair, and a trailing '&' adds nothing. Order and duplicates are kept.
std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto equals = pair.find('=');
    pairs.emplace_back(form_decode(pair.substr(0, equals)),
                       equals == std::string_view::npos ? std::string() : form_decode(pair.substr(equals + 1)));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return pairs;
}

// The value of the form field "data" of a multipart/form-data body, or nothing.
std::optional<std::string> form_field_data(std::string_view content_type, std::string_view body) {
  // The boundary is read after "boundary=" up to the next ';', with surrounding quotes removed;
  // any other Content-Type gives nothing.
  const auto at = content_type.find("boundary=");
  if (!content_type.starts_with("multipart/form-data") || at == std::string_view::npos) return std::nullopt;
  std::string_view boundary = content_type.substr(at + 9);
  boundary = boundary.substr(0, boundary.find(';'));
  if (boundary.size() >= 2 && boundary.front() == '"') boundary = boundary.substr(1, boundary.size() - 2);
  const std::string delimiter = "--" + std::string(boundary);
  std::size_t pos = body.find(delimiter);
  // Each part starts after a delimiter. A following "--" is the closing delimiter. The part's
  // headers run to the first blank line, and its content ends just before CRLF plus the next
  // delimiter. The first part whose headers contain name="data" wins.
  while (pos != std::string_view::npos) {
    pos += delimiter.size();
    if (body.substr(pos, 2) == "--") break;
    const auto head_end = body.find("\r\n\r\n", pos);
    if (head_end == std::string_view::npos) break;
    const std::string_view head = body.substr(pos, head_end - pos);
    const auto next = body.find("\r\n" + delimiter, head_end + 4);
    if (next == std::string_view::npos) break;
    if (head.find("name=\"data\"") != std::string_view::npos) {
      return std::string(body.substr(head_end + 4, next - head_end - 4));
    }
    // Skips the CRLF so pos lands on the next delimiter again.
    pos = next + 2;
  }
  return std::nullopt;
}

// The path is the target up to '?', and the query is everything after it. Headers are copied in
// arrival order under the names as sent, and form_data is filled only for a multipart body that
// has a "data" field.
RecordedRequest record(std::size_t connection, const http::request<http::string_body>& request) {
  RecordedRequest out;
  out.connection = connection;
  out.method = std::string(request.method_string());
  out.target = std::string(request.target());
  const auto question = out.target.find('?');
  out.path = out.target.substr(0, question);
  if (question != std::string::npos) out.query = out.target.substr(question + 1);
  out.query_pairs = query_pairs(out.query);
  for (const auto& field : request) out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  out.body = request.body();
  if (auto type = out.header("Content-Type")) out.form_data = form_field_data(*type, out.body);
  return out;
}

// Any of a body file, a piece size or a stall point sends the reply down the streaming path, which
// always closes the connection afterwards.
bool streamed(const Reply& reply) { return reply.body_file || reply.piece_bytes > 0 || reply.stall_after; }

// A streamed answer: the head, then the body piece by piece (from its file or its text), then
// the connection closes; a stalled one holds the connection open after its last piece.
template <class Stream>
asio::awaitable<void> stream_reply(Stream& stream, beast::tcp_stream& socket, const Reply& reply) {
  std::ifstream file;
  // Content-Length always announces the whole body or file, even when a stall sends less, so the
  // client keeps waiting for the rest.
  std::uint64_t size = reply.body.size();
  if (reply.body_file) {
    file.open(*reply.body_file, std::ios::binary);
    size = std::filesystem::file_size(*reply.body_file);
  }
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Answer\r\n";
  if (!reply.content_type.empty()) head += "Content-Type: " + reply.content_type + "\r\n";
  head += "Content-Length: " + std::to_string(size) + "\r\nConnection: close\r\n\r\n";
  co_await asio::async_write(stream, asio::buffer(head), asio::use_awaitable);

  // The default piece is 256 KiB (256 << 10 = 262144 bytes).
  const std::size_t piece = reply.piece_bytes > 0 ? reply.piece_bytes : std::size_t{256} << 10;
  // Example: a body of 1000 bytes with piece_bytes 300 and stall_after 700 gives limit 700, sent
  // as pieces of 300, 300 and 100 bytes, then the hold.
  const std::uint64_t limit = reply.stall_after ? std::min<std::uint64_t>(*reply.stall_after, size) : size;
  std::string buffer;
  for (std::uint64_t sent = 0; sent < limit;) {
    // The pause comes between pieces only, never before the first, so the head and first piece
    // leave at once.
    if (sent > 0 && reply.piece_delay.count() > 0) {
      asio::steady_timer pause(co_await asio::this_coro::executor, reply.piece_delay);
      co_await pause.async_wait(asio::use_awaitable);
    }
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(piece, limit - sent));
    if (reply.body_file) {
      buffer.resize(count);
      file.read(buffer.data(), static_cast<std::streamsize>(count));
      buffer.resize(static_cast<std::size_t>(file.gcount()));
      // A file shorter than its measured size ends the loop instead of spinning on empty reads.
      if (buffer.empty()) break;
    } else {
      buffer.assign(reply.body, static_cast<std::size_t>(sent), count);
    }
    // Each piece write gets a fresh 30-second timeout, so a slow but steady client is not cut off
    // by the total time.
    socket.expires_after(std::chrono::seconds(30));
    co_await asio::async_write(stream, asio::buffer(buffer), asio::use_awaitable);
    sent += buffer.size();
  }
  if (reply.stall_after) {
    // The timeout is cleared so the hold is not ended by the stream's own timer; after five
    // minutes the coroutine returns and the connection closes.
    socket.expires_never();
    asio::steady_timer hold(co_await asio::this_coro::executor, std::chrono::minutes(5));
    co_await hold.async_wait(asio::use_awaitable);
  }
}

// Answers the requests of one connection until the client closes it.
template <class Stream>
asio::awaitable<void> serve(Stream& stream, beast::tcp_stream& socket, std::size_t connection,
                            std::shared_ptr<FakeBackoffice::Shared> shared) {
  // The buffer lives across requests, so bytes a client pipelines after one request are kept for
  // the next parse.
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    // Bodies up to 256 MiB (256u << 20) are accepted; a larger one throws out of async_read and
    // ends the session.
    parser.body_limit(256u << 20);
    // An idle keep-alive connection times out after 30 seconds; the exception is swallowed in
    // session.
    socket.expires_after(std::chrono::seconds(30));
    co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
    const auto request = parser.release();
    Reply reply = shared->answer(record(connection, request));

    // The delay is applied after the request is recorded, so a test can observe the request before
    // its reply arrives.
    if (reply.delay.count() > 0) {
      asio::steady_timer timer(co_await asio::this_coro::executor, reply.delay);
      co_await timer.async_wait(asio::use_awaitable);
    }
    socket.expires_after(std::chrono::seconds(30));
    if (streamed(reply)) {
      co_await stream_reply(stream, socket, reply);
      co_return;  // closed after the body
    }
    if (reply.cut_short) {
      std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Cut\r\n";
      if (!reply.content_type.empty()) head += "Content-Type: " + reply.content_type + "\r\n";
      // Content-Length claims 100 bytes more than the body that follows, then the connection
      // closes, so the client sees a truncated response.
      head += "Content-Length: " + std::to_string(reply.body.size() + 100) + "\r\nConnection: close\r\n\r\n";
      head += reply.body;
      co_await asio::async_write(stream, asio::buffer(head), asio::use_awaitable);
      co_return;  // closed without the rest
    }
    // The response answers in the request's HTTP version and mirrors its keep-alive wish;
    // prepare_payload sets Content-Length from the body.
    http::response<http::string_body> response{static_cast<http::status>(reply.status), request.version()};
    if (!reply.content_type.empty()) response.set(http::field::content_type, reply.content_type);
    response.body() = std::move(reply.body);
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    co_await http::async_write(stream, response, asio::use_awaitable);
    if (!request.keep_alive()) co_return;
  }
}

asio::awaitable<void> session(tcp::socket socket, std::shared_ptr<FakeBackoffice::Shared> shared) {
  // Connections are numbered from 0 in accept order; RecordedRequest::connection lets a test tell
  // reused connections from new ones.
  const std::size_t connection = shared->connections++;
  // Small TLS records (the handshake's last flight, session tickets) go out at once.
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  try {
    if (shared->tls) {
      // The 30-second timeout below covers the handshake as well.
      beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *shared->tls);
      beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(30));
      co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
      co_await serve(stream, beast::get_lowest_layer(stream), connection, shared);
      beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(5));
      // as_tuple turns shutdown errors into a returned value instead of an exception, since
      // clients often close without a TLS close_notify.
      co_await stream.async_shutdown(asio::as_tuple(asio::use_awaitable));
    } else {
      beast::tcp_stream stream(std::move(socket));
      co_await serve(stream, stream, connection, shared);
      beast::error_code ignored;
      // The plain path half-closes the send side so the client reads end-of-stream after the last
      // reply.
      stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }
  } catch (const std::exception&) {
    // A failed handshake (a client that does not trust the certificate), a closed or timed-out
    // connection: the session ends, the server goes on.
  }
}

// Runs until the acceptor is closed or cancelled (operation_aborted); any other accept error is
// skipped and accepting continues.
asio::awaitable<void> accept_loop(std::shared_ptr<tcp::acceptor> acceptor,
                                  std::shared_ptr<FakeBackoffice::Shared> shared) {
  for (;;) {
    auto [error, socket] = co_await acceptor->async_accept(asio::as_tuple(asio::use_awaitable));
    if (error) {
      if (error == asio::error::operation_aborted) co_return;
      continue;
    }
    // Sessions are detached: nothing waits for them, and they end with their connection or when
    // the io_context is destroyed.
    asio::co_spawn(acceptor->get_executor(), session(std::move(socket), shared), asio::detached);
  }
}

}  // namespace detail_fake

// --- Replies and requests ----------------------------------------------------------------------

Reply Reply::data(const Json& data, std::uint16_t status) {
  // Wraps data in the envelope {"success": true, "data": ...}; the content type is left empty, so
  // no Content-Type header is sent.
  Reply reply;
  reply.status = status;
  reply.body = Json{{"success", true}, {"data", data}}.dump();
  return reply;
}

// Uses the failure envelope {"success": false, "error": message}, with the given status.
Reply Reply::refusal(std::uint16_t status, std::string_view message) {
  Reply reply;
  reply.status = status;
  reply.body = Json{{"success", false}, {"error", std::string(message)}}.dump();
  return reply;
}

Reply Reply::raw(std::uint16_t status, std::string body, std::string content_type) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.content_type = std::move(content_type);
  return reply;
}

Reply Reply::archive(std::string bytes) { return raw(200, std::move(bytes), "application/zip"); }

// Header names match case-insensitively; the first matching header wins.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (detail_fake::equals_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

// Query keys match exactly, on their decoded form; the first match wins.
std::optional<std::string> RecordedRequest::query_value(std::string_view name) const {
  for (const auto& [key, value] : query_pairs) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// Example: name "connect", lk "x", api "v1" gives "/x/api/v1/sync/connect", the path a request's
// record.path is matched against.
std::string sync_path(std::string_view name, std::string_view lk, std::string_view api) {
  return "/" + std::string(lk) + "/api/" + std::string(api) + "/sync/" + std::string(name);
}

// start is a 1-based page number and onpage a page size. Missing or non-numeric values, or start
// 0, give a 400 refusal.
Reply listing_reply(const std::vector<Json>& items, const RecordedRequest& request) {
  auto number = [&request](std::string_view name) -> std::optional<std::uint64_t> {
    auto text = request.query_value(name);
    std::uint64_t value = 0;
    if (!text || text->empty()) return std::nullopt;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc{} || end != text->data() + text->size()) return std::nullopt;
    return value;
  };
  const auto start = number("start");
  const auto onpage = number("onpage");
  if (!start || !onpage || *start == 0) return Reply::refusal(400, "bad paging");
  Json page_items = Json::array();
  // Example: 25 items with start=3 and onpage=10 give first=20, so items 20 to 24, with total 25;
  // onpage=0 gives an empty page.
  const std::uint64_t first = (*start - 1) * *onpage;
  for (std::uint64_t i = first; i < items.size() && i < first + *onpage; ++i) page_items.push_back(items[i]);
  return Reply::data(Json{{"page", *start}, {"onpage", *onpage}, {"total", items.size()}, {"items", page_items}});
}

// A minimal dictionary set with one entry in each list; every entry has id 1.
Json sample_dictionaries() {
  auto entry = [](std::string key, std::uint32_t value, std::string name) {
    return Json{{"id", 1}, {"key", std::move(key)}, {"value", value}, {"name", std::move(name)}};
  };
  return Json{
      {"units", Json::array({Json{{"id", 1}, {"key", "pcs"}, {"value", "шт"}, {"name", "Штука"}, {"fractional", false}}})},
      {"kinds", Json::array({entry("goods", 1, "Товар")})},
      {"sno", Json::array({entry("osn", 0, "ОСН")})},
      {"nds", Json::array({entry("vat20", 1, "НДС 20%")})},
      {"agent_types", Json::array({entry("agent", 64, "Агент")})},
  };
}

// --- The server --------------------------------------------------------------------------------

FakeBackoffice::FakeBackoffice(const TestPki* pki)
    : tls_(pki != nullptr), shared_(std::make_shared<Shared>()), io_(std::make_unique<asio::io_context>()) {
  // The TLS context takes the certificate chain and key as PEM from memory; it is placed in
  // shared_ so sessions can build their streams on it.
  if (pki != nullptr) {
    auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    context->use_certificate_chain(asio::buffer(pki->server_certificate_pem()));
    context->use_private_key(asio::buffer(pki->server_key_pem()), asio::ssl::context::pem);
    shared_->tls = std::move(context);
  }
  // Port 0 lets the system pick a free port. It is read back before the loop starts, so origin()
  // is correct as soon as the constructor returns.
  auto acceptor = std::make_shared<tcp::acceptor>(*io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  port_ = acceptor->local_endpoint().port();
  asio::co_spawn(*io_, detail_fake::accept_loop(std::move(acceptor), shared_), asio::detached);
  // The pending accept keeps run() from returning until stop() is called in the destructor.
  thread_ = std::thread([io = io_.get()] { io->run(); });
}

FakeBackoffice::~FakeBackoffice() {
  // stop() abandons pending operations, including stalled and delayed replies, without waiting for
  // them to finish.
  io_->stop();
  thread_.join();
  io_.reset();  // sessions and their streams go before the TLS context
}

std::string FakeBackoffice::origin() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string FakeBackoffice::lk(std::string_view segment) const { return origin() + std::string(segment) + "/"; }

std::string FakeBackoffice::api_address(std::string_view segment) const { return lk(segment) + "api/v1"; }

void FakeBackoffice::on(std::string path, Handler handler) {
  std::lock_guard lock(shared_->mutex);
  // Registering the same path again replaces its handler for the requests answered from then on.
  shared_->routes[std::move(path)] = std::make_shared<const Handler>(std::move(handler));
}

void FakeBackoffice::push(std::string path, Reply reply) {
  std::lock_guard lock(shared_->mutex);
  // Each pushed reply answers exactly one later request to that path, ahead of the path's route.
  shared_->pushed[std::move(path)].push_back(std::move(reply));
}

void FakeBackoffice::set_connect_token(std::string token, std::string_view segment) {
  on(sync_path("connect", segment), [token = std::move(token)](const RecordedRequest&) {
    return Reply::data(Json{{"sync_token", token}});
  });
}

void FakeBackoffice::set_dictionaries(Json dictionaries, std::string_view segment) {
  on(sync_path("dictionaries", segment),
     [dictionaries = std::move(dictionaries)](const RecordedRequest&) { return Reply::data(dictionaries); });
}

void FakeBackoffice::set_listing(std::string_view name, std::vector<Json> items, std::string_view segment) {
  on(sync_path(name, segment), [items = std::move(items)](const RecordedRequest& request) {
    return listing_reply(items, request);
  });
}

void FakeBackoffice::set_coworkers(Json coworkers, std::string_view segment) {
  on(sync_path("access", segment),
     [coworkers = std::move(coworkers)](const RecordedRequest&) { return Reply::data(coworkers); });
}

// Returns a copy, so the caller can read it while the server keeps recording.
std::vector<RecordedRequest> FakeBackoffice::requests() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->requests;
}

std::size_t FakeBackoffice::request_count() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->requests.size();
}

void FakeBackoffice::clear_requests() {
  std::lock_guard lock(shared_->mutex);
  // Only the record is cleared; routes and any pushed replies still queued stay in place.
  shared_->requests.clear();
}

bool FakeBackoffice::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(shared_->mutex);
  // Counts every recorded request, including those recorded before the call. It returns true as
  // soon as there are at least count, and false when the time limit passes first.
  return shared_->arrived.wait_for(lock, limit, [&] { return shared_->requests.size() >= count; });
}

}  // namespace fake_backoffice
