#pragma once
// For the tests of the code registration session: a runtime for the service's own tasks (the
// session timer, online checks started without waiting) on a thread of its own, and a service
// object over an emulated FFD 1.2 drive whose session has short durations and runs its tasks on
// that runtime. The rig closes the session and lets the runtime's tasks end before the service
// object and the register go, whatever the test's outcome.

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backend/marking/codes.hpp"
#include "backend/marking/session.hpp"
#include "backend/test_support.hpp"
#include "kkt_device/report_test_support.hpp"
#include "kkt_device/test_support.hpp"
#include "kkt_emulator/state.hpp"

namespace backend::marking::testing {

using namespace std::chrono_literals;
using kkt_device::testing::Bytes;
using kkt_device::testing::fs_command;

// The drive's marking commands and the format-version query of the entry checks.
inline constexpr std::uint16_t kFfdVersion = fs_command(0x3A);
inline constexpr std::uint16_t kClearTable = fs_command(0xB3);
inline constexpr std::uint16_t kCheckCode = fs_command(0xB1);
inline constexpr std::uint16_t kConfirmCode = fs_command(0xB2);
inline constexpr std::uint16_t kFormRequest = fs_command(0xB5);
inline constexpr std::uint16_t kPassAnswer = fs_command(0xB6);

// One thread running an io_context until stop(): the service's runtime in a test.
class TaskRuntime {
 public:
  TaskRuntime() : work_(boost::asio::make_work_guard(io_)), thread_([this] {
    io_.run();
    ended_ = true;
  }) {}
  ~TaskRuntime() { stop(); }
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  boost::asio::any_io_executor executor() { return io_.get_executor(); }

  // Lets the runtime end once its tasks have; after `limit` it is stopped all the same. Whether
  // the tasks ended by themselves.
  bool stop(std::chrono::milliseconds limit = 10s) {
    if (!thread_.joinable()) return stopped_by_itself_;
    work_.reset();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended_ && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    stopped_by_itself_ = ended_.load();
    if (!stopped_by_itself_) io_.stop();
    thread_.join();
    return stopped_by_itself_;
  }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::atomic<bool> ended_{false};
  bool stopped_by_itself_ = false;
  std::thread thread_;
};

// Durations for tests: a session lives `lifetime`, the marking system is waited for `read`.
inline MarkingOptions quick_options(std::chrono::milliseconds lifetime = 1h, std::chrono::milliseconds read = 5s) {
  MarkingOptions options;
  options.session_lifetime = lifetime;
  options.online_check.connect_timeout = 2s;
  options.online_check.write_timeout = 2s;
  options.online_check.read_timeout = read;
  return options;
}

// A drive in fiscal mode working in FFD 1.2, registered in offline mode or not.
inline kkt_emulator::State ffd12_drive(bool offline) {
  return kkt_device::testing::fiscal_state(4, true, 1, kkt_device::testing::registration_with(false, offline));
}

// The service object over `state` with a session of `options` whose tasks run on `runtime`.
class Rig {
 public:
  explicit Rig(kkt_emulator::State state = ffd12_drive(true), MarkingOptions options = quick_options())
      : t(std::move(state)), backend(t.backend) {
    backend.marking_session = std::make_shared<MarkingSession>(std::move(options));
    backend.executor = runtime.executor();
  }
  ~Rig() {
    codes::clear_session(*backend.marking_session);
    EXPECT_TRUE(runtime.stop()) << "a task of the session was still running";
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  template <class T>
  static T run(boost::asio::awaitable<T> operation) {
    return backend::testing::TestBackend::run(std::move(operation));
  }

  MarkingSession& session() { return *backend.marking_session; }

  Result<void> open() { return run(open_session(backend)); }
  Result<void> close() { return run(close_session(backend)); }
  Result<CheckReply> request(CheckRequest request, bool may_wait = true) {
    return run(request_marking_code(backend, std::move(request), may_wait));
  }
  Result<ProcessingResult> result() { return run(get_processing_result(backend)); }
  Result<void> confirm(std::string uid, bool accept) {
    return run(confirm_marking_code(backend, std::move(uid), accept));
  }

  std::vector<std::uint16_t> commands() const { return t.kkt.commands(); }
  // The commands the register received since the last call.
  std::vector<std::uint16_t> new_commands() {
    auto all = t.kkt.commands();
    std::vector<std::uint16_t> out(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return out;
  }

  TaskRuntime runtime;  // ends after the service object: its tasks hold copies of it
  backend::testing::TestBackend t;
  Backend& backend;

 private:
  std::size_t seen_ = 0;
};

// A request for `code` (its text, "]" standing for the group separator) with planned status
// `status`, sent as text.
inline CheckRequest request_for(std::string uid, std::string code, std::uint8_t status = 1) {
  CheckRequest request;
  request.uid = std::move(uid);
  request.rawBarcodeWithSubstitution = std::move(code);
  request.planningProductStatus = status;
  return request;
}

// Scanned codes of several drive code types ("]" standing for the group separator).
inline const std::string kGtin = "04606203098187";
// Type 2: a GS1 DataMatrix code with a tail of 88 characters; its 91 group at byte 32, its 92 at 39.
inline const std::string kTail88Code =
    "01" + kGtin + "21" + "5f&'Ax(*+,-./" + "]91EE06]92" + std::string(44, 'Q') + std::string(44, 'w');
// Type 4: a tail of 44 characters that is no checksummed key; its 91 group at byte 39, its 92 at 46.
inline const std::string kTail44Code =
    "01" + kGtin + "21" + "ABCDEFGHIJKLMNOPQRST" + "]91EE07]92" + std::string(44, 'Q');
// Type 1: the 29-character short code.
inline const std::string kShortCode = kGtin + "ABC1234" + "AAAAbbbb";
// Type 0: an EAN-13 product code.
inline const std::string kEan13 = "4601234567893";

// The bytes of a code text.
inline Bytes bytes_of(const std::string& code) {
  Bytes out;
  for (const char c : code) out.push_back(c == ']' ? 0x1D : static_cast<std::uint8_t>(c));
  return out;
}

// Waits (bounded) for a condition that a task makes true.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

}  // namespace backend::marking::testing
