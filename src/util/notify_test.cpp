#include "util/notify.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <variant>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/system/system_error.hpp>

namespace util::detail_notify_test {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;

// Runs what is ready without waiting.
void poll(asio::io_context& ctx) {
  ctx.restart();
  ctx.poll();
}

// Waits on `signal` against a timer of `limit`: true when the signal came first.
asio::awaitable<bool> woken_within(Notify signal, std::chrono::milliseconds limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto first = co_await (signal.wait() || timer.async_wait(asio::use_awaitable));
  co_return first.index() == 0;
}

TEST(Notify, WakesEveryWaiterOnItsOwnContextAndThread) {
  Notify signal;
  asio::io_context first_ctx, second_ctx;
  std::atomic<int> woken{0};
  std::thread::id first_thread, second_thread;
  auto waiter = [&](std::thread::id& resumed_on) -> asio::awaitable<void> {
    co_await signal.wait();
    resumed_on = std::this_thread::get_id();
    ++woken;
  };
  asio::co_spawn(first_ctx, waiter(first_thread), asio::detached);
  asio::co_spawn(first_ctx, waiter(first_thread), asio::detached);
  asio::co_spawn(second_ctx, waiter(second_thread), asio::detached);
  poll(first_ctx);
  poll(second_ctx);
  ASSERT_EQ(signal.waiters(), 3u);

  std::thread runner([&] { second_ctx.run(); });
  const auto runner_id = runner.get_id();
  Notify copy = signal;  // copies share the signal
  copy.notify_all();
  first_ctx.run();
  runner.join();
  EXPECT_EQ(woken.load(), 3);
  EXPECT_EQ(first_thread, std::this_thread::get_id());
  EXPECT_EQ(second_thread, runner_id);
  EXPECT_EQ(signal.waiters(), 0u);
}

TEST(Notify, StoresNothing) {
  Notify signal;
  asio::io_context ctx;
  // Nobody waits: the wake-up is lost, and a wait begun afterwards runs into its timer.
  signal.notify_all();
  auto lost = asio::co_spawn(ctx, woken_within(signal, 20ms), asio::use_future);
  ctx.run();
  EXPECT_FALSE(lost.get());

  // A woken waiter that waits again needs a new wake-up: the first was used up by nobody.
  std::atomic<int> rounds{0};
  asio::co_spawn(
      ctx,
      [&]() -> asio::awaitable<void> {
        co_await signal.wait();
        ++rounds;
        if (co_await woken_within(signal, 20ms)) ++rounds;
      },
      asio::detached);
  poll(ctx);
  signal.notify_all();
  signal.notify_all();  // before the waiter resumed and waited again: lost as well
  ctx.restart();
  ctx.run();
  EXPECT_EQ(rounds.load(), 1);
}

TEST(Notify, WaiterThatLosesARaceLeavesTheSignal) {
  Notify signal;
  asio::io_context ctx;
  auto result = asio::co_spawn(ctx, woken_within(signal, 5ms), asio::use_future);
  poll(ctx);
  EXPECT_EQ(signal.waiters(), 1u);
  ctx.restart();
  ctx.run();
  EXPECT_FALSE(result.get());
  EXPECT_EQ(signal.waiters(), 0u);
  signal.notify_all();  // nobody left to wake; nothing happens
}

TEST(Notify, CancelledWaitThrowsOperationAborted) {
  Notify signal;
  asio::io_context ctx;
  asio::cancellation_signal cancel;
  std::exception_ptr failure;
  asio::co_spawn(ctx, signal.wait(),
                 asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e) { failure = e; }));
  poll(ctx);
  ASSERT_EQ(signal.waiters(), 1u);
  cancel.emit(asio::cancellation_type::terminal);
  ctx.restart();
  ctx.run();
  ASSERT_TRUE(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const boost::system::system_error& e) {
    EXPECT_EQ(e.code(), asio::error::operation_aborted);
  }
  EXPECT_EQ(signal.waiters(), 0u);
}

TEST(Notify, WakeFromAnotherThreadWhileWaitersComeAndGo) {
  // Waits and wake-ups race from two threads; every wait ends (woken or timed out), none hangs.
  Notify signal;
  asio::io_context ctx;
  std::atomic<bool> done{false};
  std::thread waker([&] {
    while (!done) {
      signal.notify_all();
      std::this_thread::sleep_for(50us);
    }
  });
  int woken = 0;
  asio::co_spawn(
      ctx,
      [&]() -> asio::awaitable<void> {
        for (int i = 0; i < 200; ++i) {
          if (co_await woken_within(signal, 50ms)) ++woken;
        }
      },
      asio::detached);
  ctx.run();
  done = true;
  waker.join();
  EXPECT_GT(woken, 0);
  EXPECT_EQ(signal.waiters(), 0u);
}

}  // namespace util::detail_notify_test
