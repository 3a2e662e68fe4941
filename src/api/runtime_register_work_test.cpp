// A runtime that ends while one of its tasks waits for the register: the register's answer comes
// after the runtime is gone, on the blocking pool, and must find nothing freed.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>

#include "api/runtime.hpp"
#include "backend/document/missing.hpp"
#include "backend/test_support.hpp"
#include "util/async.hpp"

namespace tessel_service::runtime_register_work_test {

using backend::testing::TestBackend;
using kkt_device::testing::count_of;
using kkt_device::testing::kStatus;

// The drive's status answered only once the test lets it go.
struct HeldAnswer {
  std::once_flag once;
  std::promise<void> arrived;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();

  kkt_emulator::CommandTable table() {
    auto table = kkt_emulator::CommandTable::standard();
    table.add(kStatus, [this, inner = *table.find(kStatus)](kkt_emulator::CommandContext& ctx) {
      std::call_once(once, [this] { arrived.set_value(); });
      (void)released.wait_for(std::chrono::seconds(10));
      return inner(ctx);
    });
    return table;
  }
};

// The missing-documents pass a connect starts reads the drive's status on the blocking pool; the
// runtime it runs on ends meanwhile (the service stops, a test ends).
TEST(RuntimeEnd, RegisterAnswerAfterTheRuntimeIsGone) {
  HeldAnswer held;
  TestBackend tb({}, held.table());
  tb.backend.session->connect({1, 1});
  auto runtime = Runtime::start(2).value();
  auto service_object = tb.backend;
  service_object.executor = runtime->executor();
  boost::asio::co_spawn(runtime->executor(),
                        backend::document::recover_missing_documents(std::move(service_object), true),
                        boost::asio::detached);
  ASSERT_EQ(held.arrived.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

  runtime.reset();
  held.release.set_value();
  ASSERT_TRUE(util::wait_for_blocking_jobs(std::chrono::seconds(10)));

  // The pass never went on: the status was its last request, and nothing lowered its flag.
  EXPECT_EQ(tb.kkt.commands().back(), kStatus);
  EXPECT_EQ(count_of(tb.kkt.commands(), kStatus), 1);
  EXPECT_TRUE(tb.backend.missing_documents->raised());
}

}  // namespace tessel_service::runtime_register_work_test
