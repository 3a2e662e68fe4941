#include "backend/ofd/supervisor.hpp"

#include <exception>
#include <utility>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "backend/ofd/options.hpp"
#include "util/log.hpp"

namespace backend::ofd {

namespace detail_supervisor {

// The runtime's text for a task that ended with `failure`.
std::string failure_text(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace detail_supervisor

boost::asio::awaitable<void> supervise(util::CancellationToken token, std::string task,
                                       std::function<boost::asio::awaitable<void>()> start_task) {
  namespace asio = boost::asio;
  auto& log = util::log::get(kLogTarget);
  const auto executor = co_await asio::this_coro::executor;
  for (;;) {
    if (token.is_cancelled()) co_return;
    // A strand of its own: the task races its waits and exchanges (`||`), whose branches must
    // not run at once on two threads of a multi-threaded runtime.
    auto run = start_task();
    auto [failure] =
        co_await asio::co_spawn(asio::make_strand(executor), std::move(run), asio::as_tuple(asio::use_awaitable));
    if (!failure) {
      log.debug("{} cancelled", task);
      co_return;
    }
    log.warn("{} paniking: {}", task, detail_supervisor::failure_text(failure));
  }
}

boost::asio::awaitable<bool> wait_for_pass(const util::CancellationToken& token, const util::Notify& wake,
                                           std::chrono::milliseconds interval) {
  namespace asio = boost::asio;
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, interval);
  const auto first = co_await (timer.async_wait(asio::use_awaitable) || wake.wait() || token.cancelled());
  co_return first.index() != 2;
}

}  // namespace backend::ofd
