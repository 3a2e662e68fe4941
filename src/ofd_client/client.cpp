/*
 * A coroutine TCP client over Boost.Asio for exchanges of framed containers. connect() resolves
 * the host, tries each endpoint in turn and stores the socket in `stream`. A literal address is
 * used directly; a name goes through a Lookup that can be abandoned on cancellation. send()
 * encodes one message with OfdCodec and writes it, and receive() reads and decodes until one
 * container is complete. Each phase runs inside within(), which races it against a timer; `stream`
 * is the state they all share, filled by connect() and emptied by disconnet().
 */
#include "ofd_client/client.hpp"

#include <fmt/format.h>

#include <atomic>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "util/async.hpp"
#include "util/hex.hpp"
#include "util/log.hpp"

namespace ofd_client {

namespace detail_client {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

constexpr std::string_view kLogTarget = "ofd_client";
// The reserve for the outgoing buffer and the first read buffer, and the step by which a full read
// buffer grows.
constexpr std::size_t kFrameBufferSize = 8 * 1024;

// The platform's form of a socket or resolver failure.
Error io_error(const boost::system::error_code& ec) {
  // The system and generic categories carry errno values that the platform mapping reads. Any
  // other category, such as a resolver's, keeps only its message under IoErrorKind::other.
  if (ec.category() == boost::system::system_category() || ec.category() == boost::system::generic_category()) {
    return Error::Io{platform::io_error_from_errno(ec.value())};
  }
  return Error::io(platform::IoErrorKind::other, ec.message());
}

// The resolver cannot interrupt a lookup in progress, and a cancelled lookup would still hold the
// caller until the system answers. This one completes as aborted at once when its caller's slot
// is cancelled; the lookup goes on alone and its late answer is dropped.
struct Lookup {
  explicit Lookup(const asio::any_io_executor& executor) : resolver(executor) {}

  void finish(boost::system::error_code ec, tcp::resolver::results_type results) {
    // Of the resolver's answer and the cancellation, only the first completes the handler. The
    // second finds `done` already true and returns.
    if (done.exchange(true)) return;
    complete(ec, std::move(results));
  }

