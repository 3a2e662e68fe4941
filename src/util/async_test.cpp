/*
 * Exercises util::AsyncMutex, util::CancellationToken and util::run_blocking through Boost.Asio
 * coroutines driven by io_context objects that the tests run themselves. The helpers make each
 * scenario deterministic. spawn reports any escaped exception as a test failure. poll runs only
 * ready handlers, so spawned coroutines end parked at their first wait. wait_until spins until a
 * blocking thread has visibly joined the mutex queue. Most mutex tests first hold the lock with
 * try_lock, queue waiters, then release with reset(). They then check the order of acquisition,
 * the waiters() count, and that a final try_lock succeeds, so no lock was left held.
 */
#include "util/async.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/system_error.hpp>

namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using util::AsyncMutex;

// Starts a coroutine; an exception escaping it fails the test.
template <class F>
void spawn(asio::io_context& ctx, F&& body) {
  // co_spawn's completion handler receives a null exception_ptr when the coroutine finishes
  // normally, so only a non-null one is rethrown to reach its message.
  asio::co_spawn(ctx, std::forward<F>(body), [](std::exception_ptr error) {
    if (!error) return;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "coroutine failed: " << e.what();
    }
  });
}

// Runs what is ready without waiting: afterwards every spawned coroutine is parked.
void poll(asio::io_context& ctx) {
  // restart is needed because run and poll leave the context stopped once it runs out of work, and
  // later poll calls would then do nothing.
  ctx.restart();
  ctx.poll();
}

// Waits (bounded) for a condition another thread makes true.
template <class Pred>
void wait_until(Pred pred) {
  // Two seconds bounds the wait so a waiter that never queues fails the test instead of hanging
  // it; ASSERT_LT only returns from wait_until, and the caller keeps going.
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (!pred()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "condition never became true";
    std::this_thread::sleep_for(100us);
  }
}

// try_lock gives an engaged optional Guard while the mutex is free and an empty one while it is
// held; ownership moves with the Guard, and both unlock() and destroying it through
// optional::reset release the lock.
TEST(AsyncMutex, TryLockAndGuardRelease) {
  AsyncMutex mutex;
  auto first = mutex.try_lock();
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->owns_lock());
  EXPECT_FALSE(mutex.try_lock().has_value());

  // After the move the old guard reports no ownership, yet the lock stays held, now by moved.
  AsyncMutex::Guard moved = std::move(*first);
  EXPECT_FALSE(first->owns_lock());
  EXPECT_FALSE(mutex.try_lock().has_value());
  moved.unlock();
  EXPECT_FALSE(moved.owns_lock());

  auto second = mutex.try_lock();
  ASSERT_TRUE(second.has_value());
  second.reset();
  EXPECT_TRUE(mutex.try_lock().has_value());
}

// Six coroutines queue behind a held lock and must be granted it in spawn order; each keeps the
// lock across a post, so the next can only start after the previous guard dies.
TEST(AsyncMutex, CoroutinesGetTheLockInArrivalOrder) {
  asio::io_context ctx;
  AsyncMutex mutex;
  auto held = mutex.try_lock();
  std::vector<int> order;
  for (int i = 0; i < 6; ++i) {
    spawn(ctx, [&, i]() -> asio::awaitable<void> {
      auto guard = co_await mutex.lock();
      order.push_back(i);
      co_await asio::post(ctx, asio::use_awaitable);  // hold it across a suspension
    });
  }
  poll(ctx);
  // After poll every coroutine is suspended inside lock(), so all six are counted as waiters.
  EXPECT_EQ(mutex.waiters(), 6u);
  EXPECT_FALSE(mutex.try_lock().has_value()) << "try_lock must not overtake the queue";

  // Releasing the try_lock guard is expected to hand the lock to the head of the queue, starting
  // the chain of grants.
  held.reset();
  ctx.restart();
  ctx.run();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(mutex.try_lock().has_value());
}

