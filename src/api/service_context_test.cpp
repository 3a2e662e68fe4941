// The service context: what a clone shares with the context it was made from, and how long the
// shared runtime lives.

#include "api/service_context.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/system.hpp"
#include "backend/document/missing.hpp"
#include "backend/test_support.hpp"
#include "kkt_commands/kkt/configs.hpp"

namespace tessel_service::context_test {

using backend::testing::TestBackend;

kkt_emulator::State registered() {
  kkt_emulator::State state;
  state.kkt.number = "0000000000003333";
  state.fs.number = "9999078900000003";
  transform::RegistrationData data;
  data.kktRegId = "0000000001012345";
  data.userInn = "7707083893";
  state.parameters[kkt_commands::kkt::configs::kRegistrationDataParam] =
      kkt_commands::kkt::configs::registration_data_value(data);
  return state;
}

TEST(ServiceContext, StartsFromTheServiceObjectWithBothFlagsFalseAndItsTasksOnTheRuntime) {
  TestBackend tb;
  auto runtime = Runtime::start(1).value();
  const ServiceContext context(tb.backend, runtime, {});

  EXPECT_EQ(*context.system_state.lock_blocking(), (SystemState{false, false}));
  EXPECT_EQ(context.runtime, runtime);
  EXPECT_EQ(context.config, tb.backend.config);
  EXPECT_EQ(context.service_object.session, tb.backend.session);
  EXPECT_TRUE(context.service_object.executor == runtime->executor());
  EXPECT_FALSE(context.token.is_cancelled());
}

TEST(ServiceContext, ClonesShareDeviceDatabaseFlagsSessionRuntimeAndToken) {
  TestBackend tb(registered());
  // No missing-documents pass after the connect: its status read would count as work.
  if (const auto pass = tb.backend.missing_documents->begin_pass()) tb.backend.missing_documents->end_pass(*pass, true);
  auto runtime = Runtime::start(2).value();
  const ServiceContext context(tb.backend, runtime, {});
  std::optional<ServiceContext> clone = context.clone();

  // A connect on a clone, on a thread of its own (as a 1C channel does), is seen as done by every
  // holder: the next call on the original does no work at all.
  std::thread channel([copy = context.clone()] { ASSERT_TRUE(TestBackend::run(system::connect(copy))); });
  channel.join();
  EXPECT_EQ(*clone->system_state.lock_blocking(), (SystemState{true, true}));
  EXPECT_TRUE(clone->system_state == context.system_state);
  const auto frames = tb.kkt.commands().size();
  ASSERT_TRUE(TestBackend::run(system::connect(context)));
  EXPECT_EQ(tb.kkt.commands().size(), frames);
  EXPECT_EQ(context.service_object.session->current_id().value(), 2);

  // The register device: emptied through the clone, gone for the original and its service object.
  TestBackend::run(clone->device.replace_session(std::nullopt));
  EXPECT_FALSE(TestBackend::run(context.device.has_session()));
  EXPECT_FALSE(TestBackend::run(context.service_object.kkt.device().has_session()));

  // The database: a row written through the clone is read through the original.
  auto written = clone->database.run_blocking([](storage::Connection& c) {
    return c.execute_batch("CREATE TABLE context_probe (x INTEGER); INSERT INTO context_probe VALUES (41)");
  });
  ASSERT_TRUE(written) << written.error().text();
  auto read = context.database.run_blocking(
      [](storage::Connection& c) -> storage::DbResult<std::int64_t> {
        return storage::test::scalar(c, "SELECT x + 1 FROM context_probe");
      });
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, 42);

  // The rest.
  EXPECT_EQ(clone->runtime, context.runtime);
  EXPECT_EQ(clone->config, context.config);
  EXPECT_EQ(clone->service_object.kkt_lock, context.service_object.kkt_lock);
  EXPECT_TRUE(clone->service_object.executor == runtime->executor());
  clone->token.cancel();
  EXPECT_TRUE(context.token.is_cancelled());
  // The 1C tables: an id issued and a parameter set through the clone are the original's.
  const auto id = api::register_device(clone->open_devices);
  clone->driver_parameters.set("ofdPort", "7777");
  EXPECT_TRUE(api::check_device_id(context.open_devices, id));
  EXPECT_EQ(context.driver_parameters.get("ofdPort"), "7777");

  // Releasing a clone leaves the original whole.
  clone.reset();
  EXPECT_EQ(*context.system_state.lock_blocking(), (SystemState{true, true}));
  EXPECT_TRUE(api::check_device_id(context.open_devices, id));
}

TEST(ServiceContext, TheRuntimeStopsWithTheLastHolder) {
  TestBackend tb;
  auto runtime = Runtime::start(2).value();
  std::weak_ptr<Runtime> watch = runtime;
  std::optional<ServiceContext> context(std::in_place, tb.backend, std::move(runtime), util::CancellationToken{});
  std::vector<ServiceContext> clones(3, context->clone());

  context.reset();
  EXPECT_FALSE(watch.expired());
  clones.pop_back();
  clones.pop_back();
  EXPECT_FALSE(watch.expired());
  clones.clear();
  EXPECT_TRUE(watch.expired());
}

}  // namespace tessel_service::context_test
