// The operation frame: lock, session, open, body, close, unlock; and the device's error texts.

#include "kkt_device/device.hpp"

#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <atomic>
#include <thread>

#include "kkt_commands/command.hpp"
#include "kkt_device/test_support.hpp"
#include "util/log.hpp"

namespace kkt_device {
namespace {

using namespace std::chrono_literals;
using kkt_config::testing::LogCapture;
using testing::count_ending;
using testing::kStatus;
using testing::run_sync;
using testing::TestDevice;

// A body that asks the drive's status `times` times.
auto statuses(int times) {
  // Stops at the first failed command and returns its KktCommandError, which converts into
  // DeviceError through the converting constructor. On success the result is the count, so
  // statuses(2) yields 2.
  return [times](kkt_session::OpenSession& open) -> Result<int> {
    for (int i = 0; i < times; ++i) {
      if (auto answer = kkt_commands::execute(open, kStatus); !answer) return std::unexpected(answer.error());
    }
    return times;
  };
}

class DeviceFrame : public ::testing::Test {
 protected:
  // Debug level is needed because the tests count the session's open and close log lines. TearDown
  // restores info for the tests that follow.
  void SetUp() override { util::log::set_level(util::log::Level::debug); }
  void TearDown() override { util::log::set_level(util::log::Level::info); }
};

TEST_F(DeviceFrame, RunsTheBodyOverAnOpenSessionAndClosesIt) {
  TestDevice kkt;
  LogCapture log(util::log::Level::debug);
  // Two status commands inside one operation must share a single open and a single close.
  auto result = run_sync(kkt.device.run(statuses(2)));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, 2);
  EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{kStatus, kStatus}));
  // Exactly one open and one close are logged for the whole operation, not one per command.
  EXPECT_EQ(count_ending(log.lines(), "[kkt_session] Session::open()"), 1);
  EXPECT_EQ(count_ending(log.lines(), "[kkt_session] Session::close()"), 1);
}

TEST_F(DeviceFrame, WithoutASessionFailsAtOnceAndSendsNothing) {
  TestDevice kkt;
  // With the connection removed, the operation must fail before the body runs and before any
  // command reaches the link.
  kkt.disconnect();
  bool body_ran = false;
  auto result = run_sync(kkt.device.run([&](kkt_session::OpenSession&) -> Result<void> {
    body_ran = true;
    return {};
  }));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), DeviceError::no_connection());
  EXPECT_EQ(result.error().text(), "Требуется настройка подключения к ККТ.");
  EXPECT_FALSE(body_ran);
  EXPECT_TRUE(kkt.commands().empty());
  EXPECT_FALSE(run_sync(kkt.device.has_session()));
}

TEST_F(DeviceFrame, AFailedOpenIsASessionErrorAndTheNextOperationTriesAgain) {
  TestDevice kkt;
  // A serial session on a path that does not exist makes every open fail.
  run_sync(kkt.device.replace_session(kkt_session::Session::new_serial("/nonexistent/port")));
  LogCapture log(util::log::Level::debug);
  // Runs twice to show that each operation attempts the open anew and fails the same way.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto result = run_sync(kkt.device.run(statuses(1)));
    ASSERT_FALSE(result);
    ASSERT_NE(result.error().get<kkt_session::SessionError>(), nullptr) << result.error();
  }
  EXPECT_EQ(count_ending(log.lines(), "Session::close()"), 0) << "nothing was opened, nothing is closed";
  EXPECT_TRUE(run_sync(kkt.device.has_session())) << "the session stays for the next attempt";
}

TEST_F(DeviceFrame, AFailingBodyStillClosesTheSessionAndReleasesTheLock) {
  TestDevice kkt;
  LogCapture log(util::log::Level::debug);
  // The open still succeeds here (one close is logged), while the body's status command fails as a
  // KktCommandError.
  kkt.silence();
  auto failed = run_sync(kkt.device.run(statuses(1)));
  ASSERT_FALSE(failed);
  ASSERT_NE(failed.error().get<kkt_commands::KktCommandError>(), nullptr) << failed.error();
  EXPECT_EQ(count_ending(log.lines(), "Session::close()"), 1);

  // Success here shows the lock was released after the failure. The equal open and close counts
  // show no session was left open.
  auto next = run_sync(kkt.device.run(statuses(1)));
  EXPECT_TRUE(next) << next.error();
  EXPECT_EQ(count_ending(log.lines(), "Session::open()"), count_ending(log.lines(), "Session::close()"));
}

