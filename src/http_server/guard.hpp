#pragma once
// The guard in front of every route: only requests meant for this machine's own service, from a
// client on this machine, are routed. A web page in a browser must not be able to drive the
// service: neither by a cross-site request (its Origin is foreign) nor through a host name that
// it made resolve to 127.0.0.1 (its Host is that name).

#include <string_view>

#include "http_server/message.hpp"

namespace http_server {

// "127.0.0.1" or "localhost" (letters in any case), optionally followed by ":" and a port
// number.
bool local_host(std::string_view host);

// "http://" or "https://" followed by a local host as above, nothing else.
bool local_origin(std::string_view origin);

// Whether a request passes: exactly one local Host (for HTTP/2 the ":authority"), at most one
// Origin, which must be local when present; a request for /stop only from a loopback address.
bool request_allowed(const Request& request);

// The reply to a refused request: 403 "Forbidden" as text.
Reply forbidden_reply();

}  // namespace http_server
