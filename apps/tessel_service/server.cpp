/*
 * Starts the service's loopback HTTP listener and runs the server future. serve runs the wiring's
 * detached tasks, blocks on one system connect and then starts the operator and marking exchange
 * supervisors before calling http::start. If binding fails, it cancels the token and waits on both
 * supervisor futures. Otherwise it waits on the two supervisors and then on the HTTP future, and
 * logs each outcome as text from outcome_of. http::start builds the route tree, including the 1C
 * command route, binds the acceptor and spawns the listener coroutine as a std::future.
 */
#include "tessel_service/server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <exception>
#include <utility>

#include "api/system.hpp"
#include "backend/ofd/start.hpp"
#include "service_http/one_c_routes.hpp"
#include "service_http/routes.hpp"
#include "util/log.hpp"

namespace tessel_service {

namespace detail_server {

// "Ok", or "Err(" + the failure + ")" for a task that ended abnormally or was dropped.
std::string outcome_of(std::future<void>& task) {
  // Checked first because get() on a future without shared state is undefined; a future already
  // consumed by get() also lands here.
  if (!task.valid()) return "Err(not started)";
  try {
    // get() rethrows whatever the task ended with, which the two handlers below turn into text.
    task.get();
    return "Ok";
  } catch (const std::exception& e) {
    return std::string("Err(") + e.what() + ")";
  } catch (...) {
    return "Err(unknown failure)";
  }
}

http_server::Route one_c_routes_of(const ServiceContext& context, util::CancellationToken token, const Wiring& wiring) {
  http::one_c_routes::CommandHandler command;
  // Without a 1C handler in the wiring, `command` stays empty and is passed on as such.
  if (wiring.one_c) {
    // The context is cloned once into the lambda and again on every request, so each call gets its
    // own clone.
    command = [context = context.clone(), handler = wiring.one_c](std::string request) {
      return handler(context.clone(), std::move(request));
    };
  }
  return http::one_c_routes::routes(std::move(token), std::move(command));
}

}  // namespace detail_server

std::expected<std::future<void>, std::string> http::start(const ServiceContext& context, util::CancellationToken token,
                                                          std::optional<std::uint16_t> port, const Wiring& wiring,
                                                          const ServeOptions& options) {
  namespace ip = boost::asio::ip;
  auto& log = util::log::get("tessel_service::http");
  const ip::tcp::endpoint address(ip::address_v4::loopback(), port.value_or(kDefaultPort));
  const std::string address_text = "127.0.0.1:" + std::to_string(address.port());
  log.info("start server at {}", address_text);

  auto service = routes(detail_server::one_c_routes_of(context, token, wiring), context.service_object, wiring.routes);

  ip::tcp::acceptor acceptor(context.runtime->executor());
  boost::system::error_code ec;
  // Each step uses the error_code overload and runs only if every earlier one succeeded, so the
  // first failure's message becomes the returned error.
  acceptor.open(address.protocol(), ec);
  if (!ec) acceptor.set_option(ip::tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(address, ec);
  if (!ec) acceptor.listen(ip::tcp::socket::max_listen_connections, ec);
  std::optional<ip::tcp::endpoint> bound;
  if (!ec) bound = acceptor.local_endpoint(ec);
  if (!ec) {
    if (options.on_listening) options.on_listening(*bound);
    // The returned future completes when the listener coroutine ends, which follows the token's
    // cancellation.
    return boost::asio::co_spawn(
        context.runtime->executor(),
        http_server::serve(std::move(acceptor), std::move(service), std::move(token), options.listener),
        boost::asio::use_future);
  }
  log.error("error binding to {}: {}", address_text, ec.message());
  return std::unexpected(ec.message());
}

std::expected<void, std::string> serve(ServiceContext context, util::CancellationToken token,
                                       std::optional<std::uint16_t> port, const Wiring& wiring,
                                       const ServeOptions& options) {
  auto& runtime = *context.runtime;

  for (const auto& task : wiring.detached_tasks) task(context);

  // The connect's outcome is not checked; the listener only waits for it to finish.
  runtime.block_on(system::try_init(context));

  auto exchange =
      backend::ofd::start(runtime.executor(), token, context.device, context.database, options.exchange);

  auto server = http::start(context, token, port, wiring, options);
  if (!server) {
    // Nothing will ever cancel the token now: the supervisors are told to end here, so that the
    // runtime's shut-down finds them ended rather than cutting them off.
    token.cancel();
    // The outcomes are discarded; these calls only wait for the supervisors to end.
    detail_server::outcome_of(exchange.ofd_task);
    detail_server::outcome_of(exchange.ism_task);
    return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(port.value_or(http::kDefaultPort)) + ": " +
                           server.error());
  }

  // Every task is waited for, whatever the others' outcomes.
  const auto ofd = detail_server::outcome_of(exchange.ofd_task);
  const auto ism = detail_server::outcome_of(exchange.ism_task);
  // Waited last, after both supervisors.
  const auto http = detail_server::outcome_of(*server);
  util::log::get("tessel_service")
      .debug("server future ended: ofd task {}, ism task {}, http server {}", ofd, ism, http);
  return {};
}

}  // namespace tessel_service