TEST_F(DeviceFrame, AnExceptionInTheBodyClosesTheSessionAndReleasesTheLock) {
  TestDevice kkt;
  LogCapture log(util::log::Level::debug);
  // The exception passes out of run, yet the frame still closes the session, and the next run
  // shows the lock is free.
  EXPECT_THROW(run_sync(kkt.device.run([](kkt_session::OpenSession&) -> Result<void> { throw std::runtime_error("x"); })),
               std::runtime_error);
  EXPECT_EQ(count_ending(log.lines(), "Session::close()"), 1);
  EXPECT_TRUE(run_sync(kkt.device.run(statuses(1))));
}

// Two threads, each with its own runtime, run operations of several commands on clones of one
// device: the commands of one operation are never interleaved with the other's.
TEST_F(DeviceFrame, OperationsFromTwoThreadsNeverInterleaveOnTheLink) {
  TestDevice kkt;
  // 20 operations of 3 commands in each of 2 threads: 2 * 20 * 3 = 120 commands are expected on
  // the link.
  constexpr int kOperations = 20;
  constexpr int kCommandsEach = 3;
  std::atomic<int> failures = 0;
  // Each worker takes the Device by value, so the two threads work on clones of one device, whose
  // commands all appear in kkt.commands().
  auto worker = [&](Device device, std::uint16_t marker) {
    boost::asio::io_context context;
    boost::asio::co_spawn(
        context,
        [&, device, marker]() -> boost::asio::awaitable<void> {
          for (int i = 0; i < kOperations; ++i) {
            auto result = co_await device.run([marker](kkt_session::OpenSession& open) -> Result<void> {
              // 0x30 with a marker payload the emulator refuses (answer code, not a link fault):
              // every exchange is still one request on the wire.
              for (int c = 0; c < kCommandsEach; ++c) {
                if (auto answer = kkt_commands::execute(open, marker); !answer) return std::unexpected(answer.error());
              }
              return {};
            });
            // Atomic because both threads increment it.
            if (!result) ++failures;
          }
        },
        boost::asio::detached);
    context.run();
  };
  const std::uint16_t a = kStatus;
  // The second marker is command 0x31 of the fiscal-drive class, so the two threads' commands can
  // be told apart on the link.
  const std::uint16_t b = kkt_commands::command_id(kkt_commands::kFiscalDriveClass, 0x31);
  std::thread first(worker, kkt.device, a);
  std::thread second(worker, kkt.device, b);
  first.join();
  second.join();
  EXPECT_EQ(failures, 0);
  const auto commands = kkt.commands();
  ASSERT_EQ(commands.size(), static_cast<std::size_t>(2 * kOperations * kCommandsEach));
  // Steps over whole operations. If no operation is interleaved, each group of three starting at a
  // multiple of 3 holds one marker, for example indexes 0, 1, 2 and then 3, 4, 5.
  for (std::size_t i = 0; i < commands.size(); i += kCommandsEach) {
    for (int c = 1; c < kCommandsEach; ++c) EXPECT_EQ(commands[i + c], commands[i]) << "operation at " << i;
  }
}

