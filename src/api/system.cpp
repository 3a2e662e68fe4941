/*
 * Runs the system connect in coroutines that each own a clone of the context: connect and try_init
 * clone it and hand it to the detail versions, which do the work under the SystemState lock.
 */
#include "api/system.hpp"

#include <utility>

#include "kkt_device/info.hpp"
#include "util/log.hpp"

namespace tessel_service::system {

namespace detail_connect {

spdlog::logger& connect_log() { return util::log::get(kLogTarget); }

// Takes the context by value: the coroutine keeps its own handles for its whole run, whatever
// the caller does with its copy meanwhile.
boost::asio::awaitable<ConnectResult> connect_with(ServiceContext context) {
  // The guard lives to the end of the coroutine, across every co_await below, so a concurrent
  // caller waits here and then finds both flags set.
  auto state = co_await context.system_state.lock();
  if (state->connected && state->logged_in) co_return ConnectResult{};

  connect_log().debug("Подключение к ККТ");
  {
    // Only proves that the register answers; nothing of the answer is used.
    auto info = co_await kkt_device::get_kkt_info(context.device);
    if (!info) {
      connect_log().debug("cannot get kkt info: {}", info.error().text());
      co_return std::unexpected(InitError{});
    }
  }

  if (!state->connected) {
    connect_log().debug("Подключение к хранилищу");
    auto connected = co_await context.service_object.connect();
    // The outcome is recorded before the failure return, so a failed connect leaves the flag false
    // and the next call tries it again.
    state->connected = connected.has_value();
    if (!connected) {
      connect_log().debug("cannot connect: {}", connected.error().text());
      co_return std::unexpected(InitError{});
    }
  }

  connect_log().debug("Вход в систему");
  auto signed_in = co_await context.service_object.system_login();
  // A failed login leaves `connected` as it was, so a retry goes straight to the login.
  state->logged_in = signed_in.has_value();
  if (!signed_in) {
    connect_log().debug("cannot login: {}", signed_in.error().text());
    co_return std::unexpected(InitError{});
  }
  co_return ConnectResult{};
}

boost::asio::awaitable<void> try_init_with(ServiceContext context) {
  const auto result = co_await connect_with(std::move(context));
  auto& out = connect_log();
  // The should_log check avoids building the debug string unless trace output is enabled.
  if (out.should_log(spdlog::level::trace)) out.trace("Результат try_init: {}", debug_string(result));
}

}  // namespace detail_connect

std::string debug_string(const ConnectResult& result) { return result ? "Ok" : "Err(InitError)"; }

boost::asio::awaitable<ConnectResult> connect(const ServiceContext& context) {
  // The clone goes by value into the coroutine frame, so it outlives the caller's reference.
  return detail_connect::connect_with(context.clone());
}

boost::asio::awaitable<void> try_init(const ServiceContext& context) {
  return detail_connect::try_init_with(context.clone());
}

}  // namespace tessel_service::system
