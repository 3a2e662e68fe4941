// The 1C route of the running service, end to end: the service in-process with the emulator
// program on its pty, requests over HTTP, and the register's frames from the emulator's frame log.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/one_c_test_support.hpp"
#include "api/response/response.hpp"
#include "api/shared_commands.hpp"
#include "service_fixture/service_fixture.hpp"

namespace tessel_service::api {
namespace {

using service_fixture::Options;
using service_fixture::ScratchFolder;
using service_fixture::ServiceFixture;


TEST(OneCRoute, SharedCommandsThroughTheRunningService) {
  ScratchFolder logs("one_c_route");  // outlives the service: the emulator writes its log at its end
  const auto frame_log = logs.path() / "frames.log";
  {
    Options options;
    options.register_state = testing::registered_register();
    options.emulator_args = {"--frame-log", frame_log.string()};
    ServiceFixture service(std::move(options));
    ASSERT_TRUE(service.ready()) << service.failure();
    auto context = service.context();
    ASSERT_TRUE(context);
    const std::string opened = context->runtime->block_on(api::open(*context));
    ASSERT_EQ(opened, R"({"status":"ok","response":{"device_id":"ORMIX_KKT_0"}})");
    const std::string id = "ORMIX_KKT_0";

    auto client = service.client();
    const auto post = [&](std::string body) {
      auto reply = client.post("/1c/v3004", std::move(body));
      EXPECT_TRUE(reply) << reply.error();
      if (!reply) return std::string();
      EXPECT_EQ(reply->status, 200u);
      return reply->body;
    };
    EXPECT_EQ(post(testing::command_text("setParameter", R"({"name":"ofdAddress","value":"ofd.example"})")),
              testing::kOkNull);
    EXPECT_EQ(post(testing::command_text("setParameter", R"({"name":"ofdPort","value":"7777"})")), testing::kOkNull);
    EXPECT_EQ(context->driver_parameters.get("ofdAddress"), "ofd.example");
    EXPECT_EQ(context->driver_parameters.get("ofdPort"), "7777");
    EXPECT_EQ(post(testing::device_command("getLineLength", id)), R"({"status":"ok","response":{"len":32}})");
    EXPECT_EQ(post(testing::device_command("openCashDrawer", id)), testing::kOkNull);
    const auto kkt_data = post(testing::device_command("getKktData", id));
    EXPECT_TRUE(kkt_data.starts_with(R"({"status":"ok","response":{"kkt_data_xml":")")) << kkt_data;
    EXPECT_EQ(post(testing::device_command("close", id)), testing::kOkNull);
    EXPECT_EQ(post(testing::device_command("close", id)), testing::kUnknownDevice);
    EXPECT_EQ(post(""), R"({"status":"error","code":400,"reason":"Ошибка разбора тела запроса."})");
    // A body that is not UTF-8 is answered by the route itself, with the same envelope.
    EXPECT_EQ(post(testing::device_command("close", "\xFF")), parse_error_reply());
    EXPECT_EQ(service.stop(), 0);
  }
  const auto frames = testing::lines_of(service_fixture::read_file(frame_log));
  EXPECT_EQ(std::count(frames.begin(), frames.end(), "8003 1B70006464"), 1) << service_fixture::read_file(frame_log);
}

}  // namespace
}  // namespace tessel_service::api
