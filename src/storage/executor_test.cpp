// The database thread and its handle: order, failures, abandoned and cancelled callers, stop,
// abandonment, and both waiting forms.

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>
#include <latch>
#include <set>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>

#include "storage/executor.hpp"
#include "storage/open.hpp"
#include "storage/test_support.hpp"

namespace storage {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A job that inserts one setting row with `key` and returns its id.
auto insert_setting(std::string key) {
  // The lambda owns its copy of the key, so the job stays valid after the caller's string is gone.
  return [key = std::move(key)](Connection& c) -> DbResult<std::int64_t> {
    auto r = c.execute("INSERT INTO setting (key, value) VALUES (:key, 'v')", {{":key", key}});
    if (!r) return std::unexpected(r.error());
    // The rowid is read in the same job that inserted, so no other job's insert can run in
    // between.
    return c.last_insert_rowid();
  };
}

auto count_settings() {
  return [](Connection& c) -> DbResult<std::int64_t> {
    // If prepare or step fails, the job returns that error; otherwise it reads column 0 of the
    // single COUNT row.
    auto st = c.prepare("SELECT COUNT(*) FROM setting");
    if (!st) return std::unexpected(st.error());
    if (auto row = st->step(); !row) return std::unexpected(row.error());
    return st->get<std::int64_t>(0);
  };
}

// Holds the database thread inside a job until released.
struct Blocker {
  // entered_promise tells the test that the database thread is inside the job. release is shared
  // so the job can wait on it until the test sets release_promise.
  std::promise<void> entered_promise, release_promise;
  std::shared_future<void> release = release_promise.get_future().share();

  auto job() {
    // While this job waits, the database thread runs nothing else, so every job queued meanwhile
    // stays in the channel. The lambda captures this, so the Blocker must outlive the job.
    return [this](Connection&) -> DbResult<void> {
      entered_promise.set_value();
      release.wait();
      return {};
    };
  }
};

class ExecutorTest : public ::testing::Test {
 protected:
  // Each test gets a fresh file in its own temporary directory, and the thread is started on the
  // connection that open returned.
  void SetUp() override {
    auto conn = storage::open(dir.path());
    ASSERT_TRUE(conn.has_value());
    auto started = executor::start(std::move(*conn));
    ASSERT_TRUE(started.has_value());
    storage.emplace(std::move(started->storage));
    thread.emplace(std::move(started->thread));
  }
  // Dropping the last handle lets the thread see Disconnected. Resetting the DbThread then stops
  // the thread if it still runs and joins it.
  void TearDown() override {
    storage.reset();
    thread.reset();
  }
  // The rows of the file after the thread has ended, through a connection of its own.
  std::vector<std::string> stored_keys() {
    // This opens a connection separate from the thread's own. The tests call it only after the
    // thread has been stopped or joined.
    auto conn = test::raw_connection(dir.path() / "storage.sqlite");
    return test::rows(conn, "SELECT key FROM setting ORDER BY key");
  }

  test::TempDir dir;
  std::optional<Storage> storage;
  std::optional<DbThread> thread;
};

TEST_F(ExecutorTest, RunsJobsInOrderOnTheThreadNamedDb) {
  auto first = storage->run_blocking(insert_setting("a"));
  ASSERT_TRUE(first.has_value());
  auto second = storage->run_blocking([](Connection& c) -> DbResult<std::string> {
    auto st = c.prepare("SELECT key FROM setting");
    if (!st) return std::unexpected(st.error());
    // A step that yields no row becomes the no-rows error, so an empty table fails the has_value
    // check instead of reading a missing column.
    if (auto row = st->step(); !row || !*row) return std::unexpected(DbError::no_rows());
    return st->get<std::string>(0);
  });
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, "a");  // the second job sees the first one's row

  auto name = storage->run_blocking([](Connection&) -> DbResult<std::string> {
    char buf[16] = {};
    // The name comes from util::log::name_thread in executor::start. The 16-byte buffer is the
    // Linux limit for thread names, terminator included.
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    return std::string(buf);
  });
  EXPECT_EQ(name.value(), "db");

