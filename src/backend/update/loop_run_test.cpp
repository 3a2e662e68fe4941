// The background update check: runs against the fake back office over HTTPS, the outcome kept in
// the stored state by its kind, the update lock, and the loop's timing.

#include "backend/update/loop.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend/update/update_test_support.hpp"
#include "util/log_capture.hpp"

namespace backend::update::detail_loop_run_test {

using namespace std::chrono_literals;
using backend::testing::TestBackend;
using fake_backoffice::Reply;
using testing::installer_archive;
using testing::release;
using testing::UpdateFixture;

class Looping : public UpdateFixture, public ::testing::Test {
 protected:
  // One run of run_check, driven to completion on the test backend.
  UpdateState run() { return TestBackend::run(run_check(tb.backend, options)); }
};

TEST_F(Looping, OutcomesAreKeptByKind) {
  // Transport, transport, critical, success, transport: each kind clears the other.
  fake.push(fake_backoffice::update_check_path(), Reply::refusal(500, "first"));
  // A 502 with an HTML body is a second transport failure of a different kind of reply.
  fake.push(fake_backoffice::update_check_path(), Reply::raw(502, "<html/>", "text/html"));
  // A 400 is the one reply that is recorded as critical.
  fake.push(fake_backoffice::update_check_path(), Reply::refusal(400, "bad"));
  fake_backoffice::set_update_check(fake, {.current_version = "4.1.0"});

  auto state = run();
  EXPECT_TRUE(state.last_transport_error.starts_with("Не удалось запросить у backoffice проверку обновлений ("))
      << state.last_transport_error;
  EXPECT_EQ(state.last_critical_error, "null");
  // Kept to show that a second failure of the same kind replaces the text and does not keep the
  // first.
  const auto first = state.last_transport_error;

  state = run();
  EXPECT_TRUE(state.last_transport_error.starts_with("Не удалось запросить у backoffice проверку обновлений ("));
  EXPECT_NE(state.last_transport_error, first);  // the text of the second failure
  EXPECT_EQ(state.last_critical_error, "null");

  state = run();
  // The critical failure cleared the transport field.
  EXPECT_EQ(state.last_transport_error, "null");
  EXPECT_EQ(state.last_critical_error,
            "Ошибка валидации со стороны backoffice (Ошибка время выполнении backoffice api: Статус 400, Сообщение: bad)")
      << state.last_critical_error;

  state = run();
  EXPECT_EQ(state.last_transport_error, "null");
  EXPECT_EQ(state.last_critical_error, "null");
  // The success also takes the back office's version into the state.
  EXPECT_EQ(state.current_version, "4.1.0");
  // The returned state is the one that was saved.
  EXPECT_EQ(load(), state);  // saved
}

TEST_F(Looping, TheFailureTextIsWhatFollowsTheErrorRecord) {
  fake.push(fake_backoffice::update_check_path(), Reply::refusal(400, "bad"));
  util::log::LogCapture log;
  const auto state = run();
  const auto errors = log.texts("backend::update");
  const std::string prefix = "Проверка обновлений завершена с ошибкой: ";
  std::string logged;
  for (const auto& text : errors) {
    // The last matching log text is kept, which is the failure text that run_check logged.
    if (text.starts_with(prefix)) logged = text.substr(prefix.size());
  }
  // The stored failure text is exactly what follows the log's prefix.
  EXPECT_EQ(logged, state.last_critical_error);
  // The stored bytes equal the serialised state that was returned.
  EXPECT_EQ(stored_state(), write_state(state));
}

// A periodic run whose newest release downloads with another sum than announced: the failure is
// stored as a transport failure and nothing of the archive is unpacked.
TEST_F(Looping, AWrongSumIsAStoredTransportFailure) {
  // The announced sum is that of other bytes, so the downloaded archive fails the check.
  fake_backoffice::set_update_check(fake, {.current_version = "4.1.0",
                                           .releases = {release("42", util::md5_hex("something else"), "4.1.1")}});
  fake_backoffice::set_release(fake, "42", installer_archive());
  const auto state = run();
  // The download failure is recorded in the transport field, wrapped in the check's own message.
  EXPECT_EQ(state.last_transport_error,
            "Не удалось скачать последнее обновление (Неверная md5-сумма только что скачанного архива)");
  EXPECT_EQ(state.releases.size(), 1u);
  EXPECT_EQ(load(), state);
  // No installer appears, so a wrong sum stops things before the unpack.
  EXPECT_FALSE(std::filesystem::exists(data() / "up2.exe"));
}

TEST_F(Looping, AnUnwritableDatabaseIsLoggedEachRun) {
  fake_backoffice::set_update_check(fake, {.current_version = "4.1.0"});
  // The triggers abort every insert and update on the settings table, so each save fails.
  tb.exec(
      "CREATE TRIGGER refuse_insert BEFORE INSERT ON setting BEGIN SELECT RAISE(ABORT, 'read-only'); END;"
      "CREATE TRIGGER refuse_update BEFORE UPDATE ON setting BEGIN SELECT RAISE(ABORT, 'read-only'); END;");
  util::log::LogCapture log;
  // Two runs; each logs its own failed save.
  for (int i = 0; i < 2; ++i) run();
  const auto failures = log.lines("error [backend::update] Не удалось сохранит состояние: ");
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0], "error [backend::update] Не удалось сохранит состояние: Ошибка при сохранении состояния обновлений");
  // Nothing was ever stored.
  EXPECT_EQ(stored_state(), std::nullopt);
}