// Threads blocked in lock_blocking and coroutines suspended in lock() are interleaved in one
// queue; each waiter is added only after the previous one is counted, so arrival order is fixed
// and must match acquisition order.
TEST(AsyncMutex, ThreadsAndCoroutinesShareOneQueue) {
  asio::io_context ctx;
  AsyncMutex mutex;
  auto held = mutex.try_lock();
  std::vector<std::string> order;  // written only while holding the lock

  std::vector<std::thread> threads;
  const auto queue_thread = [&](std::string name) {
    const std::size_t before = mutex.waiters();
    threads.emplace_back([&, name] {
      auto guard = mutex.lock_blocking();
      order.push_back(name);
    });
    // Blocks until the new thread appears in waiters(), so the next waiter cannot overtake it.
    wait_until([&] { return mutex.waiters() == before + 1; });
  };
  const auto queue_coroutine = [&](std::string name) {
    spawn(ctx, [&, name]() -> asio::awaitable<void> {
      auto guard = co_await mutex.lock();
      order.push_back(name);
    });
    // poll returns with the coroutine parked inside lock(), fixing its place in the queue.
    poll(ctx);
  };
  queue_thread("thread 0");
  queue_coroutine("coroutine 1");
  queue_thread("thread 2");
  queue_coroutine("coroutine 3");
  queue_thread("thread 4");
  ASSERT_EQ(mutex.waiters(), 5u);

  ctx.restart();
  // The context runs on its own thread so coroutines can resume while the main thread is joining
  // the blocking threads.
  std::thread runner([&] { ctx.run(); });
  held.reset();
  for (auto& t : threads) t.join();
  runner.join();
  EXPECT_EQ(order, (std::vector<std::string>{"thread 0", "coroutine 1", "thread 2", "coroutine 3",
                                             "thread 4"}));
  EXPECT_TRUE(mutex.try_lock().has_value());
}

// Races lock() against a timer with the || operator; when the timer wins, the losing lock() wait
// must leave the queue so the lock goes to the later waiter next.
TEST(AsyncMutex, WaiterThatLosesARaceLeavesTheQueue) {
  asio::io_context ctx;
  AsyncMutex mutex;
  auto held = mutex.try_lock();
  bool timed_out = false;
  std::vector<std::string> acquired;
  // The race is decided by hand (cancelling the timer's wait), never by the clock, so the test
  // holds on a loaded machine.
  asio::steady_timer timer(ctx, std::chrono::hours(1));

  spawn(ctx, [&]() -> asio::awaitable<void> {
    // as_tuple keeps the cancelled timer's error from being thrown; the result is a variant whose
    // index 1 means the timer branch finished first.
    auto result = co_await (mutex.lock() || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    timed_out = result.index() == 1;
    EXPECT_EQ(mutex.waiters(), 1u);  // only the later waiter
    EXPECT_FALSE(mutex.try_lock().has_value());
    held.reset();  // the lock must go to the later waiter, not to us
  });
  spawn(ctx, [&]() -> asio::awaitable<void> {
    auto guard = co_await mutex.lock();
    acquired.push_back("later waiter");
  });
  poll(ctx);
  ASSERT_EQ(mutex.waiters(), 2u);
  // Cancelling completes the timer wait with an error that as_tuple turns into a normal result, so
  // the timer branch wins the race.
  timer.cancel();
  ctx.restart();
  ctx.run();

  EXPECT_TRUE(timed_out);
  EXPECT_EQ(acquired, (std::vector<std::string>{"later waiter"}));
  EXPECT_TRUE(mutex.try_lock().has_value());
}

// With a cancellation slot bound to co_spawn, a terminal cancellation while queued must remove the
// waiter and end the coroutine with operation_aborted, and the later release must not reach it.
TEST(AsyncMutex, CancelledCoSpawnGetsAbortedAndNeverTheLock) {
  asio::io_context ctx;
  AsyncMutex mutex;
  auto held = mutex.try_lock();
  asio::cancellation_signal signal;
  bool acquired = false;
  std::exception_ptr outcome;
  asio::co_spawn(
      ctx,
      [&]() -> asio::awaitable<void> {
        auto guard = co_await mutex.lock();
        acquired = true;
      },
      asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e) { outcome = e; }));
  poll(ctx);
  ASSERT_EQ(mutex.waiters(), 1u);

  // The signal is emitted while the coroutine is parked inside lock().
  signal.emit(asio::cancellation_type::terminal);
  poll(ctx);
  EXPECT_EQ(mutex.waiters(), 0u);
  ASSERT_TRUE(outcome);
  try {
    std::rethrow_exception(outcome);
  } catch (const boost::system::system_error& e) {
    EXPECT_EQ(e.code(), asio::error::operation_aborted);
  }
  // The cancelled waiter is gone, so this release leaves the mutex free rather than granting it.
  held.reset();
  poll(ctx);
  EXPECT_FALSE(acquired);
  EXPECT_TRUE(mutex.try_lock().has_value());
}

