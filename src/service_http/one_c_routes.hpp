#pragma once
// The service host's own routes, tried before every REST group: POST /stop, which stops the
// running instance, and POST /1c/v3004, which runs one command of the 1C driver interface over
// HTTP.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "http_server/message.hpp"
#include "http_server/routing.hpp"
#include "util/async.hpp"

namespace tessel_service::http {

// The name under which start-up holds the single-instance lock. The stop reply's body is its
// system-wide name, the instance's TESSEL_NAMESPACE in front (just this name when that is
// empty), which the stop command waits on whatever its own name space.
inline constexpr std::string_view kInstanceLockName = "ormix_tessel_service_lock";

namespace handlers {

// Starts the stop task (it cancels `token` after `delay`, on the caller's executor; nothing
// waits for it) and returns the stop reply at once: 200, no content type, `lock_name` as body.
boost::asio::awaitable<http_server::Reply> stop(util::CancellationToken token, std::string lock_name,
                                                std::chrono::steady_clock::duration delay = std::chrono::milliseconds(500));

}  // namespace handlers

namespace one_c_routes {

// Runs one 1C command message (UTF-8 JSON text) and gives the reply envelope's text; never
// fails: every failure is inside the envelope.
using CommandHandler = std::function<boost::asio::awaitable<std::string>(std::string request)>;

// POST /stop (nothing after "stop" but one "/"; the body is not read), then POST /1c/v3004 (any
// further segments ignored; the body rule) to `command`. Without `command` the 1C route is left
// out. Every other request is rejected, so the REST groups are tried next.
//
// The stop reply names the lock by the system-wide name kInstanceLockName has when the routes are
// built: start-up has taken the lock under that name before, in the same process.
//
// The 1C route answers a body that is not UTF-8 with the parse-failure envelope (code 400)
// without running or logging anything; otherwise it logs the request and the reply at debug
// level with customer data masked, and the command gets the text as it came.
http_server::Route routes(util::CancellationToken token, CommandHandler command);

// The envelope of a 1C request text that cannot be read.
std::string parse_failure_envelope();

}  // namespace one_c_routes

}  // namespace tessel_service::http
