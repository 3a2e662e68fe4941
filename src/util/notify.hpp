#pragma once
// A wake-up signal for coroutines: notify_all() wakes every coroutine waiting at that moment and
// stores nothing. A wake-up while nobody waits is lost, and a wait that starts after it lasts until
// the next one. Copies share one signal; thread-safe.
//
// A background task that sleeps between rounds of work waits on it together with its timer, so
// that an event elsewhere (a new document) can cut the sleep short:
//
//   co_await (timer.async_wait(use_awaitable) || wake.wait() || token.cancelled());
//
// The waiter joins the signal when its wait starts (the awaitable is initiated), not when the
// awaitable is created. Waiters resume on their own executors; a waiter cancelled through its
// cancellation slot (the losing side of `||`) leaves the signal and gets operation_aborted.

#include <cstddef>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "util/async.hpp"

namespace util {

class Notify {
 public:
  Notify() = default;  // a fresh signal, nobody waiting

  // Wakes every coroutine waiting now. Stores nothing.
  void notify_all() const { waiters_.wake_all(); }

  // Completes at the next notify_all(). Throws boost::system::system_error(operation_aborted)
  // when the wait itself is cancelled.
  boost::asio::awaitable<void> wait() const;

  // wait() for any completion token; signature void(boost::system::error_code).
  template <class CompletionToken>
  auto async_wait(CompletionToken&& token) const {
    return waiters_.async_wait(std::forward<CompletionToken>(token));
  }

  // How many are waiting now (diagnostics and tests: a test wakes a task once it waits).
  std::size_t waiters() const { return waiters_.size(); }

 private:
  detail::WaiterList waiters_;  // never closed
};

}  // namespace util
