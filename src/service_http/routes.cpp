/*
 * Builds the whole service: the REST route tree, given the 1C and stop route, and then the Marking
 * group. GET /Marking always goes to the marking module with the backend. POST /Marking exists
 * only when its slot is filled, wrapped so the backend is passed along.
 */
#include "service_http/routes.hpp"

#include <utility>

#include "rest_api/marking_routes.hpp"

namespace tessel_service::http {

http_server::Service routes(http_server::Route one_c, backend::Backend backend, RouteSlots slots) {
  http_server::GetHandler get_marking = [backend](std::string command) {
    return rest_api::marking_routes::get_marking(std::move(command), backend);
  };
  http_server::PostHandler post_marking;
  if (slots.post_marking) {
    post_marking = [handler = std::move(slots.post_marking), backend](std::string command, std::string body) {
      return handler(std::move(command), std::move(body), backend);
    };
  }
  auto tree = rest_api::websocket_routes::routes(std::move(one_c), backend, std::move(slots.groups));
  return http_server::make_service(http_server::first_of(
      {std::move(tree), http_server::group("Marking", std::move(get_marking), std::move(post_marking))}));
}

}  // namespace tessel_service::http