  tcp::resolver resolver;
  std::atomic<bool> done = false;
  std::move_only_function<void(boost::system::error_code, tcp::resolver::results_type)> complete;
};

template <class CompletionToken>
auto async_lookup(const asio::any_io_executor& executor, const std::string& host, std::uint16_t port,
                  CompletionToken&& token) {
  return asio::async_initiate<CompletionToken, void(boost::system::error_code, tcp::resolver::results_type)>(
      [&executor, &host, port](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto lookup = std::make_shared<Lookup>(executor);
        lookup->complete =
            util::detail::complete_on_own_executor<boost::system::error_code, tcp::resolver::results_type>(
                std::move(handler));
        if (slot.is_connected()) {
          // The slot holds only a weak pointer and does not keep the Lookup alive. Once the
          // resolver has answered and released it, cancelling does nothing.
          slot.assign([weak = std::weak_ptr<Lookup>(lookup)](asio::cancellation_type) {
            if (auto alive = weak.lock()) alive->finish(asio::error::operation_aborted, {});
          });
        }
        // numeric_service marks the service string as a port number, so no service-name lookup is
        // made. The completion lambda's shared pointer keeps the resolver alive until the system
        // answers, even after the caller has moved on.
        lookup->resolver.async_resolve(host, std::to_string(port), tcp::resolver::numeric_service,
                                       [lookup](boost::system::error_code ec, tcp::resolver::results_type results) {
                                         lookup->finish(ec, std::move(results));
                                       });
      },
      token);
}

// The addresses to try: a literal address as it is, a name through the resolver.
asio::awaitable<Result<std::vector<tcp::endpoint>>> resolve(std::string host, std::uint16_t port) {
  boost::system::error_code parse_error;
  const auto literal = asio::ip::make_address(host, parse_error);
  // A host that parses as an IPv4 or IPv6 address skips the resolver and yields exactly one
  // endpoint.
  if (!parse_error) co_return std::vector<tcp::endpoint>{tcp::endpoint(literal, port)};
  auto executor = co_await asio::this_coro::executor;
  auto [ec, results] = co_await async_lookup(executor, host, port, asio::as_tuple(asio::use_awaitable));
  if (ec) co_return std::unexpected(io_error(ec));
  std::vector<tcp::endpoint> endpoints;
  for (const auto& entry : results) endpoints.push_back(entry.endpoint());
  co_return endpoints;
}

// Resolution and the connection attempts, in the resolver's order; the last attempt's error
// when none succeeds.
asio::awaitable<Result<tcp::socket>> open_connection(std::string host, std::uint16_t port) {
  auto endpoints = co_await resolve(std::move(host), port);
  if (!endpoints) co_return std::unexpected(endpoints.error());
  // With no addresses the loop would not run and `last` would hold no error, so this case gets its
  // own invalid_input error.
  if (endpoints->empty()) {
    co_return std::unexpected(Error::io(platform::IoErrorKind::invalid_input, "could not resolve to any address"));
  }
  auto executor = co_await asio::this_coro::executor;
  boost::system::error_code last;
  for (const auto& endpoint : *endpoints) {
    tcp::socket socket(executor);
    auto [ec] = co_await socket.async_connect(endpoint, asio::as_tuple(asio::use_awaitable));
    if (!ec) co_return std::move(socket);
    // operation_aborted means the caller cancelled, for example when within()'s timer won. The
    // remaining endpoints are then not tried.
    if (ec == asio::error::operation_aborted) co_return std::unexpected(io_error(ec));
    last = ec;
  }
  co_return std::unexpected(io_error(last));
}

asio::awaitable<Result<void>> write_all(tcp::socket& socket, const codec::Buffer& bytes) {
  auto [ec, written] = co_await asio::async_write(socket, asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
  if (ec) co_return std::unexpected(io_error(ec));
  // async_write completes only once every byte is written or an error occurs. This check covers a
  // completion that wrote nothing from a non-empty buffer.
  if (written == 0 && !bytes.empty()) {
    co_return std::unexpected(Error::io(platform::IoErrorKind::write_zero, "failed to write frame to transport"));
  }
  co_return Result<void>{};
}

// Reads and decodes until one container is complete. Decoding follows every read and, at the end
// of the stream, the codec's end-of-stream rule.
asio::awaitable<Result<OfdMessage>> read_container(tcp::socket& socket, ContainerKind kind) {
  const OfdCodec codec(kind);
  codec::Buffer in;
  in.reserve(kFrameBufferSize);
  for (;;) {
    const std::size_t held = in.size();
    // Room is the spare capacity, or 8192 when there is none. With capacity 8192 and 100 bytes
    // held, the read gets 8092 bytes of room; once held equals capacity, resize() enlarges the
    // storage by 8192.
    const std::size_t room = in.capacity() > held ? in.capacity() - held : kFrameBufferSize;
    in.resize(held + room);
    auto [ec, got] = co_await socket.async_read_some(asio::buffer(in.data() + held, room),
                                                     asio::as_tuple(asio::use_awaitable));
    // Shrinks `in` back to the bytes actually read, so the codec never sees the unused room.
    in.resize(held + got);
    // Bytes that came with the end of the stream are already in `in`. decode_eof then yields an
    // error, a last complete container, or nothing, which becomes ConnectionClosed.
    if (ec == asio::error::eof) {
      auto last = codec.decode_eof(in);
      if (!last) co_return std::unexpected(std::move(last.error()));
      if (*last) co_return std::move(**last);
      co_return std::unexpected(Error::ConnectionClosed{});
    }
    if (ec) co_return std::unexpected(io_error(ec));
    // The whole buffer is decoded after every read. An empty optional means the container is not
    // complete, and the loop reads again.
    auto decoded = codec.decode(in);
    if (!decoded) co_return std::unexpected(std::move(decoded.error()));
    if (*decoded) co_return std::move(**decoded);
  }
}

// `operation` within `limit`: its result, or Timeout when the limit passes first (the operation
// is then cancelled).
template <class T>
asio::awaitable<Result<T>> within(std::chrono::milliseconds limit, asio::awaitable<Result<T>> operation) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, limit);
  // `||` runs both awaitables at once and cancels the one still running when the other completes.
  // as_tuple keeps the timer's own cancellation from being thrown.
  auto outcome = co_await (std::move(operation) || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (outcome.index() == 1) co_return std::unexpected(Error::Timeout{});
  co_return std::move(std::get<0>(outcome));
}

}  // namespace detail_client

using namespace detail_client;

OfdClient::OfdClient(std::string host, std::uint16_t port, ClientOptions options)
    : connect_timeout(options.connect_timeout),
      write_timeout(options.write_timeout),
      read_timeout(options.read_timeout),
      host(std::move(host)),
      port(port) {}

OfdClient::~OfdClient() {
  // Skips the disconnect, and its log line, for a client whose state was moved out.
  if (!moved_from_) disconnet();
}

OfdClient::OfdClient(OfdClient&& other) noexcept
    : connect_timeout(other.connect_timeout),
      write_timeout(other.write_timeout),
      read_timeout(other.read_timeout),
      host(std::move(other.host)),
      port(other.port),
      stream(std::move(other.stream)),
      moved_from_(other.moved_from_) {
  // Moving an optional leaves the source engaged, holding a moved-from socket. reset() empties it
  // so that the source counts as unconnected.
  other.stream.reset();
  other.moved_from_ = true;
}

asio::awaitable<Result<void>> OfdClient::connect() {
  util::log::get(kLogTarget).debug("OfdClient::connect()");
  auto opened = co_await within(connect_timeout, open_connection(host, port));
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  if (stream) {
    boost::system::error_code ignored;
    // The old connection is closed only once the new one is open. Its close error is ignored
    // because the socket is replaced on the next line.
    stream->close(ignored);
  }
  stream.emplace(std::move(*opened));
  util::log::get(kLogTarget).debug("OfdClient connected");
  co_return Result<void>{};
}

asio::awaitable<Result<void>> OfdClient::send(ContainerKind kind, OfdMessage message) {
  if (!stream) co_return std::unexpected(Error::NotConnected{});
  codec::Buffer out;
  out.reserve(kFrameBufferSize);
  // Encoding fills `out` before any byte is written, so an encoding failure leaves the connection
  // untouched.
  auto encoded = OfdCodec(kind).encode(std::move(message), out);
  if (!encoded) co_return std::unexpected(std::move(encoded.error()));
  co_return co_await within(write_timeout, write_all(*stream, out));
}

asio::awaitable<Result<OfdMessage>> OfdClient::receive(ContainerKind kind) {
  if (!stream) co_return std::unexpected(Error::NotConnected{});
  co_return co_await within(read_timeout, read_container(*stream, kind));
}

asio::awaitable<Result<OfdMessage>> OfdClient::exchange_of(ContainerKind kind, OfdMessage message) {
  auto sent = co_await send(kind, std::move(message));
  // A failed send returns without reading anything.
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  co_return co_await receive(kind);
}

asio::awaitable<Result<OfdMessage>> OfdClient::exchange(OfdMessage message) {
  // This is not a coroutine itself: it returns exchange_of's awaitable, which refers to this
  // client, so the client must outlive the co_await.
  return exchange_of(ContainerKind::Operator, std::move(message));
}

asio::awaitable<Result<OfdMessage>> OfdClient::exchange_marking(OfdMessage message) {
  return exchange_of(ContainerKind::MarkingSystem, std::move(message));
}

asio::awaitable<Result<OfdMessage>> OfdClient::exchange_keys(OfdMessage message) {
  return exchange_of(ContainerKind::KeyServer, std::move(message));
}

asio::awaitable<Result<void>> OfdClient::check_connection(std::string fiscal_drive_number) {
  OfdMessage request;
  // Only the fiscal drive number is set; every other field of the request keeps its default.
  request.fiscal_drive_number = std::move(fiscal_drive_number);
  auto answer = co_await exchange(std::move(request));
  // This check comes first so that the hex dump of the body is built only when debug logging is
  // on.
  if (util::log::enabled(kLogTarget, util::log::Level::debug)) {
    auto& log = util::log::get(kLogTarget);
    if (answer) {
      log.debug("check_connection() response: {}, {} bytes {}", answer->fiscal_drive_number, answer->body.size(),
                util::to_spaced_hex(answer->body));
    } else {
      log.debug("check_connection() error response: {}", answer.error().text());
    }
  }
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return Result<void>{};
}

void OfdClient::disconnet() {
  util::log::get(kLogTarget).debug("OfdClient::disconnet()");
  if (stream) {
    boost::system::error_code ignored;
    // The close error is ignored. reset() then empties `stream`, so later send() and receive()
    // calls fail with NotConnected.
    stream->close(ignored);
    stream.reset();
  }
}

}  // namespace ofd_client