// A caller that gives up while waiting for the lock leaves the queue; the lock holder and the
// callers after it are not disturbed.
TEST_F(DeviceFrame, ACallerCancelledWhileWaitingLeavesTheQueue) {
  using namespace boost::asio::experimental::awaitable_operators;
  TestDevice kkt;
  boost::asio::io_context context;
  std::vector<std::string> events;
  boost::asio::co_spawn(
      context,
      [&]() -> boost::asio::awaitable<void> {
        // The coroutine holds the lock itself, so the run below can only wait.
        auto held = co_await kkt.device.lock();
        auto executor = co_await boost::asio::this_coro::executor;
        // The waiter loses against a timer while the lock is held.
        boost::asio::steady_timer timer(executor, 10ms);
        // The || operator races the two awaitables: when the timer finishes first the waiting run
        // is cancelled, and index 1 of the result means the timer won.
        auto raced = co_await (kkt.device.run(statuses(1)) || timer.async_wait(boost::asio::use_awaitable));
        events.push_back(raced.index() == 1 ? "waiter gave up" : "waiter ran");
      },
      boost::asio::detached);
  context.run();
  EXPECT_EQ(events, std::vector<std::string>{"waiter gave up"});
  // No command was sent, so the cancelled waiter never reached its body.
  EXPECT_TRUE(kkt.commands().empty());
  // This runs after the holding coroutine has ended and dropped 'held', and it succeeds, so the
  // cancelled waiter left nothing behind in the queue.
  EXPECT_TRUE(run_sync(kkt.device.run(statuses(1)))) << "the lock is free again";
}

TEST(DeviceListener, IsCalledOnlyWhenInstalledAndTheLatestReplacesEarlierOnes) {
  TestDevice kkt;
  kkt.device.notify_document_registered(true);  // nothing installed: nothing happens
  std::vector<std::string> calls;
  kkt.device.set_document_listener([&](bool ffd12) { calls.push_back(ffd12 ? "first true" : "first false"); });
  // The clone is notified again after a new listener is installed on the original, and "second
  // true" is recorded. The clone therefore sees the listener set later on the original.
  Device clone = kkt.device;
  clone.notify_document_registered(false);
  kkt.device.set_document_listener([&](bool ffd12) { calls.push_back(ffd12 ? "second true" : "second false"); });
  clone.notify_document_registered(true);
  EXPECT_EQ(calls, (std::vector<std::string>{"first false", "second true"}));
}

TEST(DeviceErrorText, ShowsTheCarriedErrorsOwnText) {
  const kkt_commands::KktCommandError command = kkt_commands::KktError{4};
  struct Case {
    DeviceError error;
    std::string text;
    std::string debug;
  };
  const Case cases[] = {
      {DeviceError::no_connection(), "Требуется настройка подключения к ККТ.", "NoKktConnection"},
      {command, command.text(), "KktError(" + command.debug_string() + ")"},
      {validation::ValidationError{2, "Поле А обязательно. Поле Б обязательно."},
       "Поле А обязательно. Поле Б обязательно.", ""},
      {DeviceError::invalid_state("ФН закрыт, формирование фискальных документов невозможно."),
       "ФН закрыт, формирование фискальных документов невозможно.", ""},
      {printer::Error(printer::Error::ParserError{}), "Ошибка разбора подготовленного к печати документа.", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    // An empty debug string means the debug form is not checked for that case.
    if (!c.debug.empty()) {
      EXPECT_EQ(c.error.debug_string(), c.debug);
    }
    // Each error must equal itself, including the printer error, which is compared through its
    // debug form.
    EXPECT_EQ(c.error, c.error);
  }
  // Two printer errors of different kinds differ, because their debug forms differ.
  EXPECT_NE(DeviceError(printer::Error(printer::Error::ParserError{})),
            DeviceError(printer::Error(printer::Error::InitializationError{})));
  EXPECT_TRUE(DeviceError(validation::ValidationError{1, "x"}).debug_string().starts_with("ValidationError("));
}

}  // namespace
}  // namespace kkt_device

namespace kkt_device {
namespace {

// A body that owns what it uses (captures by value) is moved into the operation's frame intact.
TEST(DeviceFrameBody, OwningCapturesSurviveTheFrame) {
  TestDevice kkt;
  std::string text(100, 'x');
  std::vector<std::uint8_t> bytes(300, 7);
  // Captures by value: the body moved into the operation's frame must still hold 100 + 300 = 400
  // elements when it runs.
  auto result = run_sync(kkt.device.run([text, bytes](kkt_session::OpenSession&) -> Result<std::size_t> {
    return text.size() + bytes.size();
  }));
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 400u);
}

}  // namespace
}  // namespace kkt_device
