// The service object: its session cell, the two locks and the cash box of the session.

#include "backend/backend.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "backend/test_support.hpp"

namespace backend {
namespace {

namespace asio = boost::asio;
using testing::TestBackend;

// Before any connect, replace_fiscal_drive has no connection to compare against, so it refuses and
// leaves the store unconnected.
TEST(SessionStore, NothingIsKnownBeforeConnectAndSignIn) {
  SessionStore session;
  EXPECT_EQ(session.current().error(), SessionError::NotConnected);
  EXPECT_EQ(session.current_id().error(), SessionError::NotLoggedIn);
  EXPECT_EQ(session.snapshot().error(), SessionError::NotConnected);
  EXPECT_FALSE(session.replace_fiscal_drive(1, 3));
  EXPECT_EQ(session.current().error(), SessionError::NotConnected);
}

// Trace: {1,10} with cashier 7, then {1,11} keeps 7 and takes the new drive. {2,20} changes cash
// box and clears 7. After signing in 8, a repeat {2,20} keeps 8.
TEST(SessionStore, AConnectToAnotherCashBoxSignsTheCashierOutTheSameCashBoxKeepsThem) {
  SessionStore session;
  session.connect({1, 10});
  session.set_coworker(7);
  session.connect({1, 11});  // the same cash box with a new drive
  EXPECT_EQ(session.current_id().value(), 7);
  EXPECT_EQ(session.current().value(), (Current{1, 11}));

  session.connect({2, 20});
  EXPECT_EQ(session.current_id().error(), SessionError::NotLoggedIn);
  session.set_coworker(8);
  session.connect({2, 20});
  EXPECT_EQ(session.current_id().value(), 8);
  session.clear_coworker();
  EXPECT_EQ(session.current_id().error(), SessionError::NotLoggedIn);
}

// The second connect reuses the same cash box and drive, yet it still empties the cash-box cache.
// Clearing depends only on the connect happening, not on what changed.
TEST(SessionStore, AConnectEmptiesTheCashBoxCacheButNotTheGlobalOne) {
  SessionStore session;
  session.connect({1, 10});
  auto generation = session.snapshot()->generation;
  ASSERT_TRUE(session.cache_setting(generation, "a", "1"));
  ASSERT_TRUE(session.cache_setting(generation, "absent", std::nullopt));
  session.cache_global_setting("g", "2");
  EXPECT_EQ(session.cached_setting("a"), std::optional<std::optional<std::string>>("1"));
  // A key known to have no value is a cached entry too.
  EXPECT_EQ(session.cached_setting("absent"), std::make_optional(std::optional<std::string>()));
  EXPECT_EQ(session.cached_setting("b"), std::nullopt);

  session.connect({1, 10});
  EXPECT_EQ(session.cached_setting("a"), std::nullopt);
  EXPECT_EQ(session.cached_global_setting("g"), std::optional<std::optional<std::string>>("2"));
}

// Simulates a read racing a connect. The generation taken for cash box 1 is stale after connecting
// to 2, so its value is rejected, while a fresh snapshot's generation is accepted.
TEST(SessionStore, AValueReadBeforeAConnectIsNotCachedForTheNewCashBox) {
  SessionStore session;
  session.connect({1, 10});
  auto before = session.snapshot().value();
  session.connect({2, 20});  // lands between the read of the cash box and the insert
  EXPECT_FALSE(session.cache_setting(before.generation, "k", "value of cash box 1"));
  EXPECT_EQ(session.cached_setting("k"), std::nullopt);
  EXPECT_TRUE(session.cache_setting(session.snapshot()->generation, "k", "value of cash box 2"));
}

// The second call names cash box 4 while 5 is connected, so the store keeps {5,50} unchanged.
TEST(SessionStore, ADocumentsDriveReplacesOnlyTheDrive) {
  SessionStore session;
  session.connect({4, 40});
  EXPECT_TRUE(session.replace_fiscal_drive(4, 41));
  EXPECT_EQ(session.current().value(), (Current{4, 41}));
  // A connect to another cash box came in between: its drive stays.
  session.connect({5, 50});
  EXPECT_FALSE(session.replace_fiscal_drive(4, 42));
  EXPECT_EQ(session.current().value(), (Current{5, 50}));
}

// A coroutine that takes `lock`, notes its name, holds the lock across a few scheduler turns
// and notes its name again as it releases.
asio::awaitable<void> hold(const Backend& backend, std::string name, std::vector<std::string>& trace) {
  auto guard = co_await backend.lock_kkt();
  trace.push_back("+" + name);
  // Three posted yields give the other coroutines turns to run while the lock is held. Any overlap
  // would show as a second "+" before this "-".
  for (int i = 0; i < 3; ++i) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  trace.push_back("-" + name);
}

// The coroutines are spawned as a, b, c. With FIFO waiting, each enters only after the previous
// one releases, giving strictly paired +/- entries.
TEST(Locks, RegisterLockHoldersFollowEachOtherInArrivalOrder) {
  TestBackend tb;
  asio::io_context context;
  std::vector<std::string> trace;
  for (auto name : {"a", "b", "c"}) asio::co_spawn(context, hold(tb.backend, name, trace), asio::detached);
  context.run();
  EXPECT_EQ(trace, (std::vector<std::string>{"+a", "-a", "+b", "-b", "+c", "-c"}));
}

TEST(Locks, AGuardMovedIntoASpawnedTaskHoldsUntilTheTaskEnds) {
  TestBackend tb;
  // The copy shares the same kkt_lock pointer, so its lock_kkt waits on the same mutex.
  Backend copy = tb.backend;  // copies share the one lock
  asio::io_context context;
  std::vector<std::string> trace;
  asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        auto guard = co_await tb.backend.lock_kkt();
        trace.push_back("taken");
        auto executor = co_await asio::this_coro::executor;
        // The guard is moved into the detached task. The outer coroutine returns at once while the
        // lock stays held until the task's 20 ms timer fires and it unlocks.
        asio::co_spawn(
            executor,
            [&trace, guard = std::move(guard)]() mutable -> asio::awaitable<void> {
              asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(20));
              co_await timer.async_wait(asio::use_awaitable);
              trace.push_back("task ends");
              guard.unlock();
            },
            asio::detached);
        trace.push_back("taker returns");
      },
      asio::detached);
  asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        auto guard = co_await copy.lock_kkt();
        trace.push_back("second holder");
      },
      asio::detached);
  context.run();
  // "second holder" comes only after "task ends", which shows the lock moved with the guard, not
  // with the coroutine that took it.
  EXPECT_EQ(trace, (std::vector<std::string>{"taken", "taker returns", "task ends", "second holder"}));
}