// If a waiter's io_context is destroyed after the lock is granted to it but before it resumes, the
// grant must pass on to the next waiter.
TEST(AsyncMutex, LockHandedToAWaiterThatIsGonePassesOn) {
  AsyncMutex mutex;
  auto held = mutex.try_lock();
  auto doomed_ctx = std::make_unique<asio::io_context>();
  asio::io_context ctx;
  bool doomed_acquired = false;
  bool next_acquired = false;

  spawn(*doomed_ctx, [&]() -> asio::awaitable<void> {
    auto guard = co_await mutex.lock();
    doomed_acquired = true;
  });
  poll(*doomed_ctx);
  spawn(ctx, [&]() -> asio::awaitable<void> {
    auto guard = co_await mutex.lock();
    next_acquired = true;
  });
  poll(ctx);
  ASSERT_EQ(mutex.waiters(), 2u);

  held.reset();         // granted to the first waiter: its resumption is queued on doomed_ctx
  doomed_ctx.reset();   // ...which never runs it
  // Only ctx is polled, so next_acquired being true shows the grant moved on when doomed_ctx was
  // destroyed.
  poll(ctx);
  EXPECT_FALSE(doomed_acquired);
  EXPECT_TRUE(next_acquired);
  EXPECT_TRUE(mutex.try_lock().has_value());
}

// An exception thrown while holding the guard unwinds the coroutine frame and destroys the guard,
// which must release the lock to the waiting coroutine.
TEST(AsyncMutex, GuardDroppedByAnExceptionUnlocks) {
  asio::io_context ctx;
  AsyncMutex mutex;
  auto held = mutex.try_lock();
  std::string failure;
  bool next_acquired = false;
  asio::co_spawn(
      ctx,
      [&]() -> asio::awaitable<void> {
        auto guard = co_await mutex.lock();
        throw std::runtime_error("failed while holding the lock");
      },
      [&](std::exception_ptr e) {
        try {
          if (e) std::rethrow_exception(e);
        } catch (const std::runtime_error& error) {
          failure = error.what();
        }
      });
  spawn(ctx, [&]() -> asio::awaitable<void> {
    auto guard = co_await mutex.lock();
    next_acquired = true;
  });
  poll(ctx);
  held.reset();
  ctx.restart();
  ctx.run();
  EXPECT_EQ(failure, "failed while holding the lock");
  EXPECT_TRUE(next_acquired);
  EXPECT_TRUE(mutex.try_lock().has_value());
}

