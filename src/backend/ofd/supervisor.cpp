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

namespace detail_supervisor {

// Wake-ups seen by the listener and not yet answered by a pass. Touched only on the task's
// strand, so the check of `pending` and the start of a wait on `kept` happen with no wake-up
// between them.
struct KeptWakes {
  bool pending = false;
  util::Notify kept;
};

// Listens to `wake` for as long as the loop runs (ended by the loop's end, through `||`).
boost::asio::awaitable<void> keep_wakes(const util::Notify& wake, KeptWakes& wakes) {
  for (;;) {
    co_await wake.wait();
    wakes.pending = true;
    wakes.kept.notify_all();
  }
}

boost::asio::awaitable<void> kept_wake(KeptWakes& wakes) {
  while (!wakes.pending) co_await wakes.kept.wait();
}

boost::asio::awaitable<void> passes(const util::CancellationToken& token, KeptWakes& wakes,
                                    std::chrono::milliseconds interval,
                                    const std::function<boost::asio::awaitable<void>()>& pass) {
  namespace asio = boost::asio;
  using namespace asio::experimental::awaitable_operators;
  for (;;) {
    if (token.is_cancelled()) co_return;
    asio::steady_timer timer(co_await asio::this_coro::executor, interval);
    const auto first = co_await (timer.async_wait(asio::use_awaitable) || kept_wake(wakes) || token.cancelled());
    if (first.index() == 2) co_return;
    // Whatever woke the task before this point is covered by the pass that starts now.
    wakes.pending = false;
    co_await pass();
  }
}

// passes(), its exception caught: `||` waits for a branch that succeeds, so a pass that throws
// would otherwise leave the loop hanging on the listener instead of ending the task.
boost::asio::awaitable<void> passes_or_failure(const util::CancellationToken& token, KeptWakes& wakes,
                                               std::chrono::milliseconds interval,
                                               const std::function<boost::asio::awaitable<void>()>& pass,
                                               std::exception_ptr& failure) {
  try {
    co_await passes(token, wakes, interval, pass);
  } catch (...) {
    failure = std::current_exception();
  }
}

}  // namespace detail_supervisor

boost::asio::awaitable<void> run_passes(const util::CancellationToken& token, const util::Notify& wake,
                                        std::chrono::milliseconds interval,
                                        std::function<boost::asio::awaitable<void>()> pass) {
  using namespace boost::asio::experimental::awaitable_operators;
  detail_supervisor::KeptWakes wakes;
  std::exception_ptr failure;
  co_await (detail_supervisor::passes_or_failure(token, wakes, interval, pass, failure) ||
            detail_supervisor::keep_wakes(wake, wakes));
  if (failure) std::rethrow_exception(failure);
}

}  // namespace backend::ofd
