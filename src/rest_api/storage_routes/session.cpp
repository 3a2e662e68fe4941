/*
 * Handlers of connect, login and logout: each takes the backend and the request body and resolves
 * to the reply text. Connect and login await the backend and answer its error as an error reply,
 * or write the result as JSON inside an ok object with no message. Logout always answers ok with
 * an empty response.
 */
#include <utility>

#include "backend/login.hpp"
#include "backend/response.hpp"
#include "rest_api/storage_routes/commands.hpp"
#include "util/utf.hpp"

namespace rest_api::storage_routes {

boost::asio::awaitable<std::string> post_connect(backend::Backend backend, std::string) {
  auto connected = co_await backend.connect();
  if (!connected) co_return backend::response::reply(std::move(connected.error()));
  std::string response;
  backend::write_json(response, *connected);
  std::string text;
  backend::response::write_ok_object(text, std::nullopt, response);
  co_return text;
}

boost::asio::awaitable<std::string> post_login(backend::Backend backend, std::string body) {
  // The whole body, trimmed of Unicode space, is the login text.
  auto cashier = co_await backend.login(util::trim_unicode_space(body));
  if (!cashier) co_return backend::response::reply(std::move(cashier.error()));
  std::string response;
  backend::write_json(response, *cashier);
  std::string text;
  backend::response::write_ok_object(text, std::nullopt, response);
  co_return text;
}

boost::asio::awaitable<std::string> post_logout(backend::Backend backend, std::string) {
  backend.logout();
  namespace response = backend::response;
  co_return response::reply_json(response::Ok<response::Empty>{std::nullopt, response::Empty{}});
}

}  // namespace rest_api::storage_routes
