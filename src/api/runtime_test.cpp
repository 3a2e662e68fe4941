// The service's runtime: its worker pool, running a task to completion from a plain thread, and
// what stopping it does to the tasks still on it, also to those awaiting blocking work.

#include "api/runtime.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "util/async.hpp"
#include "util/log_capture.hpp"

namespace tessel_service::runtime_test {

namespace asio = boost::asio;

TEST(Runtime, OneWorkerPerCoreUnlessTold) {
  const auto cores = std::max(1u, std::thread::hardware_concurrency());
  EXPECT_EQ(Runtime::start().value()->thread_count(), cores);

  // Three tasks that each wait for the other two can only finish on three threads at once.
  auto runtime = Runtime::start(3).value();
  EXPECT_EQ(runtime->thread_count(), 3u);
  std::latch all_in(3);
  std::mutex mutex;
  std::set<std::thread::id> workers;
  std::promise<void> done[3];
  for (int i = 0; i < 3; ++i) {
    asio::post(runtime->executor(), [&, i] {
      {
        std::lock_guard lock(mutex);
        workers.insert(std::this_thread::get_id());
      }
      EXPECT_TRUE(runtime->running_in_this_thread());
      all_in.arrive_and_wait();
      done[i].set_value();
    });
  }
  for (auto& d : done) ASSERT_EQ(d.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(workers.size(), 3u);
  EXPECT_EQ(workers.count(std::this_thread::get_id()), 0u);
  EXPECT_FALSE(runtime->running_in_this_thread());
}

asio::awaitable<int> answer_later(int value) {
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(5));
  co_await timer.async_wait(asio::use_awaitable);
  co_return value;
}

asio::awaitable<int> fail_later() {
  co_await answer_later(0);
  throw std::runtime_error("no answer");
}

TEST(Runtime, BlockOnGivesTheResultOrTheException) {
  auto runtime = Runtime::start(2).value();
  EXPECT_EQ(runtime->block_on(answer_later(41)), 41);
  EXPECT_THROW(runtime->block_on(fail_later()), std::runtime_error);
}

TEST(Runtime, BlockOnAfterTheShutdownThrowsInsteadOfWaiting) {
  auto runtime = Runtime::start(1).value();
  runtime->shutdown();
  auto blocked = std::async(std::launch::async, [&] {
    try {
      (void)runtime->block_on(answer_later(1));
    } catch (const std::future_error&) {
      return true;
    }
    return false;
  });
  ASSERT_EQ(blocked.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "block_on waits for ever";
  EXPECT_TRUE(blocked.get());
}

TEST(Runtime, AnExceptionEscapingAHandlerIsLoggedAndTheWorkerGoesOn) {
  auto runtime = Runtime::start(1).value();
  util::log::LogCapture log;
  asio::post(runtime->executor(), [] { throw std::runtime_error("boom"); });
  EXPECT_EQ(runtime->block_on(answer_later(7)), 7);  // the pool's one worker still serves
  EXPECT_EQ(log.lines("error [tessel_service]"),
            std::vector<std::string>{"error [tessel_service] runtime task failed: boom"});
}

// Waits on a long timer, holding `held` meanwhile.
asio::awaitable<void> park(std::shared_ptr<void> held) {
  (void)held;
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
  co_await timer.async_wait(asio::use_awaitable);
}

TEST(Runtime, ShutdownDropsTheTasksStillOnItAndWhatTheyHold) {
  auto runtime = Runtime::start(2).value();
  auto sentinel = std::make_shared<int>(0);
  asio::co_spawn(runtime->executor(), park(sentinel), asio::detached);
  // A task holding the runtime itself would keep it alive: shutdown breaks the circle.
  std::weak_ptr<Runtime> watch = runtime;
  asio::co_spawn(runtime->executor(), park(runtime), asio::detached);
  runtime->block_on(answer_later(0));  // both are parked by now
  EXPECT_EQ(sentinel.use_count(), 2);

  runtime->shutdown();
  EXPECT_EQ(sentinel.use_count(), 1);
  runtime->shutdown();  // once is enough; again is harmless
  runtime.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(Runtime, TheLastHandleReleasedInsideOneOfItsOwnTasks) {
  auto runtime = Runtime::start(2).value();
  std::weak_ptr<Runtime> watch = runtime;
  std::promise<void> released;
  const auto executor = runtime->executor();
  asio::post(executor, [owned = std::move(runtime), &released]() mutable {
    owned.reset();  // the runtime ends here, on its own worker, which it must not wait for
    released.set_value();
  });
  ASSERT_EQ(released.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(watch.expired());
}

// Awaits blocking work that waits for `go`, holding `held`; sets `resumed` if it ever gets past it.
asio::awaitable<void> await_blocking(std::shared_ptr<void> held, std::latch& started, std::shared_future<void> go,
                                     std::atomic<bool>& resumed) {
  (void)held;
  // A named job: g++ 12 destroys a class temporary of a co_await expression twice when the frame
  // is destroyed there.
  auto job = [&started, go] {
    started.count_down();
    (void)go.wait_for(std::chrono::seconds(10));
  };
  co_await util::run_blocking(std::move(job));
  resumed = true;
}

// Blocking work outlasts its runtime: whether the runtime is destroyed or only shut down while
// the work runs, the work's end neither touches a freed context nor resumes the task, and the
// task's frame (with what it holds) is released then rather than kept for good.
TEST(Runtime, BlockingWorkEndingAfterTheRuntimeStoppedDropsItsTask) {
  for (const bool destroyed : {true, false}) {
    SCOPED_TRACE(destroyed ? "runtime destroyed" : "runtime shut down, its handle still held");
    auto runtime = Runtime::start(2).value();
    auto sentinel = std::make_shared<int>(0);
    std::latch started(1);
    std::promise<void> go;
    std::atomic<bool> resumed = false;
    asio::co_spawn(runtime->executor(), await_blocking(sentinel, started, go.get_future().share(), resumed),
                   asio::detached);
    started.wait();
    if (destroyed) {
      runtime.reset();
    } else {
      runtime->shutdown();
    }
    EXPECT_EQ(sentinel.use_count(), 2);  // the task waits on the blocking pool
    go.set_value();
    ASSERT_TRUE(util::wait_for_blocking_jobs(std::chrono::seconds(10)));
    EXPECT_FALSE(resumed);
    EXPECT_EQ(sentinel.use_count(), 1);
  }
}

// Whether blocking work's result comes back to a worker of `runtime`.
asio::awaitable<bool> back_on_a_worker(const Runtime& runtime) {
  const int value = co_await util::run_blocking([] { return 5; });
  co_return value == 5 && runtime.running_in_this_thread();
}

// A runtime that goes on resumes the task on one of its workers as usual.
TEST(Runtime, BlockingWorkResumesItsTaskOnTheRuntime) {
  auto runtime = Runtime::start(2).value();
  EXPECT_TRUE(runtime->block_on(back_on_a_worker(*runtime)));
}

}  // namespace tessel_service::runtime_test
