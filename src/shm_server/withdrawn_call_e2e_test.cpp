// A 1C call reported failed never runs, through the running service: the service in-process with
// the channel threads of its start-up list, the emulator program on its pty with its control
// socket, and shm-peer processes as 1C's clients of the v3 channel. The test holds the register
// lock itself, so the service's channel thread stays inside the first call until the test lets
// go: no verdict rests on how long anything takes, and the second client keeps the production
// waits.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/document/missing.hpp"  // the test service's flag, before the header that uses it
#include "api/one_c_test_support.hpp"
#include "service_fixture/service_fixture.hpp"
#include "shared_memory/channel_fixture.hpp"
#include "shm_server/channel_e2e_support.hpp"

namespace tessel_service::shared_mem {
namespace detail_withdrawn_call_e2e_test {

using namespace std::chrono_literals;
using service_fixture::Options;
using service_fixture::ScratchFolder;
using service_fixture::ServiceFixture;
using tessel_shared_memory::testing::generous;
using tessel_shared_memory::testing::run_peer;
using namespace e2e;

// Client A's call is taken and held at the register lock; A's client stops waiting, as a client
// does at its ceiling (here 1 ms), and so frees the channel for client B, another process, whose
// call — a cash-drawer pulse, the only frame 8003 1B70006464 the register can see here — is not
// taken within B's production wait of a second: B gets the failure, and neither the service's log
// nor the register ever sees B's call, though the service, once free, answers client C.
TEST(SharedMemoryChannels, ACallNotTakenWithinItsWaitFailsAndNeverRuns) {
  ScratchFolder folder("withdrawn_call");  // outlives the service: the emulator writes its frame log at its end
  const auto control = folder.path() / "control";
  const auto frame_log = folder.path() / "frames.log";
  std::string log;
  {
    Options options;
    options.register_state = api::testing::registered_register();
    options.register_state->kkt.identification_version = "002";  // a register interface 3.4 opens
    options.emulator_args = {"--control", control.string(), "--frame-log", frame_log.string()};
    ServiceFixture service(std::move(options));
    ASSERT_TRUE(service.ready()) << service.failure();
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists("/dev/shm/" + service.name_space() + std::string(kV3)); }))
        << "the v3 channel never appeared";
    const auto open = run_peer(generous({"exchange", "--print", "--text", R"({"version":"v3004","command":"open"})"}));
    ASSERT_EQ(reply_of(open), R"({"status":"ok","response":{"device_id":"ORMIX_KKT_0"}})");
    auto context = service.context();
    ASSERT_TRUE(context);
    EventStream events(control);
    ASSERT_TRUE(events.subscribed());
    (void)events.lines_so_far();

    // The test holds the register lock until it releases it (at the latest when the test ends).
    HeldRegister held(*context);
    ASSERT_TRUE(held.taken());

    const std::string a = api::testing::command_text(
        "openShift", R"({"device_id":"ORMIX_KKT_0","request_xml":"<Parameters CashierName=\"Иванов\"/>"})");
    const auto first = run_peer({"exchange", "--text", a, "--chunk-ms", "60000", "--ceiling-ms", "1"});
    ASSERT_EQ(first.lines.size(), 1u);
    ASSERT_NE(first.lines[0].find("reached its limit of 1 ms"), std::string::npos) << first.lines[0];
    // A's call was taken: the channel thread runs it, and it waits for the register lock.
    ASSERT_TRUE(service.wait_for_log("sh_mem_3: " + a, 60s));
    ASSERT_TRUE(eventually([&] { return context->service_object.kkt_lock->waiters() >= 1; }));

    const std::string b = api::testing::device_command("openCashDrawer", kDevice);
    const auto second = run_peer({"exchange", "--print", "--text", b});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.lines, std::vector<std::string>{"error event 3 of /" + service.name_space() + std::string(kV3) +
                                                     " was not set within 1000 ms: the request was withdrawn and "
                                                     "will not run"});

    held.release();
    // A's call ends with nobody waiting for it; the service then finds B's chunk withdrawn.
    EXPECT_TRUE(service.wait_for_log("[tessel_shared_memory::v2] reply not written: its client is gone", 60s));
    EXPECT_TRUE(service.wait_for_log("[tessel_shared_memory::v2] request chunk not taken: its client withdrew it", 60s));
    const auto third = run_peer(generous({"exchange", "--print", "--text",
                                          api::testing::device_command("getLineLength", kDevice)}));
    EXPECT_EQ(reply_of(third), R"({"status":"ok","response":{"len":32}})");

    // Every register event up to C's reply: had B's call run, it would have run before C's.
    for (const auto& line : events.lines_so_far()) EXPECT_FALSE(line.starts_with("request 8003 ")) << line;
    log = service.log_text();
    EXPECT_EQ(service.stop(), 0);
  }
  EXPECT_NE(log.find("[tessel_service::shared_mem_3004] sh_mem_3: " + api::testing::device_command("getLineLength", kDevice)),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("openCashDrawer"), std::string::npos) << log;
  const auto frames = service_fixture::read_file(frame_log);
  EXPECT_FALSE(frames.empty()) << "the emulator wrote its frame log";
  EXPECT_EQ(frames.find("8003 1B70006464"), std::string::npos) << frames;
}

}  // namespace detail_withdrawn_call_e2e_test
}  // namespace tessel_service::shared_mem
