#pragma once
// The request service the listener runs for every request: the guard, the route tree, the reply
// of a rejection, and one access log record per request (debug, target "api"):
//   "GET /Kkt/getTime" 200 1.5ms

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "http_server/message.hpp"
#include "http_server/routing.hpp"

namespace http_server {

// Answers one request; never fails.
using Service = std::function<boost::asio::awaitable<Reply>(Request&)>;

// A duration as the access log writes it: in "s" from one second on, else "ms" from one
// millisecond on, else "µs" from one microsecond on, else "ns"; with as many decimal places as
// it needs and no trailing zeros (2.5ms, 740µs, 1.000512s, 999ns, 1s).
std::string elapsed_text(std::chrono::nanoseconds elapsed);

// The text of an access log record.
std::string access_text(std::string_view method, std::string_view path, unsigned status,
                        std::chrono::nanoseconds elapsed);

// The service over a route tree: a request the guard refuses is answered 403 and routed
// nowhere; any other is routed from the start of its path, and a rejection is answered with its
// reply. Either way one access record is written, with the time from the start of routing to
// the moment the reply was known. A route that throws is answered with an empty 500.
Service make_service(Route tree);

}  // namespace http_server
