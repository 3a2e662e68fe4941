#include "util/log.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/ostream_sink.h>

#include <atomic>
#include <sstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "util/log_capture.hpp"

namespace {

TEST(LogLevel, WordsInAnyCaseOtherWordsMeanInfo) {
  using L = util::log::Level;
  const std::pair<const char*, L> cases[] = {
      {"off", L::off},     {"OFF", L::off},     {"error", L::err},  {"Error", L::err},
      {"warn", L::warn},   {"WARN", L::warn},   {"info", L::info},  {"debug", L::debug},
      {"DeBuG", L::debug}, {"trace", L::trace}, {"TRACE", L::trace}, {"warning", L::info},
      {"", L::info},       {"verbose", L::info},
  };
  for (auto [word, level] : cases) EXPECT_EQ(util::log::parse_level(word), level) << word;
}

TEST(LogLevel, TheLongestWholeComponentPrefixDecides) {
  using L = util::log::Level;
  // A logger made before the levels are set follows them too.
  auto& early = util::log::get("http_server::listener::accept");
  util::log::set_levels(L::err, {{"http_server", L::trace}, {"http_server::listener", L::warn}, {"backend::ofd", L::off}});
  const std::pair<const char*, L> cases[] = {
      {"http_server", L::trace},
      {"http_server::routes", L::trace},
      {"http_server::listener", L::warn},
      {"http_server::listener::accept", L::warn},
      {"http_servers", L::err},
      {"http", L::err},
      {"tessel_service::http", L::err},
      {"backend", L::err},
      {"backend::ofd", L::off},
      {"backend::ofdx", L::err},
  };
  for (auto [target, level] : cases) {
    EXPECT_EQ(util::log::level_of(target), level) << target;
    EXPECT_EQ(util::log::get(target).level(), level) << target;
  }
  EXPECT_EQ(early.level(), L::warn);
  // One level for all forgets the prefixes.
  util::log::set_level(L::info);
  EXPECT_EQ(util::log::get("http_server").level(), L::info);
}

// Runs `body` on a new thread, started with `name` (none when empty), and waits for it.
void run_on_log_thread(const std::string& name, std::function<void()> body) {
  std::thread(util::log::guard_thread(name, std::move(body))).join();
}

TEST(ThreadFailure, EndsTheThreadOnlyAndNamesIt) {
  util::log::LogCapture log;
  bool after_throw = false;
  int line = 0;
  run_on_log_thread("db", [&] {
    line = __LINE__ + 1;
    throw util::log::Failure("disk full");
    after_throw = true;
  });
  run_on_log_thread("", [] { throw std::runtime_error("no place known"); });
  run_on_log_thread("wna-event-loop", [] { throw 42; });
  EXPECT_FALSE(after_throw);
  util::log::report_failure("start-up failed");  // on the test's own first thread
  const std::vector<std::string> expected = {
      std::string("thread 'db' failed: disk full at ") + __FILE__ + ":" + std::to_string(line),
      "thread '<unnamed>' failed: no place known",
      "thread 'wna-event-loop' failed: unknown exception",
      "thread 'main' failed: start-up failed",
  };
  EXPECT_EQ(log.texts("crash"), expected);
  EXPECT_EQ(log.lines("error [crash]").size(), 4u);
}

TEST(ThreadFailure, NamesReachTheSystemCutToFifteenBytes) {
  std::string seen, recorded;
  run_on_log_thread("a-rather-long-thread-name", [&] {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    seen = buf;
    recorded = util::log::thread_name();
  });
  EXPECT_EQ(seen, "a-rather-long-t");
  EXPECT_EQ(recorded, "a-rather-long-thread-name");
}

TEST(ThreadFailure, NothingIsWrittenWhenTheRootIsOff) {
  util::log::LogCapture log(util::log::Level::off);
  run_on_log_thread("db", [] { throw std::runtime_error("boom"); });
  EXPECT_TRUE(log.lines().empty());
}

TEST(ThreadFailureDeathTest, AnUnguardedThreadLeavesItsRecordBeforeTheProcessEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        // Standard error is the record's way out of the dying child.
        util::log::set_sinks({});
        util::log::install_failure_hook();
        std::thread([] {
          util::log::name_thread("shm");
          throw std::runtime_error("channel broke");
        }).join();
      },
      "\\[crash\\] \\[error\\] thread 'shm' failed: channel broke");
}

TEST(Log, NamedLoggersShareSinksAndLevel) {
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  sink->set_pattern("%l [%n] %v");
  util::log::set_sinks({sink});
  util::log::set_level(util::log::Level::info);

  auto& codec = util::log::get("kkt_session::codec");
  EXPECT_EQ(&codec, &util::log::get("kkt_session::codec"));
  EXPECT_FALSE(util::log::enabled("kkt_session::codec", util::log::Level::debug));
  codec.debug("hidden");
  codec.info("shown {}", 1);
  util::log::set_level(util::log::Level::debug);
  EXPECT_TRUE(util::log::enabled("storage", util::log::Level::debug));
  util::log::get("storage").debug("late logger");

  EXPECT_EQ(out.str(), "info [kkt_session::codec] shown 1\ndebug [storage] late logger\n");
  util::log::set_sinks({});
}

// A sink that keeps the last text it wrote in memory of its own and counts its records.
class LastRecordSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit LastRecordSink(std::atomic<int>& written) : written_(written) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    last_.assign(msg.payload.data(), msg.payload.size());
    written_.fetch_add(1);
  }
  void flush_() override {}

 private:
  std::atomic<int>& written_;
  std::string last_;
};

// A worker (a task of the service, a database thread) logs without pause while the sinks are
// replaced again and again, each replaced sink dropped at once, as a test's capture ends while
// work it started still runs: a record under way ends on the sink it began with.
TEST(Log, SinksAreReplacedWhileAnotherThreadLogs) {
  util::log::set_level(util::log::Level::info);
  std::atomic<bool> done{false};
  std::atomic<int> written{0};
  std::thread worker([&] {
    auto& log = util::log::get("util::log_test");
    while (!done.load()) log.info("a record longer than a short string's own buffer: {}", 42);
  });
  for (int i = 0; i < 3000; ++i) util::log::set_sinks({std::make_shared<LastRecordSink>(written)});
  done = true;
  worker.join();
  util::log::set_sinks({});
  EXPECT_GT(written.load(), 0);
}

// A sink that counts its flushes into a counter that outlives it.
class FlushCountSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit FlushCountSink(int& flushes) : flushes_(flushes) {}

 protected:
  void sink_it_(const spdlog::details::log_msg&) override {}
  void flush_() override { ++flushes_; }

 private:
  int& flushes_;
};

// A library about to be unloaded ends the facade: the installed sinks are flushed and destroyed
// (their files closed), and a later use starts afresh, levels and prefixes forgotten.
TEST(Log, ReleaseEndsTheSinksAndStartsAfresh) {
  int flushes = 0;
  std::weak_ptr<spdlog::sinks::sink> watched;
  {
    auto sink = std::make_shared<FlushCountSink>(flushes);
    watched = sink;
    util::log::set_sinks({sink});
  }
  util::log::set_levels(util::log::Level::warn, {{"storage", util::log::Level::trace}});
  util::log::get("storage").trace("a record");
  util::log::get("kkt_session");
  ASSERT_FALSE(watched.expired());

  util::log::release();
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(util::log::level_of("storage"), util::log::Level::info);
  EXPECT_EQ(util::log::get("storage").level(), util::log::Level::info);
  util::log::set_sinks({});
}

}  // namespace
