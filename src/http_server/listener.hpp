#pragma once
// The listener of the service's local HTTP interface: accepts connections on a bound socket and
// serves each on a task of its own (HTTP/1.1, or HTTP/2 when a connection opens with the HTTP/2
// preface), every request through one request service, until a cancellation token ends it.
//
// Running: TCP_NODELAY on every accepted socket; no time limits; an accept failure other than a
// connection refused, reset or aborted by its peer pauses accepting for `accept_pause`.
// Draining (the token cancelled): the listening socket closes; idle connections close at once;
// a request being read and a reply being written get `drain_limit` each; a running handler is
// awaited and its reply written; HTTP/2 connections announce GOAWAY and finish their streams.
// serve() ends when the last connection has closed.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>

#include "http_server/service.hpp"
#include "util/async.hpp"

namespace http_server {

struct ListenerOptions {
  std::chrono::steady_clock::duration drain_limit = std::chrono::seconds(10);
  std::chrono::steady_clock::duration accept_pause = std::chrono::seconds(1);
};

// Serves `acceptor` (bound and listening) until `shutdown` is cancelled and every connection has
// closed. Connections run on strands of the acceptor's executor.
boost::asio::awaitable<void> serve(boost::asio::ip::tcp::acceptor acceptor, Service service,
                                   util::CancellationToken shutdown, ListenerOptions options = {});

}  // namespace http_server
