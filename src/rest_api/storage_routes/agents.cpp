/*
 * Answers readAgents and readProviders. Each awaits the backend's list, then list_reply wraps it
 * in the success envelope, or gives the error envelope when the lookup failed.
 */
#include <utility>

#include "backend/good/agents.hpp"
#include "backend/response.hpp"
#include "rest_api/storage_routes/commands.hpp"

namespace rest_api::storage_routes {

namespace detail_agents_route {

// Writes the rows' JSON into a scratch text first, then places that text as the envelope's
// response. The error path skips both writes.
template <class T>
std::string list_reply(backend::Result<std::vector<T>> result) {
  if (!result) return backend::response::reply(std::move(result.error()));
  std::string response;
  backend::good::write_json(response, *result);
  std::string text;
  backend::response::write_ok_object(text, std::nullopt, response);
  return text;
}

}  // namespace detail_agents_route

boost::asio::awaitable<GetAnswer> read_agents(backend::Backend backend, std::string) {
  co_return detail_agents_route::list_reply(co_await backend::good::get_agents(std::move(backend)));
}

boost::asio::awaitable<GetAnswer> read_providers(backend::Backend backend, std::string) {
  co_return detail_agents_route::list_reply(co_await backend::good::get_providers(std::move(backend)));
}

}  // namespace rest_api::storage_routes