  // Queued from many threads at once, all answered.
  std::vector<std::thread> producers;
  std::atomic<int> ok = 0;
  // 4 producers × 25 inserts give 100 successes; with "a" from the start of the test, the count is
  // 101.
  for (int t = 0; t < 4; ++t)
    producers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i)
        if (storage->run_blocking(insert_setting(std::to_string(t) + "-" + std::to_string(i)))) ++ok;
    });
  for (auto& p : producers) p.join();
  EXPECT_EQ(ok, 100);
  EXPECT_EQ(storage->run_blocking(count_settings()).value(), 101);
}

TEST_F(ExecutorTest, AFailingJobReachesItsCallerAndTheNextJobRuns) {
  auto bad = storage->run_blocking([](Connection& c) -> DbResult<void> {
    // key is NOT NULL, so this statement fails and its DbError reaches the caller as SqlError,
    // carrying sqlite's message as text.
    auto r = c.execute("INSERT INTO setting (key) VALUES (NULL)");
    if (!r) return std::unexpected(r.error());
    return {};
  });
  ASSERT_FALSE(bad.has_value());
  ASSERT_TRUE(bad.error().is<Error::SqlError>());
  EXPECT_EQ(bad.error().text(), "NOT NULL constraint failed: setting.key");
  EXPECT_TRUE(storage->run_blocking(insert_setting("after")).has_value());

  // TypedJob::invoke catches the throw and turns it into a DbError reading "job failed: " plus
  // what(). The thread keeps running.
  auto thrown = storage->run_blocking([](Connection&) -> DbResult<int> { throw std::runtime_error("boom"); });
  ASSERT_FALSE(thrown.has_value());
  EXPECT_EQ(thrown.error().text(), "job failed: boom");
  // Only "after" was stored: the NULL insert failed and the throwing job wrote nothing.
  EXPECT_EQ(storage->run_blocking(count_settings()).value(), 1);
}

TEST_F(ExecutorTest, ATransactionLeftOpenByAJobIsRolledBack) {
  test::LogCapture log;
  auto open_tx = storage->run_blocking([](Connection& c) -> DbResult<void> {
    // BEGIN with no COMMIT, so the job returns success with its transaction still open. The
    // executor then rolls it back and logs one error.
    if (auto r = c.execute_batch("BEGIN; INSERT INTO setting (key) VALUES ('half');"); !r) return r;
    return {};
  });
  ASSERT_TRUE(open_tx.has_value());
  auto in_tx = storage->run_blocking([](Connection& c) -> DbResult<bool> { return c.in_transaction(); });
  EXPECT_EQ(in_tx.value(), false);
  // 0 rows because the rollback undid 'half'. The single storage::executor record is the rollback
  // message.
  EXPECT_EQ(storage->run_blocking(count_settings()).value(), 0);
  EXPECT_EQ(log.texts("storage::executor").size(), 1u);
}

TEST_F(ExecutorTest, AJobWhoseCallerGaveUpBeforeItsTurnDoesNotRun) {
  Blocker blocker;
  // held keeps the thread busy, so the next two jobs are still queued when the first Pending is
  // dropped.
  auto held = storage->submit(blocker.job());
  blocker.entered_promise.get_future().wait();
  {
    auto abandoned = storage->submit(insert_setting("never"));
  }  // the caller stops waiting here
  auto kept = storage->submit(insert_setting("kept"));
  blocker.release_promise.set_value();
  EXPECT_TRUE(held.get().has_value());
  EXPECT_TRUE(kept.get().has_value());
  EXPECT_EQ(storage->run_blocking(count_settings()).value(), 1);
  // Stopping and joining the thread first means stored_keys reads a file that no job is still
  // writing.
  thread.reset();
  EXPECT_EQ(stored_keys(), std::vector<std::string>{"kept"});
}