// Three coroutines on each of two contexts plus one plain thread each take the lock kRounds times;
// inside, max_inside and counter are unsynchronized, so only mutual exclusion keeps counter exact
// and max_inside at 1.
TEST(AsyncMutex, ExcludesAcrossIoContextsAndThreadsAndResumesOnOwnThread) {
  AsyncMutex mutex;
  asio::io_context ctx_a, ctx_b;
  constexpr int kRounds = 100;
  constexpr int kCoroutinesPerContext = 3;
  // Touched only under the lock: a second holder would show as inside > 1 or a lost increment.
  int inside = 0, max_inside = 0, counter = 0;
  std::atomic<bool> wrong_thread{false};
  std::thread::id thread_a, thread_b;

  const auto worker = [&](asio::io_context& ctx, const std::thread::id& own) {
    return [&]() -> asio::awaitable<void> {
      for (int i = 0; i < kRounds; ++i) {
        auto guard = co_await mutex.lock();
        // A coroutine granted the lock must resume on the thread running its own context, not on
        // whichever thread released it.
        if (std::this_thread::get_id() != own) wrong_thread = true;
        max_inside = std::max(max_inside, ++inside);
        ++counter;
        // Suspends while still holding the lock, giving the other context and the plain thread
        // time to contend.
        co_await asio::post(ctx, asio::use_awaitable);
        --inside;
      }
    };
  };
  for (int i = 0; i < kCoroutinesPerContext; ++i) {
    // worker captures thread_a and thread_b by reference; the runner threads fill them in before
    // either context runs.
    spawn(ctx_a, worker(ctx_a, thread_a));
    spawn(ctx_b, worker(ctx_b, thread_b));
  }
  // Each thread records its id before running its context; the plain thread joins the contest.
  std::atomic<int> ready{0};
  std::thread run_a([&] {
    thread_a = std::this_thread::get_id();
    ++ready;
    while (ready < 3) std::this_thread::yield();
    ctx_a.run();
  });
  std::thread run_b([&] {
    thread_b = std::this_thread::get_id();
    ++ready;
    while (ready < 3) std::this_thread::yield();
    ctx_b.run();
  });
  std::thread plain([&] {
    ++ready;
    while (ready < 3) std::this_thread::yield();
    for (int i = 0; i < kRounds; ++i) {
      auto guard = mutex.lock_blocking();
      max_inside = std::max(max_inside, ++inside);
      ++counter;
      std::this_thread::yield();
      --inside;
    }
  });
  run_a.join();
  run_b.join();
  plain.join();

  // Two contexts times three coroutines plus the plain thread, each doing 100 rounds: 7 * 100 =
  // 700 increments.
  EXPECT_EQ(counter, kRounds * (2 * kCoroutinesPerContext + 1));
  EXPECT_EQ(max_inside, 1);
  EXPECT_FALSE(wrong_thread);
  EXPECT_TRUE(mutex.try_lock().has_value());
}

// A waiter repeatedly races lock() against a short timer while another thread keeps taking and
// releasing the lock, so cancellation sometimes lands during a hand-over; either way no waiter or
// held lock may remain.
TEST(AsyncMutex, CancellationRacingTheHandOverNeverLeaksTheLock) {
  AsyncMutex mutex;
  asio::io_context ctx;
  std::atomic<bool> done{false};
  int won = 0, lost = 0;
  spawn(ctx, [&]() -> asio::awaitable<void> {
    asio::steady_timer timer(ctx);
    for (int i = 0; i < 300; ++i) {
      // i % 3 * 20 cycles the timeout through 0, 20 and 40 microseconds.
      timer.expires_after(std::chrono::microseconds(i % 3 * 20));
      // When lock() wins, its guard lives in result and is released at the end of the iteration.
      auto result = co_await (mutex.lock() || timer.async_wait(asio::use_awaitable));
      (result.index() == 0 ? won : lost)++;
    }
    done = true;
  });
  std::thread other([&] {
    while (!done) {
      auto guard = mutex.lock_blocking();
      std::this_thread::sleep_for(30us);  // about as long as the waiter's patience
    }
  });
  ctx.run();
  other.join();
  EXPECT_EQ(won + lost, 300);
  EXPECT_EQ(mutex.waiters(), 0u);
  EXPECT_TRUE(mutex.try_lock().has_value());
}

// Copies share one flag: cancelling the original is seen through the copy, and a second cancel()
// leaves it cancelled.
TEST(CancellationToken, CopiesShareTheFlag) {
  util::CancellationToken token;
  const util::CancellationToken copy = token;
  EXPECT_FALSE(copy.is_cancelled());
  token.cancel();
  EXPECT_TRUE(copy.is_cancelled());
  token.cancel();  // idempotent
  EXPECT_TRUE(token.is_cancelled());
}

