/*
 * Handlers that read and write the current and the global settings. The getters hand the body to
 * backend::settings and wrap what comes back with common::write_ok_reply. Both setters go through
 * detail_settings::set, which reads a key with an optional value from the body and awaits the
 * given setter. It answers ok with an empty response, or the error reply of the first step that
 * failed.
 */
#include <utility>

#include "backend/response.hpp"
#include "backend/settings.hpp"
#include "rest_api/common/readers.hpp"
#include "rest_api/common/writers.hpp"
#include "rest_api/storage_routes/commands.hpp"

namespace rest_api::storage_routes {

namespace detail_settings {

using Setter = boost::asio::awaitable<backend::Result<void>> (*)(backend::Backend, std::string,
                                                                 std::optional<std::string>);

// A body that parse_pair refuses is answered at once and never reaches the setter.
boost::asio::awaitable<std::string> set(backend::Backend backend, std::string body, Setter setter) {
  auto pair = common::parse_pair(body);
  if (!pair) co_return backend::response::reply(std::move(pair.error()));
  auto written = co_await setter(std::move(backend), std::move(pair->key), std::move(pair->value));
  if (!written) co_return backend::response::reply(std::move(written.error()));
  co_return backend::response::reply_json(
      backend::response::Ok<backend::response::Empty>{std::nullopt, backend::response::Empty{}});
}

}  // namespace detail_settings

boost::asio::awaitable<std::string> settings_get_current(backend::Backend backend, std::string body) {
  co_return common::write_ok_reply(co_await backend::settings::get_setting(std::move(backend), std::move(body)));
}

boost::asio::awaitable<std::string> settings_get_global(backend::Backend backend, std::string body) {
  co_return common::write_ok_reply(co_await backend::settings::get_global_setting(std::move(backend), std::move(body)));
}

boost::asio::awaitable<std::string> settings_set_current(backend::Backend backend, std::string body) {
  // Returns set's awaitable without awaiting it; backend and body are moved into set's own
  // parameters, so the coroutine frame keeps them.
  return detail_settings::set(std::move(backend), std::move(body), &backend::settings::set_setting);
}

boost::asio::awaitable<std::string> settings_set_global(backend::Backend backend, std::string body) {
  return detail_settings::set(std::move(backend), std::move(body), &backend::settings::set_global_setting);
}

}  // namespace rest_api::storage_routes