TEST_F(ExecutorTest, StopDropsQueuedJobsAndTheirCallersLearnIt) {
  test::LogCapture log;
  Blocker blocker;
  auto held = storage->submit(blocker.job());
  blocker.entered_promise.get_future().wait();
  // All 60 jobs queue behind the blocker, so when the stop arrives they wait beside it.
  std::vector<std::pair<std::string, Pending<std::int64_t>>> queued;
  for (int i = 0; i < 60; ++i) {
    auto key = fmt::format("q{:02}", i);
    queued.emplace_back(key, storage->submit(insert_setting(key)));
  }
  // The stop signal waits beside the queued jobs; neither has priority.
  std::thread stopper([&] { thread->stop(); });
  std::this_thread::sleep_for(50ms);
  blocker.release_promise.set_value();
  stopper.join();

  std::vector<std::string> acknowledged;
  int closed = 0;
  for (auto& [key, pending] : queued) {
    // A dropped job answers through TypedJob's destructor, which delivers Closed because ran_ is
    // false, so no get() blocks forever.
    auto r = pending.get();
    if (r) acknowledged.push_back(key);
    else {
      EXPECT_TRUE(r.error().is<Error::Closed>()) << r.error().debug();
      ++closed;
    }
  }
  EXPECT_GT(closed, 0);
  // The zero-padded keys q00..q59 run in queue order, so acknowledged is already in the ORDER BY
  // key order.
  EXPECT_EQ(stored_keys(), acknowledged);  // exactly the jobs that answered success ran
  EXPECT_TRUE(log.contains("debug [storage::executor] Shutdown signal received, exit."));

  // Once the thread has ended, a job is refused at once.
  auto late = storage->run_blocking(insert_setting("late"));
  ASSERT_FALSE(late.has_value());
  EXPECT_TRUE(late.error().is<Error::Closed>());
  EXPECT_FALSE(late.error().text().empty());
}

TEST_F(ExecutorTest, TheThreadEndsByItselfWhenEveryHandleIsGone) {
  test::LogCapture log;
  // Copies share one Sender, so the channel still counts one sender after storage is reset.
  auto copy = *storage;
  storage.reset();
  EXPECT_TRUE(copy.run_blocking(insert_setting("still")).has_value());  // one copy keeps it alive
  { auto gone = std::move(copy); }
  // The thread ends on its own time, so the test polls for the warning up to 200 × 5 ms = 1 s.
  for (int i = 0; i < 200 && !log.contains("warning [storage::executor] All storage connection closed, exit."); ++i)
    std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(log.contains("warning [storage::executor] All storage connection closed, exit."));
  thread.reset();  // the stop finds the thread gone and only waits
  EXPECT_FALSE(log.contains("debug [storage::executor] Shutdown signal received, exit."));
  EXPECT_EQ(stored_keys(), std::vector<std::string>{"still"});
}

TEST_F(ExecutorTest, AwaitingCallerResumesOnItsOwnExecutor) {
  asio::io_context io;
  const auto io_thread = std::this_thread::get_id();
  std::optional<std::expected<std::int64_t, Error>> result;
  std::thread::id resumed_on, ran_on;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await storage->run(insert_setting("async"));
        // The job runs on the database thread, while its reply is posted to the handler's
        // executor, so the coroutine resumes on the thread running io.run().
        result = co_await storage->run([&](Connection& c) -> DbResult<std::int64_t> {
          ran_on = std::this_thread::get_id();
          return count_settings()(c);
        });
        resumed_on = std::this_thread::get_id();
        // execute is the same as run(), and a second "async" row is accepted.
        auto failed = co_await storage->execute(insert_setting("async"));  // no UNIQUE on key: succeeds
        EXPECT_TRUE(failed.has_value());
      },
      asio::detached);
  // run_async holds a work guard while a reply is pending, so io.run() does not return before the
  // coroutine finishes.
  io.run();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->value(), 1);
  EXPECT_EQ(resumed_on, io_thread);
  EXPECT_NE(ran_on, io_thread);
}