// A single cancel() from the main thread must resume each waiter on the thread running its own
// context.
TEST(CancellationToken, WakesWaitersOnEveryContextOnTheirOwnThreads) {
  util::CancellationToken token;
  asio::io_context ctx_a, ctx_b;
  std::thread::id thread_a, thread_b, woke_a, woke_b;
  spawn(ctx_a, [&, token]() -> asio::awaitable<void> {
    co_await token.cancelled();
    woke_a = std::this_thread::get_id();
  });
  spawn(ctx_b, [&, token]() -> asio::awaitable<void> {
    co_await token.cancelled();
    woke_b = std::this_thread::get_id();
  });
  poll(ctx_a);
  poll(ctx_b);  // both parked
  ctx_a.restart();
  ctx_b.restart();
  std::thread run_a([&] { thread_a = std::this_thread::get_id(); ctx_a.run(); });
  std::thread run_b([&] { thread_b = std::this_thread::get_id(); ctx_b.run(); });
  // Cancelling through a temporary copy shows that the flag and its waiters are shared by every
  // copy.
  util::CancellationToken(token).cancel();
  run_a.join();
  run_b.join();
  EXPECT_EQ(woke_a, thread_a);
  EXPECT_EQ(woke_b, thread_b);
}

// A wait that starts after cancel() completes during the first run without any further cancel.
TEST(CancellationToken, AlreadyCancelledCompletesAtOnce) {
  util::CancellationToken token;
  token.cancel();
  asio::io_context ctx;
  bool woke = false;
  spawn(ctx, [&]() -> asio::awaitable<void> {
    co_await token.cancelled();
    woke = true;
  });
  ctx.run();
  EXPECT_TRUE(woke);
}

// When the timer wins, the abandoned cancelled() wait must be removed; otherwise the context would
// keep work and run_for would not stop early.
TEST(CancellationToken, AbandonedWaitLeavesNothingBehind) {
  util::CancellationToken token;
  asio::io_context ctx;
  bool timer_won = false;
  spawn(ctx, [&]() -> asio::awaitable<void> {
    asio::steady_timer timer(ctx, 1ms);
    auto result = co_await (token.cancelled() || timer.async_wait(asio::use_awaitable));
    timer_won = result.index() == 1;
  });
  ctx.run_for(1s);
  EXPECT_TRUE(ctx.stopped()) << "a forgotten waiter keeps the context busy";
  EXPECT_TRUE(timer_won);
  token.cancel();  // no one left to wake
}

// run_blocking runs its function on another thread and resumes the awaiting coroutine on the
// context's thread with the returned value, including a move-only unique_ptr and void.
TEST(RunBlocking, ReturnsValuesOnTheCallersThread) {
  asio::io_context ctx;
  const auto caller = std::this_thread::get_id();
  std::thread::id worker;
  int number = 0;
  std::string text;
  std::unique_ptr<int> owned;
  bool void_ran = false;
  bool resumed_on_caller = true;
  spawn(ctx, [&]() -> asio::awaitable<void> {
    number = co_await util::run_blocking([&] {
      worker = std::this_thread::get_id();
      return 42;
    });
    resumed_on_caller &= std::this_thread::get_id() == caller;
    text = co_await util::run_blocking([] { return std::string("register answered"); });
    owned = co_await util::run_blocking([] { return std::make_unique<int>(7); });
    co_await util::run_blocking([&] { void_ran = true; });
    resumed_on_caller &= std::this_thread::get_id() == caller;
  });
  ctx.run();
  EXPECT_EQ(number, 42);
  EXPECT_NE(worker, caller);
  // A default-constructed thread::id would mean the function never set worker.
  EXPECT_NE(worker, std::thread::id{});
  EXPECT_EQ(text, "register answered");
  ASSERT_TRUE(owned);
  EXPECT_EQ(*owned, 7);
  EXPECT_TRUE(void_ran);
  EXPECT_TRUE(resumed_on_caller);
}

// An exception thrown inside the blocking function is rethrown at the co_await in the coroutine.
TEST(RunBlocking, ExceptionReachesTheAwaitingCoroutine) {
  asio::io_context ctx;
  std::string caught;
  spawn(ctx, [&]() -> asio::awaitable<void> {
    try {
      co_await util::run_blocking([]() -> int { throw std::runtime_error("port is gone"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
  });
  ctx.run();
  EXPECT_EQ(caught, "port is gone");
}

}  // namespace
