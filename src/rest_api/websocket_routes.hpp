#pragma once
// The REST route tree and its "WebSocket" group.
//
// routes() is asked first for every request: the 1C routes, then the groups "Kkt", "Storage" and
// "WebSocket" (GET before POST within a group, each from the same path position). A request that
// none of them takes comes back as a rejection, which the caller combines with its own further
// routes. The "Kkt" and "Storage" handlers come from their own modules; a group whose handlers
// are not given is left out of the tree.
//
// The "WebSocket" group only says that the service has no WebSocket channel: isSwitchedOn is
// false, getStatus and switch are refused. Nothing is ever upgraded: an upgrade request is a
// plain GET here.

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <string>

#include "backend/backend.hpp"
#include "http_server/message.hpp"
#include "http_server/routing.hpp"

namespace rest_api::websocket_routes {

// A group handler: the command (the raw rest of the path behind /<Group>/, query cut off), for
// POST the whole body, and the service object (a clone for this request). It answers every
// request it is given, unknown commands included.
using GetHandler = std::function<boost::asio::awaitable<http_server::Reply>(std::string command, backend::Backend)>;
using PostHandler =
    std::function<boost::asio::awaitable<http_server::Reply>(std::string command, std::string body, backend::Backend)>;

struct Group {
  GetHandler get;
  PostHandler post;
};

// The groups that other modules fill in.
struct Groups {
  Group kkt;
  Group storage;
};

// The tree: `one_c` (the 1C and stop routes) first, then "Kkt", "Storage", "WebSocket". The
// tree keeps `backend` and gives each handler a clone of it.
http_server::Route routes(http_server::Route one_c, backend::Backend backend, Groups groups);

// GET /WebSocket/<command>: "isSwitchedOn" {"status":"ok","response":false}; "getStatus" the
// business error "Работа с веб-сокетом не предусмотрена."; anything else 404.
boost::asio::awaitable<http_server::Reply> get_websocket(std::string command, backend::Backend backend);

// POST /WebSocket/<command>: "switch" with a body that is one JSON boolean gets the same business
// error, any other body the RequestJsonError "Ошибка десериализации"; anything else 404.
boost::asio::awaitable<http_server::Reply> post_websocket(std::string command, std::string body,
                                                          backend::Backend backend);

}  // namespace rest_api::websocket_routes