TEST_F(ExecutorTest, ACancelledAwaitingCallerIsAnsweredAtOnceAndItsJobSkipped) {
  using namespace asio::experimental::awaitable_operators;
  Blocker blocker;
  auto held = storage->submit(blocker.job());
  blocker.entered_promise.get_future().wait();

  asio::io_context io;
  bool timer_won = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 20ms);
        // When the timer wins, || emits cancellation on the storage run's slot. Reply::cancel then
        // answers Cancelled through the notifier and marks the receiver gone, so the queued job is
        // skipped later.
        auto winner = co_await (storage->run(insert_setting("cancelled")) || timer.async_wait(asio::use_awaitable));
        timer_won = winner.index() == 1;
      },
      asio::detached);
  io.run();  // returns although the database thread is still held: the waiter was answered
  EXPECT_TRUE(timer_won);

  blocker.release_promise.set_value();
  EXPECT_TRUE(held.get().has_value());
  // 0 rows: the cancelled insert never ran.
  EXPECT_EQ(storage->run_blocking(count_settings()).value(), 0);
}

TEST_F(ExecutorTest, AwaitingAfterTheThreadEndedFailsAtOnce) {
  // After stop the channel is closed, so the push fails and dropping the job delivers Closed
  // through the notifier, which posts it to io.
  thread->stop();
  asio::io_context io;
  std::optional<std::expected<std::int64_t, Error>> result;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { result = co_await storage->run(insert_setting("x")); }, asio::detached);
  io.run();
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_TRUE(result->error().is<Error::Closed>());
}

// Producers of both kinds keep writing while the thread is stopped: every job whose caller got
// success is in the file, and no other.
TEST_F(ExecutorTest, StoppingWithJobsInFlightLosesNoAcknowledgedJob) {
  std::mutex mutex;
  std::set<std::string> acknowledged, refused;
  auto record = [&](const std::string& key, bool ok) {
    std::lock_guard lock(mutex);
    (ok ? acknowledged : refused).insert(key);
  };

  std::atomic<bool> done = false;
  std::vector<std::thread> blocking;
  for (int t = 0; t < 3; ++t)
    blocking.emplace_back([&, t] {
      // done is checked only between jobs, and a producer also returns after its first refused
      // job.
      for (int i = 0; !done; ++i) {
        auto key = fmt::format("b{}-{}", t, i);
        auto r = storage->run_blocking(insert_setting(key));
        record(key, r.has_value());
        if (!r) {
          EXPECT_TRUE(r.error().is<Error::Closed>()) << r.error().debug();
          return;
        }
      }
    });

  asio::thread_pool pool(2);
  // Each coroutine counts down after its first failed run, which comes only once the thread has
  // ended.
  std::latch coroutines_done(4);
  for (int t = 0; t < 4; ++t)
    asio::co_spawn(
        pool,
        [&, t]() -> asio::awaitable<void> {
          for (int i = 0;; ++i) {
            auto key = fmt::format("a{}-{}", t, i);
            auto r = co_await storage->run(insert_setting(key));
            record(key, r.has_value());
            if (!r) break;
          }
          coroutines_done.count_down();
        },
        asio::detached);

  std::this_thread::sleep_for(150ms);
  // Producers keep queueing during the stop: jobs dropped from the queue answer Closed, and later
  // ones are refused at push.
  thread->stop();
  done = true;
  for (auto& b : blocking) b.join();
  coroutines_done.wait();
  pool.join();

  EXPECT_GT(acknowledged.size(), 20u);
  // std::set keeps the acknowledged keys sorted, so the sorted stored rows must equal them
  // exactly, with no row missing and none extra.
  std::vector<std::string> expected(acknowledged.begin(), acknowledged.end());
  auto stored = stored_keys();
  std::ranges::sort(stored);
  EXPECT_EQ(stored, expected);
}

}  // namespace
}  // namespace storage