TEST(Locks, ACancelledWaiterNeverKeepsTheLock) {
  TestBackend tb;
  asio::io_context context;
  // The holder lets go when the test cancels this wait, never by the clock.
  asio::steady_timer release(context, std::chrono::hours(1));
  asio::cancellation_signal cancel;
  std::vector<std::string> trace;
  std::exception_ptr outcome;
  asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        auto guard = co_await tb.backend.lock_kkt();
        trace.push_back("first");
        co_await release.async_wait(asio::as_tuple(asio::use_awaitable));
      },
      asio::detached);
  asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        auto guard = co_await tb.backend.lock_kkt();
        trace.push_back("cancelled waiter got the lock");
      },
      asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr error) { outcome = error; }));
  asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        auto guard = co_await tb.backend.lock_kkt();
        trace.push_back("third");
      },
      asio::detached);
  // poll runs only ready work. The first coroutine now holds the lock and the other two are
  // queued.
  context.poll();
  ASSERT_EQ(tb.backend.kkt_lock->waiters(), 2u);

  // Terminal cancellation removes only the second waiter from the queue, leaving one.
  cancel.emit(asio::cancellation_type::terminal);
  context.poll();
  EXPECT_TRUE(outcome);
  EXPECT_EQ(tb.backend.kkt_lock->waiters(), 1u);

  // Cancelling the timer completes its wait, and as_tuple turns the error into a value instead of
  // a throw. The first holder then ends and releases to the third.
  release.cancel();
  context.run();
  EXPECT_EQ(trace, (std::vector<std::string>{"first", "third"}));
  // After every coroutine finishes, try_lock succeeds, so the cancelled waiter left no hold
  // behind.
  EXPECT_TRUE(tb.backend.kkt_lock->try_lock().has_value());
}

TEST(Locks, TheUpdateLockIsIndependentOfTheRegisterLock) {
  TestBackend tb;
  auto both = TestBackend::run([&]() -> asio::awaitable<bool> {
    auto register_guard = co_await tb.backend.lock_kkt();
    // Taking the update lock while the register lock is held completes, because the two are
    // separate mutexes. Both guards release when the coroutine returns.
    auto update_guard = co_await lock::acquire(tb.backend);
    co_return register_guard.owns_lock() && update_guard.owns_lock();
  }());
  EXPECT_TRUE(both);
  EXPECT_TRUE(tb.backend.update_lock->try_lock().has_value());
}

// Three states are checked: before any connect, the session error with reply code 1. Connected
// with the row present, the cash 12345 and serial number from the row. Row deleted, a storage
// error with the database reply text.
TEST(CurrentCashbox, NeedsAConnectedCashBoxWhoseRowStillExists) {
  TestBackend tb;
  auto before = TestBackend::run(tb.backend.current_cashbox());
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error().to_reply().code, 1u);
  EXPECT_EQ(before.error().to_reply().reason, "Требуется подключение к кассе.");

  tb.exec("INSERT INTO cashbox (id, number, cash) VALUES (5, '0001', 12345)");
  // Drive id 0 is enough here, because current_cashbox reads only the cash box id.
  tb.backend.session->connect({5, 0});
  auto cash = TestBackend::run(tb.backend.current_cashbox());
  ASSERT_TRUE(cash) << cash.error();
  EXPECT_EQ(*cash, 12345);
  auto row = TestBackend::run(helpers::current_cashbox(tb.backend));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->number, "0001");

  tb.exec("DELETE FROM cashbox WHERE id = 5");
  auto gone = TestBackend::run(tb.backend.current_cashbox());
  ASSERT_FALSE(gone);
  ASSERT_NE(gone.error().get<storage::Error>(), nullptr);
  EXPECT_EQ(gone.error().to_reply().reason, "Ошибка БД");
}

}  // namespace
}  // namespace backend
