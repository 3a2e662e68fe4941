/*
 * Runs one whole server conversation per call: a Connection is started on the server end of a
 * local socket pair, and a client coroutine on the other end writes the input, shuts down its
 * sending side and reads until the server is done. Both ends share one io_context, so serve_input
 * returns only when run() has no work left, which means the connection has finished and the client
 * has closed. The Service is built once and shared by every call, while the socket pair and
 * registry are new each time.
 */
#pragma once
// For the fuzz targets: one connection served over a local socket pair, fed the input as the
// client's bytes (then the client's half-close), with a route tree of the service's shape whose
// handlers answer at once.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "http_server/connection.hpp"
#include "http_server/routing.hpp"
#include "http_server/service.hpp"

namespace http_server::fuzz {

// The handlers answer from their arguments alone, so a reply depends only on the input bytes; stop
// and one_c sit ahead of the groups in the inner list, and the Marking group comes after that
// whole list.
inline Route service_shaped_tree() {
  const auto echo_get = [](std::string command) -> boost::asio::awaitable<Reply> {
    co_return Reply{200, {{"content-type", "application/json"}}, command};
  };
  const auto echo_post = [](std::string command, std::string body) -> boost::asio::awaitable<Reply> {
    co_return Reply{200, {{"content-type", "application/json"}}, command + body};
  };
  // Takes only an exact /stop: any segment after it gives not_found, and a method other than POST
  // gives method_not_allowed, so the fuzzer can reach both rejections.
  const Route stop = [](Request& request, PathCursor at) -> boost::asio::awaitable<Routed> {
    const auto matched = at.segment("stop");
    if (!matched || !matched->rest().empty()) co_return std::unexpected(Rejection::not_found());
    if (request.method != "POST") co_return std::unexpected(Rejection::method_not_allowed());
    co_return Reply{200, {}, "stopping"};
  };
  // Needs the segments 1c then v3004; unlike stop, what follows them is not checked. A body that
  // take_body refuses is passed on as the rejection.
  const Route one_c = [](Request& request, PathCursor at) -> boost::asio::awaitable<Routed> {
    auto matched = at.segment("1c");
    if (matched) matched = matched->segment("v3004");
    if (!matched) co_return std::unexpected(Rejection::not_found());
    if (request.method != "POST") co_return std::unexpected(Rejection::method_not_allowed());
    auto body = co_await take_body(request);
    if (!body) co_return std::unexpected(std::move(body.error()));
    co_return Reply{200, {{"content-type", "application/json"}}, std::move(*body)};
  };
  return first_of({first_of({stop, one_c, group("Kkt", echo_get, echo_post), group("Storage", echo_get, echo_post),
                             group("WebSocket", echo_get, echo_post)}),
                   group("Marking", echo_get, echo_post)});
}

// Serves one connection whose client sends `input` and then half-closes; returns when both
// sides are done.
inline void serve_input(const std::uint8_t* data, std::size_t size) {
  using Socket = boost::asio::local::stream_protocol::socket;
  // Static, so the tree and service are made once for all fuzz inputs; being const and held by
  // shared_ptr, the same one is handed to each Connection.
  static const auto service = std::make_shared<const Service>(make_service(service_shaped_tree()));
  boost::asio::io_context io;
  Socket server(boost::asio::make_strand(io));
  Socket client(io);
  boost::asio::local::connect_pair(server, client);
  // A fresh registry per call, so no state is carried from one input to the next.
  auto registry = std::make_shared<detail::Registry>();
  detail::Connection<Socket>::start(std::make_shared<detail::Connection<Socket>>(
      std::move(server), service, boost::asio::ip::make_address("127.0.0.1"), std::chrono::seconds(1), registry));
  // The bytes are copied and then moved into the coroutine's parameters, so the buffer lives in
  // the coroutine frame for as long as async_write needs it.
  std::string input(reinterpret_cast<const char*>(data), size);
  const auto talk = [](Socket& client, std::string input) -> boost::asio::awaitable<void> {
    using boost::asio::as_tuple;
    using boost::asio::use_awaitable;
    // as_tuple turns a failed write into a returned error instead of an exception; the result is
    // ignored, because the server may close before taking all the input.
    co_await boost::asio::async_write(client, boost::asio::buffer(input), as_tuple(use_awaitable));
    boost::system::error_code ec;
    // The half-close lets the server see the end of the stream after the input; the error code is
    // ignored for the same reason as the write's.
    client.shutdown(boost::asio::socket_base::shutdown_send, ec);
    char chunk[4096];
    // Reads and discards until any error (end of stream or reset), so the server's writes are
    // always taken and the loop ends only when the server closes.
    for (;;) {
      auto [error, n] = co_await client.async_read_some(boost::asio::buffer(chunk), as_tuple(use_awaitable));
      if (error) break;
    }
    client.close(ec);
  };
  boost::asio::co_spawn(io, talk(client, std::move(input)), boost::asio::detached);
  io.run();
}

}  // namespace http_server::fuzz
