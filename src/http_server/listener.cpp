/*
 * Runs the accept loop behind serve(). serve() wraps the acceptor and a pause timer in a shared
 * Listening, starts accept_loop on a strand and awaits it. The loop starts watch on the same
 * strand; once the shutdown token is cancelled, watch cancels the pending accept and pause so the
 * loop wakes and sees the token. Each accepted socket gets its own strand and goes to
 * start_connection, which creates a Connection that is given the Registry the loop shares. After
 * shutdown the loop takes what the backlog still holds, closes the acceptor, drains every
 * registered connection and awaits the registry's closed token.
 */
#include "http_server/listener.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <memory>
#include <utility>

#include "http_server/connection.hpp"
#include "util/log.hpp"

namespace http_server {

namespace detail_listener {

using boost::asio::ip::tcp;

// Shared through a shared_ptr by accept_loop and watch, so the acceptor and timer stay alive for
// whichever coroutine runs longer. The timer is built on the loop's strand.
struct Listening {
  Listening(tcp::acceptor a, boost::asio::any_io_executor strand) : acceptor(std::move(a)), pause(strand) {}
  tcp::acceptor acceptor;
  boost::asio::steady_timer pause;
};

// Ends a pending accept or pause as soon as the token is cancelled.
boost::asio::awaitable<void> watch(std::shared_ptr<Listening> listening, util::CancellationToken shutdown) {
  try {
    // Any exception from this wait ends the watcher without cancelling anything.
    co_await shutdown.cancelled();
  } catch (...) {
    co_return;
  }
  boost::system::error_code ec;
  // The error_code overload keeps a failing cancel from throwing out of a detached coroutine.
  listening->acceptor.cancel(ec);
  listening->pause.cancel();
}

// These errors concern only the one incoming connection, so the loop skips them without pausing.
bool peer_errored(const boost::system::error_code& ec) {
  return ec == boost::asio::error::connection_refused || ec == boost::asio::error::connection_reset ||
         ec == boost::asio::error::connection_aborted;
}

void start_connection(tcp::socket socket, const std::shared_ptr<const Service>& service, const ListenerOptions& options,
                      const std::shared_ptr<detail::Registry>& registry) {
  boost::system::error_code option_error;
  socket.set_option(tcp::no_delay(true), option_error);
  // A failed option is only logged; the connection is still served.
  if (option_error) util::log::get("http_server").trace("error trying to set TCP nodelay: {}", option_error.message());
  boost::system::error_code peer_error;
  // peer_error is not checked; when remote_endpoint fails, the address of a default endpoint is
  // passed on.
  const auto peer = socket.remote_endpoint(peer_error).address();
  auto connection = std::make_shared<detail::Connection<tcp::socket>>(std::move(socket), service, peer,
                                                                     options.drain_limit, registry);
  detail::Connection<tcp::socket>::start(std::move(connection));
}

boost::asio::awaitable<void> accept_loop(std::shared_ptr<Listening> listening, std::shared_ptr<const Service> service,
                                         util::CancellationToken shutdown, ListenerOptions options) {
  using boost::asio::as_tuple;
  using boost::asio::use_awaitable;
  auto& log = util::log::get("http_server");
  auto registry = std::make_shared<detail::Registry>();
  const auto strand = co_await boost::asio::this_coro::executor;
  boost::asio::co_spawn(strand, watch(listening, shutdown), boost::asio::detached);
  const auto io = listening->acceptor.get_executor();
  for (;;) {
    // Checked before each accept, so a token cancelled before the loop starts leads straight to
    // the drain.
    if (shutdown.is_cancelled()) break;
    tcp::socket socket(boost::asio::make_strand(io));
    auto [ec] = co_await listening->acceptor.async_accept(socket, as_tuple(use_awaitable));
    // Checked again after the await: a cancel from watch arrives as an error in ec and must end
    // the loop rather than count as an accept error.
    if (shutdown.is_cancelled()) break;
    if (ec) {
      if (peer_errored(ec)) {
        log.debug("accepted connection already errored: {}", ec.message());
        continue;
      }
      log.error("accept error: {}", ec.message());
      // Errors such as running out of descriptors would fail again at once; the pause keeps the
      // loop from spinning and logging every time. The wait's result is ignored because a cancel
      // is caught by the check at the loop's top.
      listening->pause.expires_after(options.accept_pause);
      co_await listening->pause.async_wait(as_tuple(use_awaitable));
      continue;
    }
    start_connection(std::move(socket), service, options, registry);
  }
  log.debug("signal received, starting graceful shutdown");
  // Connections the system accepted that this loop has not taken yet are taken and drained like
  // the others (closed, lingering): closing the acceptor over them would reset them.
  boost::system::error_code ec;
  // In non-blocking mode accept fails with would_block once the backlog is empty, and that error
  // ends the loop below.
  listening->acceptor.non_blocking(true, ec);
  while (!ec) {
    tcp::socket socket(boost::asio::make_strand(io));
    listening->acceptor.accept(socket, ec);
    if (!ec) start_connection(std::move(socket), service, options, registry);
  }
  listening->acceptor.close(ec);
  // Each connection registered so far is told to drain and then follows its own drain rules.
  for (const auto& connection : registry->begin_drain()) connection->drain();
  // The coroutine, and with it serve(), ends only when the registry reports that every connection
  // has closed.
  co_await registry->closed().cancelled();
}

}  // namespace detail_listener

boost::asio::awaitable<void> serve(boost::asio::ip::tcp::acceptor acceptor, Service service,
                                   util::CancellationToken shutdown, ListenerOptions options) {
  auto strand = boost::asio::make_strand(acceptor.get_executor());
  auto listening = std::make_shared<detail_listener::Listening>(std::move(acceptor), strand);
  auto shared_service = std::make_shared<const Service>(std::move(service));
  auto loop = detail_listener::accept_loop(std::move(listening), std::move(shared_service), std::move(shutdown), options);
  co_await boost::asio::co_spawn(strand, std::move(loop), boost::asio::use_awaitable);
}

}  // namespace http_server
