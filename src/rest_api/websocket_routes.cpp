/*
 * Assembles the REST route tree: the given 1C route first, then the Kkt, Storage and WebSocket
 * groups, tried in that order by first_of. bound_group wraps each handler so that it gets the
 * command, the body where there is one, and a copy of the tree's backend. The WebSocket handlers
 * answer only with fixed refusals, a false flag or 404, and log each request and reply at debug
 * level.
 */
#include "rest_api/websocket_routes.hpp"

#include <utility>

#include "backend/response.hpp"
#include "rest_api/common.hpp"
#include "util/log.hpp"
#include "util/utf.hpp"

namespace rest_api::websocket_routes {

namespace detail_websocket {

constexpr std::string_view kNoWebSocket = "Работа с веб-сокетом не предусмотрена.";

spdlog::logger& log() { return util::log::get("rest_api::websocket_routes"); }

// Binds a group's handlers to clones of the service object.
http_server::Route bound_group(std::string name, Group group, const backend::Backend& backend) {
  // A handler absent from the group stays an empty std::function when it is passed to
  // http_server::group.
  http_server::GetHandler get;
  http_server::PostHandler post;
  if (group.get) {
    // The lambda captures the backend by value, so each call hands the handler a copy of the
    // tree's object; the group's handler is moved into the lambda.
    get = [handler = std::move(group.get), backend](std::string command) {
      return handler(std::move(command), backend);
    };
  }
  if (group.post) {
    post = [handler = std::move(group.post), backend](std::string command, std::string body) {
      return handler(std::move(command), std::move(body), backend);
    };
  }
  return http_server::group(std::move(name), std::move(get), std::move(post));
}

}  // namespace detail_websocket

http_server::Route routes(http_server::Route one_c, backend::Backend backend, Groups groups) {
  // Order matters: the one_c route is tried before any group, and the WebSocket group comes last.
  return http_server::first_of({
      std::move(one_c),
      detail_websocket::bound_group("Kkt", std::move(groups.kkt), backend),
      detail_websocket::bound_group("Storage", std::move(groups.storage), backend),
      detail_websocket::bound_group("WebSocket", Group{&get_websocket, &post_websocket}, backend),
  });
}

boost::asio::awaitable<http_server::Reply> get_websocket(std::string command, backend::Backend) {
  std::string text;
  // Commands are matched exactly, so "IsSwitchedOn" or "getStatus/" fall through to 404.
  if (command == "isSwitchedOn") {
    text = backend::response::reply_json_typed(backend::response::Ok<bool>{std::nullopt, false});
  } else if (command == "getStatus") {
    text = backend::response::reply(backend::Error::business(detail_websocket::kNoWebSocket));
  } else {
    // Unknown commands return 404 before anything is logged.
    co_return common::not_found_reply();
  }
  auto& log = detail_websocket::log();
  // should_log avoids formatting the line when debug logging is off.
  if (log.should_log(spdlog::level::debug)) log.debug("GET /WebSocket/{} -> {}", command, text);
  co_return common::reply(std::move(text));
}

boost::asio::awaitable<http_server::Reply> post_websocket(std::string command, std::string body, backend::Backend) {
  auto& log = detail_websocket::log();
  // The body is repaired to valid UTF-8 before logging and parsing, so a stray 0xFF byte shows up
  // in the log as the replacement character.
  const std::string body_text = util::repair_utf8(body);
  // The request line is logged before the command check, so a POST that ends in 404 still leaves
  // this line.
  if (log.should_log(spdlog::level::debug)) log.debug("POST /WebSocket/{} {}", command, body_text);
  if (command != "switch") co_return common::not_found_reply();
  // The value itself changes nothing: there is no channel to switch.
  const auto value = common::parse_bool(body_text);
  // A body that parses as a boolean still gets the refusal; a parse failure gets the parser's own
  // error envelope.
  std::string text = value ? backend::response::reply(backend::Error::business(detail_websocket::kNoWebSocket))
                           : backend::response::reply(value.error());
  if (log.should_log(spdlog::level::debug)) log.debug("POST /WebSocket/{} -> {}", command, text);
  co_return common::reply(std::move(text));
}

}  // namespace rest_api::websocket_routes