TEST_F(Looping, ARunWaitsForAnInstallHoldingTheLock) {
  fake_backoffice::set_update_check(fake, {.current_version = "4.1.0"});
  util::log::LogCapture log;
  boost::asio::io_context io;
  bool finished = false;
  // Holds the update lock for 300 ms, standing in for an install.
  auto holder = [&]() -> boost::asio::awaitable<void> {
    auto guard = co_await lock::acquire(tb.backend);
    boost::asio::steady_timer wait(io, 300ms);
    co_await wait.async_wait(boost::asio::use_awaitable);
    util::log::get("test").info("the install lets go");
  };
  auto runner = [&]() -> boost::asio::awaitable<void> {
    (void)co_await run_check(tb.backend, options);
    finished = true;
  };
  // The holder is spawned first, so it takes the lock before the runner asks for it.
  boost::asio::co_spawn(io, holder(), boost::asio::detached);
  boost::asio::co_spawn(io, runner(), boost::asio::detached);
  io.run();
  ASSERT_TRUE(finished);
  const auto lines = log.lines();
  auto at = [&lines](std::string_view line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  const auto begun = at("trace [backend::update] Запуск процесса проверки обновлений");
  const auto waiting = at("trace [backend::update] Берем блокировку процесса проверки обновлений");
  const auto released = at("info [test] the install lets go");
  const auto loading = at("trace [backend::update] Получаем состояние проверки обновлений");
  ASSERT_LT(loading, static_cast<std::ptrdiff_t>(lines.size()));
  // The exact order shows that the run logs its start, waits for the lock, and loads the state
  // only after the holder has let go.
  EXPECT_EQ(begun, 0);
  EXPECT_EQ(waiting, 1);
  EXPECT_EQ(released, 2);
  EXPECT_EQ(loading, 3);
}

TEST_F(Looping, TheFirstRunAtOnceTheNextAPeriodAfterThePreviousEnded) {
  using Clock = std::chrono::steady_clock;
  std::mutex mutex;
  std::vector<Clock::time_point> arrivals;
  // The first check is answered after 400 ms; the period is 300 ms.
  fake.on(fake_backoffice::update_check_path(), [&](const fake_backoffice::RecordedRequest&) {
    std::lock_guard lock(mutex);
    arrivals.push_back(Clock::now());
    Reply reply = Reply::refusal(500, "later");
    // Only the first check is slow; later ones fail at once.
    if (arrivals.size() == 1) reply.delay = 400ms;
    return reply;
  });
  // The period is shorter than the first run, which separates "after the run ended" from "after
  // the run started".
  options.period = 300ms;
  boost::asio::io_context io;
  const auto started = Clock::now();
  boost::asio::co_spawn(io, check_loop(tb.backend, options), boost::asio::detached);
  // The loop runs on its own thread while this thread waits for the fake's requests.
  std::thread runner([&io] { io.run(); });
  const bool three = fake.wait_for_requests(3, 10s);
  // The third run ends quickly; stop while the loop waits out its period, with nothing in flight.
  std::this_thread::sleep_for(150ms);
  // io.stop abandons the waiting loop; join then lets the arrivals be read safely.
  io.stop();
  runner.join();
  ASSERT_TRUE(three);
  std::lock_guard lock(mutex);
  ASSERT_GE(arrivals.size(), 3u);
  // The first run starts without waiting out a period.
  EXPECT_LT(arrivals[0] - started, 290ms);                 // no wait before the first run
  // At least 400 ms of run plus the 300 ms period.
  EXPECT_GE(arrivals[1] - arrivals[0], 700ms);             // 400 ms of run, then the period
  // The second run ended quickly, so only the period separates it from the third.
  EXPECT_GE(arrivals[2] - arrivals[1], 300ms);             // no catching up
  EXPECT_LT(arrivals[2] - arrivals[1], 300ms + 600ms);
}

}  // namespace backend::update::detail_loop_run_test
