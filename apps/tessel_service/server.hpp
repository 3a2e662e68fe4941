#pragma once
// The server future: what the service runs between its start-up and its shut-down. In order:
//   1. the detached tasks of the start-up list (never joined; they end with the runtime);
//   2. one system connect, whatever its outcome (the HTTP server does not listen before it ends);
//   3. the operator and marking-system exchange supervisors, with the register device's document
//      listener waking them;
//   4. the HTTP server on 127.0.0.1 and the configured port (9401 when none is configured);
//   5. waiting until the supervisors and the HTTP server have ended, which follows the
//      cancellation of the service's token.

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "api/service_context.hpp"
#include "backend/ofd/options.hpp"
#include "http_server/listener.hpp"
#include "tessel_service/wiring.hpp"
#include "util/async.hpp"

namespace tessel_service {

struct ServeOptions {
  http_server::ListenerOptions listener;
  backend::ofd::ExchangeOptions exchange;
  // Called once the HTTP server listens, with its address (the real port when 0 was configured).
  std::function<void(const boost::asio::ip::tcp::endpoint&)> on_listening;
};

// Runs the server future on the context's runtime, blocking the calling thread (never one of the
// runtime's workers) until it completes. When the HTTP server could not listen the future cancels
// the token, waits for the supervisors and completes with the cause, "cannot listen on
// 127.0.0.1:<port>: " + the system's text.
std::expected<void, std::string> serve(ServiceContext context, util::CancellationToken token,
                                       std::optional<std::uint16_t> port, const Wiring& wiring,
                                       const ServeOptions& options = {});

namespace http {

inline constexpr std::uint16_t kDefaultPort = 9401;

// Logs "start server at 127.0.0.1:<port>" (target "tessel_service::http"), builds the route tree
// over a clone of `context` and the wiring's slots, binds the listening socket and starts the
// listener on the context's runtime; it drains and ends once `token` is cancelled. A socket that
// cannot be bound is logged as "error binding to 127.0.0.1:<port>: " + the system's text, and
// that text is the error.
std::expected<std::future<void>, std::string> start(const ServiceContext& context, util::CancellationToken token,
                                                    std::optional<std::uint16_t> port, const Wiring& wiring,
                                                    const ServeOptions& options = {});

}  // namespace http

}  // namespace tessel_service
