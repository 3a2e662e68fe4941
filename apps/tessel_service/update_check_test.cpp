// The background update check of the running service: its first check goes out right after the
// start, to the back office the configuration names (plain http here, as configured), carrying
// the checksum of the running program and the front-end package.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "backend/update/state.hpp"
#include "backend/update/paths.hpp"
#include "fake_backoffice/fake_backoffice.hpp"
#include "fake_backoffice/update_routes.hpp"
#include "kkt_emulator/run_sync.hpp"
#include "service_fixture/service_fixture.hpp"
#include "util/md5.hpp"

namespace tessel_service::detail_update_check_test {

using namespace std::chrono_literals;

// Checks first and then every 20 ms, 30 s by default; false only once the limit has passed with
// the condition still failing.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// One configuration section, [backoffice.<name>], pointing lk and ws at the fake's port; `segment`
// chooses the lk path.
std::string mode(const fake_backoffice::FakeBackoffice& fake, std::string_view name, std::string_view segment) {
  return "[backoffice." + std::string(name) + "]\nlk = \"" + fake.lk(segment) + "\"\napi = \"v1\"\nws = \"ws://127.0.0.1:" +
         std::to_string(fake.port()) + "/ws/\"\n\n";
}

TEST(ServiceUpdateCheck, TheFirstCheckGoesOutRightAfterTheStart) {
  fake_backoffice::FakeBackoffice fake(nullptr);
  // The fake answers update checks with version 4.1.0, which the stored state must show later.
  fake_backoffice::set_update_check(fake, {.current_version = "4.1.0"});

  service_fixture::Options options;
  options.start = false;
  // Both the prod and the demo sections point at the fake.
  options.config = mode(fake, "prod", "lk") + mode(fake, "demo", "demo");
  service_fixture::ServiceFixture service(std::move(options));
  {
    std::filesystem::create_directories(service.root() / "resources");
    std::ofstream(service.root() / "resources" / "app.asar", std::ios::binary) << "front-end package";
  }
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(service.start()) << service.failure();
  ASSERT_TRUE(fake.wait_for_requests(1, 30s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);

  const auto requests = fake.requests();
  ASSERT_EQ(requests.front().path, fake_backoffice::update_check_path());
  const auto decoded = fake_backoffice::decoded_update_request(requests.front());
  ASSERT_TRUE(decoded);
  const auto program = backend::update::file_md5(backend::update::kRunningProgram);
  ASSERT_TRUE(program);
  // The checksum is the md5 of the program's file_md5 value followed by the md5 hex of the
  // package's contents.
  EXPECT_EQ(decoded->fields.checksum, util::md5_hex(*program + util::md5_hex("front-end package")));

  // The answer is recorded in the stored state.
  auto context = service.context();
  ASSERT_TRUE(context);
  // Polled, because the answer is stored after the request the fake has already seen.
  EXPECT_TRUE(eventually([&] {
    const auto state = kkt_emulator::testing::run_sync(backend::update::load_state(context->service_object));
    return state.current_version == "4.1.0";
  }));
  EXPECT_EQ(service.stop(), 0);
}

}  // namespace tessel_service::detail_update_check_test
