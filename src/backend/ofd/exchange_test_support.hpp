#pragma once
// For the tests of the two exchange tasks: registers emulated in the process whose drives hold
// documents and notifications, a real database file with its thread, a multi-threaded runtime on
// which the supervisors run, and a register whose drive counts the receipts it accepts (the
// proof that nothing is confirmed twice).

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "backend/ofd/options.hpp"
#include "backend/ofd/start.hpp"
#include "fake_operator/fake_operator.hpp"
#include "kkt_device/test_support.hpp"
#include "kkt_emulator/commands.hpp"
#include "kkt_emulator/state.hpp"
#include "ofd_bodies/bodies.hpp"
#include "storage/executor.hpp"
#include "storage/open.hpp"
#include "storage/test_support.hpp"
#include "util/async.hpp"
#include "util/log_capture.hpp"
#include "util/notify.hpp"

namespace backend::ofd::testing {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using kkt_device::testing::Bytes;
using kkt_device::testing::count_of;
using kkt_device::testing::fs_command;
using kkt_device::testing::kkt_command;
using kkt_device::testing::run_sync;
using kkt_device::testing::TestDevice;
using fake_operator::Behaviour;
using fake_operator::FakeServer;
using ofd_client::codec::ContainerKind;
using util::log::Level;
using util::log::LogCapture;

// The drive's commands of the two exchanges.
inline constexpr std::uint16_t kExchangeStatus = fs_command(0x20);
inline constexpr std::uint16_t kTransportStatus = fs_command(0x21);
inline constexpr std::uint16_t kMessageBegin = fs_command(0x22);
inline constexpr std::uint16_t kOperatorReceipt = fs_command(0x26);
inline constexpr std::uint16_t kFsNumber = fs_command(0x31);
inline constexpr std::uint16_t kFsValidity = fs_command(0x32);
inline constexpr std::uint16_t kMarkingStatus = fs_command(0xBA);
inline constexpr std::uint16_t kNotificationBegin = fs_command(0xBB);
inline constexpr std::uint16_t kNotificationCancel = fs_command(0xBD);
inline constexpr std::uint16_t kNotificationReceipt = fs_command(0xBF);
inline constexpr std::uint16_t kReadParameter = kkt_device::testing::kReadParameter;

// The emulated drive's number.
inline const std::string kDriveNumber = kkt_emulator::FiscalDriveState{}.number;

// Durations short enough for tests: passes only on a wake-up unless told, answers awaited `read`.
inline ExchangeOptions quick_options(std::chrono::milliseconds interval = std::chrono::hours(1),
                                     std::chrono::milliseconds read = 5s) {
  ExchangeOptions options;
  options.pass_interval = interval;
  options.client.connect_timeout = 2s;
  options.client.write_timeout = 2s;
  options.client.read_timeout = read;
  return options;
}

// A drive in FFD `ffd` (2: 1.05, 4: 1.2) holding documents 1 to `count`, none confirmed, with no
// registration (so not in autonomous mode).
inline kkt_emulator::State drive_with_documents(int count, std::uint8_t ffd = 2) {
  kkt_emulator::State state;
  state.fs.life_phase = 3;
  state.fs_docs.ffd_current = ffd;
  for (int i = 1; i <= count; ++i) {
    kkt_emulator::StoredDocument document;
    document.type = 3;
    document.date_time = 1'700'000'000 + static_cast<std::uint32_t>(i);
    document.tlv = {0x03, 0x00, 0x04, 0x00, 'd', 'o', 'c', static_cast<std::uint8_t>(i)};
    state.archive.documents[static_cast<std::uint32_t>(i)] = std::move(document);
    state.fs.last_document_number = static_cast<std::uint32_t>(i);
  }
  return state;
}

// Notification `number` with `size` bytes of content.
inline kkt_emulator::MarkingNotification notification(std::uint32_t number, std::size_t size = 8) {
  Bytes content(size, static_cast<std::uint8_t>(number));
  return {number, 1'700'000'000 + number, ofd_bodies::notification(number, content)};
}

// An FFD 1.2 drive, not registered in autonomous mode, holding notifications 1 to `count`.
inline kkt_emulator::State drive_with_notifications(int count) {
  auto state = drive_with_documents(0, 4);
  for (int i = 1; i <= count; ++i) state.marking.notifications.push_back(notification(static_cast<std::uint32_t>(i)));
  state.marking.next_notification = static_cast<std::uint32_t>(count + 1);
  return state;
}

inline void point_ofd_at(kkt_emulator::State& state, std::uint32_t port, std::string host = "127.0.0.1") {
  kkt_emulator::set_address_parameter(state, kkt_emulator::kOfdAddressParameter, host, port);
}
inline void point_ism_at(kkt_emulator::State& state, std::uint32_t port, std::string host = "127.0.0.1") {
  kkt_emulator::set_address_parameter(state, kkt_emulator::kIsmAddressParameter, host, port);
}

// drive_with_documents(count, ffd) whose operator address is the fake `fake`.
inline kkt_emulator::State documents_for(const FakeServer& fake, int count, std::uint8_t ffd = 2) {
  auto state = drive_with_documents(count, ffd);
  point_ofd_at(state, fake.port());
  return state;
}

// The receipts the drive accepted: per document (0x26) and per notification (0xBF, refusals too).
struct AcceptedReceipts {
  mutable std::mutex mutex;
  std::map<std::uint32_t, int> documents;
  std::map<std::uint32_t, int> notifications;

  std::map<std::uint32_t, int> documents_now() const {
    std::lock_guard lock(mutex);
    return documents;
  }
  std::map<std::uint32_t, int> notifications_now() const {
    std::lock_guard lock(mutex);
    return notifications;
  }
};

// The standard register, with the drive's receipt commands noting each receipt they accept.
inline kkt_emulator::CommandTable counting_receipts(const std::shared_ptr<AcceptedReceipts>& accepted) {
  auto table = kkt_emulator::CommandTable::standard();
  auto operator_receipt = *table.find(kOperatorReceipt);
  table.add(kOperatorReceipt, [operator_receipt, accepted](kkt_emulator::CommandContext& ctx) {
    const auto document = ctx.state.ofd.message_document;
    auto reply = operator_receipt(ctx);
    if (reply.klass == kkt_emulator::kReplyOk && reply.code == 0) {
      std::lock_guard lock(accepted->mutex);
      ++accepted->documents[document];
    }
    return reply;
  });
  auto notification_receipt = *table.find(kNotificationReceipt);
  table.add(kNotificationReceipt, [notification_receipt, accepted](kkt_emulator::CommandContext& ctx) {
    const auto& queue = ctx.state.marking.notifications;
    const std::uint32_t number = queue.empty() ? 0 : queue.front().number;
    const auto before = queue.size();
    auto reply = notification_receipt(ctx);
    if (reply.klass == kkt_emulator::kReplyOk && ctx.state.marking.notifications.size() < before) {
      std::lock_guard lock(accepted->mutex);
      ++accepted->notifications[number];
    }
    return reply;
  });
  return table;
}

// The standard register whose handler of `command` throws the first `times` times: an internal
// failure that no error value carries.
inline kkt_emulator::CommandTable throwing_on(std::uint16_t command, int times) {
  auto table = kkt_emulator::CommandTable::standard();
  auto handler = *table.find(command);
  auto left = std::make_shared<std::atomic<int>>(times);
  table.add(command, [handler, left](kkt_emulator::CommandContext& ctx) {
    if (left->fetch_sub(1) > 0) throw std::runtime_error("emulated internal failure");
    return handler(ctx);
  });
  return table;
}

// A fresh storage.sqlite in a scratch folder with its database thread.
class TestStorage {
 public:
  TestStorage() : thread_(start()) {}

  const storage::Storage& storage() const { return *storage_; }

  void exec(const std::string& sql) {
    auto r = storage_->run_blocking([&sql](storage::Connection& c) { return c.execute_batch(sql); });
    ASSERT_TRUE(r.has_value()) << sql << ": " << r.error().text();
  }
  std::vector<std::string> rows(const std::string& sql) {
    auto r = storage_->run_blocking(
        [&sql](storage::Connection& c) -> storage::DbResult<std::vector<std::string>> { return storage::test::rows(c, sql); });
    EXPECT_TRUE(r.has_value()) << sql;
    return r ? *r : std::vector<std::string>{};
  }
  // A cash box with the drive `number` as its current one.
  void add_drive(const std::string& number = kDriveNumber) {
    exec("INSERT INTO cashbox (id, number) VALUES (1, 'SN-1');"
         "INSERT INTO fiscal_drive (id, cashbox_id, number, current) VALUES (1, 1, '" + number + "', 1);");
  }
  // The drive's shift flags: "tag2112_bit1|tag2112_bit2|tag2113_bit0|tag2113_bit1" per row.
  std::vector<std::string> shift_flags() {
    return rows("SELECT tag2112_bit1, tag2112_bit2, tag2113_bit0, tag2113_bit1 FROM marking_shift_state");
  }

 private:
  storage::DbThread start() {
    auto conn = storage::open(dir_.path());
    if (!conn) std::abort();
    auto started = storage::executor::start(std::move(*conn));
    if (!started) std::abort();
    storage_.emplace(std::move(started->storage));
    return std::move(started->thread);
  }

  storage::test::TempDir dir_;
  std::optional<storage::Storage> storage_;
  storage::DbThread thread_;
};

// Waits (bounded) for a condition that the tasks make true.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Wakes a task once `waiters` wait on `wake` (its sleep between passes); false when they never
// came to wait.
inline bool wake_when_waiting(const util::Notify& wake, std::size_t waiters = 1) {
  if (!eventually([&] { return wake.waiters() == waiters; })) return false;
  wake.notify_all();
  return true;
}

// A multi-threaded runtime for supervisors started by a test; the supervisors end with the
// token's cancellation, which the destructor sends before it waits for them.
class Runtime {
 public:
  Runtime() = default;
  ~Runtime() { stop(); }
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor() { return pool_.get_executor(); }

  // Starts `supervisor` and keeps its end.
  void spawn(asio::awaitable<void> supervisor) {
    ends_.push_back(asio::co_spawn(pool_, std::move(supervisor), asio::use_future));
  }
  // Keeps the ends of the supervisors that start() started.
  void adopt(ExchangeTasks tasks) { started_.push_back(std::move(tasks)); }

  // Cancels the token and waits for every supervisor; whether all ended within `limit`.
  bool stop(std::chrono::milliseconds limit = 10s) {
    token.cancel();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool ended = true;
    auto wait = [&](std::future<void>& end) {
      if (!end.valid()) return;
      if (end.wait_until(deadline) != std::future_status::ready) {
        ended = false;
        return;
      }
      end.get();
    };
    for (auto& end : ends_) wait(end);
    for (auto& tasks : started_) {
      wait(tasks.ofd_task);
      wait(tasks.ism_task);
    }
    return ended;
  }

  util::CancellationToken token;

 private:
  asio::thread_pool pool_{2};
  std::vector<std::future<void>> ends_;
  std::vector<ExchangeTasks> started_;
};

}  // namespace backend::ofd::testing
