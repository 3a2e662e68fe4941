#pragma once
// The whole request handling of the service's local HTTP interface: the REST route tree (with
// the 1C and stop routes first), then the "Marking" group, behind the Host/Origin guard, with one
// access log record per request.

#include "backend/backend.hpp"
#include "http_server/routing.hpp"
#include "http_server/service.hpp"
#include "rest_api/websocket_routes.hpp"

namespace tessel_service::http {

// The handlers that other modules contribute; an empty one leaves its route out.
struct RouteSlots {
  rest_api::websocket_routes::Groups groups;           // "Kkt" and "Storage"
  rest_api::websocket_routes::PostHandler post_marking;  // POST /Marking/<command>
};

// Built once when the server starts: `one_c` is one_c_routes::routes(); `backend` is cloned for
// every request that reaches a handler.
http_server::Service routes(http_server::Route one_c, backend::Backend backend, RouteSlots slots);

}  // namespace tessel_service::http
