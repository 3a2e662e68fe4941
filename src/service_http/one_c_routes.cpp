/*
 * Serves the host's own routes. The stop route answers at once with the instance lock's
 * system-wide name and cancels the token after a delay, through a detached coroutine. The 1C route
 * reads the body, checks that it is UTF-8, logs masked text at debug level and hands the text to
 * the command handler. routes() joins them with first_of, stop first, and leaves the 1C route out
 * when no handler is given.
 */
#include "service_http/one_c_routes.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <string>
#include <utility>

#include "misc_util/sensetive_info.hpp"
#include "platform/named_lock.hpp"
#include "rest_api/common.hpp"
#include "util/log.hpp"
#include "util/utf.hpp"

namespace tessel_service::http {

namespace detail_one_c {

boost::asio::awaitable<void> cancel_later(util::CancellationToken token, std::chrono::steady_clock::duration delay) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  timer.expires_after(delay);
  // as_tuple turns a wait error into a value instead of an exception, so the token is cancelled
  // once the wait returns, however it ended.
  co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  token.cancel();
}

boost::asio::awaitable<http_server::Reply> run_command(const one_c_routes::CommandHandler& command, std::string body) {
  // Checked before any logging or running, so invalid bytes reach neither the log nor the command.
  // The envelope goes out as an ordinary reply.
  if (!util::is_valid_utf8(body)) co_return rest_api::common::reply(one_c_routes::parse_failure_envelope());
  auto& log = util::log::get("tessel_service::http::one_c_routes");
  // The level check skips the masking work when debug is off.
  if (log.should_log(spdlog::level::debug))
    log.debug("/1c/v3004 {}", misc_util::sensetive_info::mask(body).view());
  std::string reply = co_await command(std::move(body));
  if (log.should_log(spdlog::level::debug))
    log.debug("/1c/v3004 -> {}", misc_util::sensetive_info::mask(reply).view());
  co_return rest_api::common::reply(std::move(reply));
}

}  // namespace detail_one_c

boost::asio::awaitable<http_server::Reply> handlers::stop(util::CancellationToken token, std::string lock_name,
                                                          std::chrono::steady_clock::duration delay) {
  auto executor = co_await boost::asio::this_coro::executor;
  // Detached: the reply below goes out without waiting, and the cancel follows `delay` later (500
  // ms by default) on the same executor.
  boost::asio::co_spawn(executor, detail_one_c::cancel_later(std::move(token), delay), boost::asio::detached);
  http_server::Reply reply;
  reply.body = std::move(lock_name);
  co_return reply;
}

std::string one_c_routes::parse_failure_envelope() {
  return rest_api::common::write_error_envelope(400, "Ошибка разбора тела запроса.");
}

http_server::Route one_c_routes::routes(util::CancellationToken token, CommandHandler command) {
  using http_server::PathCursor;
  using http_server::Rejection;
  using http_server::Request;
  using http_server::Routed;
  // The lock name is computed once, when the routes are built. A name space changed later doesn't
  // alter the reply.
  http_server::Route stop_route = [token, lock_name = platform::system_wide_name(kInstanceLockName)](
                                      Request& request, PathCursor at) -> boost::asio::awaitable<Routed> {
    const auto matched = at.segment("stop");
    // An empty rest lets "/stop" and "/stop/" match, while "/stop/extra" and "/stop//" are 404.
    if (!matched || !matched->rest().empty()) co_return std::unexpected(Rejection::not_found());
    // The path is checked before the method, so a wrong path is 404 whatever the method.
    if (request.method != "POST") co_return std::unexpected(Rejection::method_not_allowed());
    co_return co_await handlers::stop(token, lock_name);
  };
  if (!command) return http_server::first_of({std::move(stop_route)});
  http_server::Route one_c_route = [command = std::move(command)](Request& request,
                                                                  PathCursor at) -> boost::asio::awaitable<Routed> {
    auto matched = at.segment("1c");
    // Nothing after v3004 is checked, so /1c/v3004/extra matches and /1c/v3004x does not.
    if (matched) matched = matched->segment("v3004");
    if (!matched) co_return std::unexpected(Rejection::not_found());
    if (request.method != "POST") co_return std::unexpected(Rejection::method_not_allowed());
    auto body = co_await http_server::take_body(request);
    // Body failures (no length, too large, cut short) pass through as the rejection.
    if (!body) co_return std::unexpected(std::move(body.error()));
    co_return co_await detail_one_c::run_command(command, std::move(*body));
  };
  return http_server::first_of({std::move(stop_route), std::move(one_c_route)});
}

}  // namespace tessel_service::http
