// The three channels of the running service, end to end: the service in-process with the channel
// threads of its start-up list, the emulator program on its pty, and the shm-peer program as the
// add-in's process (the legacy channel through its test-only legacy client).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "backend/document/missing.hpp"  // the test service's flag, before the header that uses it
#include "api/one_c_test_support.hpp"
#include "shm_server/channel_e2e_support.hpp"
#include "service_fixture/service_fixture.hpp"
#include "shared_memory/channel_fixture.hpp"

namespace tessel_service::shared_mem {
namespace detail_channels_e2e_test {

using namespace std::chrono_literals;
using service_fixture::Options;
using service_fixture::ServiceFixture;
using tessel_shared_memory::testing::run_peer;

// The legacy channel: call() picks it with --v1, while the other channels are picked with --name.
constexpr std::string_view kV1 = "ormix_tessel_ext_shared_mem";
constexpr std::string_view kV2 = "ormix_tessel_ext_shared_mem_v2";
using e2e::kV3;
using e2e::reply_of;

// A channel's mapping appears as a file under /dev/shm named by the service's name space followed
// by the channel name. It shows a channel is up, and after stop that it was removed.
bool mapping_exists(const ServiceFixture& service, std::string_view name) {
  return std::filesystem::exists("/dev/shm/" + service.name_space() + std::string(name));
}

// One exchange through shm-peer: the reply, or "error …" as the peer said it.
std::string call(std::string_view channel, std::string request) {
  // --print makes the peer print the reply line that reply_of decodes; without a reply line, the
  // peer's first line (for example "error …") or "no output" comes back.
  std::vector<std::string> args = {"exchange", "--text", std::move(request), "--print"};
  if (channel == kV1) {
    args.push_back("--v1");
  } else {
    args.insert(args.end(), {"--name", std::string(channel)});
  }
  return reply_of(run_peer(std::move(args)));
}

// The text protocol's success reply, a status line then the envelope: ok("null") gives
// "200\n{"status":"ok","response":null}".
std::string ok(std::string_view response) { return "200\n{\"status\":\"ok\",\"response\":" + std::string(response) + "}"; }

TEST(SharedMemoryChannels, TheRunningServiceAnswersOnAllThree) {
  Options options;
  options.register_state = api::testing::registered_register();
  ServiceFixture service(std::move(options));
  ASSERT_TRUE(service.ready()) << service.failure();
  // Polls every 20 ms for up to 10 s until all three mappings exist; ASSERT_LT ends the test once
  // the deadline passes.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!(mapping_exists(service, kV1) && mapping_exists(service, kV2) && mapping_exists(service, kV3))) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the channels never appeared";
    std::this_thread::sleep_for(20ms);
  }

  // Interface 2 over the v2 channel.
  EXPECT_EQ(call(kV2, "ping"), ok("\"pong\""));
  EXPECT_EQ(call(kV2, "open"), ok(R"({"device_id":"ORMIX_KKT_0"})"));
  EXPECT_EQ(call(kV2, "get_line_length\n{\"device_id\":\"ORMIX_KKT_0\"}"), ok(R"({"len":32})"));
  // A CRLF line break and a body spread over lines are still accepted; the value is stored, as
  // checked below.
  EXPECT_EQ(call(kV2, "set_parameter\r\n{\"name\":\"ofdPort\",\r\n\"value\":\"7777\"}"), ok("null"));
  // A non-string value is answered 400 with no body, and nothing is stored.
  EXPECT_EQ(call(kV2, "set_parameter\n{\"name\":\"ofdAddress\",\"value\":7}"), "400\n");
  const auto context = service.context();
  ASSERT_TRUE(context);
  EXPECT_EQ(context->driver_parameters.get("ofdPort"), "7777");
  EXPECT_EQ(context->driver_parameters.get("ofdAddress"), std::nullopt);
  const std::string parameters = call(kV2, "get_parameters");
  EXPECT_TRUE(parameters.starts_with("200\n{\"status\":\"ok\",\"response\":{\"data_xml\":\"")) << parameters;
  // A "v3:" prefix on the method name gives the same reply as the plain name.
  EXPECT_EQ(call(kV2, "v3:get_parameters"), parameters);
  EXPECT_EQ(call(kV2, "close\n{\"device_id\":\"ORMIX_KKT_0\"}"), ok("null"));
  // The device was closed by the previous call, so the second close is answered 200 with the
  // unknown-device envelope.
  EXPECT_EQ(call(kV2, "v3:close\n{\"device_id\":\"ORMIX_KKT_0\"}"), "200\n" + std::string(api::testing::kUnknownDevice));
  // A method the protocol does not know gets 400 and an empty body.
  EXPECT_EQ(call(kV2, "get_version"), "400\n");

  // The same road over the legacy channel.
  EXPECT_EQ(call(kV1, "ping"), ok("\"pong\""));
  // Over the legacy channel the open yields ORMIX_KKT_1, and device bodies are JSON arrays holding
  // the device id.
  EXPECT_EQ(call(kV1, "v3:open"), ok(R"({"device_id":"ORMIX_KKT_1"})"));
  EXPECT_EQ(call(kV1, "v3:get_line_length\n[\"ORMIX_KKT_1\"]"), ok(R"({"len":32})"));
  EXPECT_EQ(call(kV1, "close\n[\"ORMIX_KKT_1\"]"), ok("null"));
  EXPECT_EQ(call(kV1, "close\n[\"ORMIX_KKT_1\"]"), "200\n" + std::string(api::testing::kUnknownDevice));
  // Method names are matched case by case, so "PING" is unknown.
  EXPECT_EQ(call(kV1, "PING"), "400\n");

  // Interface 3.4 over the v3 channel.
  EXPECT_EQ(call(kV3, api::testing::command_text("setParameter", R"({"name":"ismPort","value":"8080"})")),
            api::testing::kOkNull);
  // The parameter set over v3 shows in the same driver_parameters that the v2 calls changed.
  EXPECT_EQ(context->driver_parameters.get("ismPort"), "8080");
  // ORMIX_KKT_1 was closed over the legacy channel, so v3 also reports it as unknown: the channels
  // share device state.
  EXPECT_EQ(call(kV3, api::testing::device_command("getLineLength", "ORMIX_KKT_1")), api::testing::kUnknownDevice);
  EXPECT_EQ(call(kV3, R"({"version":"v3004","command":"getVersion"})"), R"({"status":"ok","response":{"version":"4.0.2"}})");
  // A lone invalid UTF-8 byte gets the parse-error envelope and runs nothing.
  EXPECT_EQ(call(kV3, "\xFF"), R"({"status":"error","code":400,"reason":"Ошибка разбора тела запроса."})");

  // Lines from both log targets must appear: the text channels' requests and errors, and the v3
  // request and server start.
  const std::string log = service.log_text();
  for (const std::string_view line : {"[tessel_service::shared_mem] sh_mem/ping ",
                                      "[tessel_service::shared_mem] sh_mem/open -> {\"status\":\"ok\",\"response\":{\"device_id\":\"ORMIX_KKT_0\"}}",
                                      "[tessel_service::shared_mem] sh_mem/get_line_length [\"ORMIX_KKT_1\"]",
                                      "[tessel_service::shared_mem] Ошибка выполнения запроса: Неизвестная команда.",
                                      "[tessel_service::shared_mem_3004] sh_mem_3: {\"version\":\"v3004\",\"command\":\"getVersion\"}",
                                      "[tessel_service::shared_mem_3004] Старт сервера общей памяти"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }

  // Stopping must return 0 within 10 s, remove all three mappings and log the v3 server's stop
  // line.
  const auto stop_started = std::chrono::steady_clock::now();
  EXPECT_EQ(service.stop(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - stop_started, 10s);
  for (const auto name : {kV1, kV2, kV3}) EXPECT_FALSE(mapping_exists(service, name)) << name;
  const std::string after = service.log_text();
  EXPECT_NE(after.find("[tessel_service::shared_mem_3004] Остановка сервера общей памяти"), std::string::npos);
}

}  // namespace detail_channels_e2e_test
}  // namespace tessel_service::shared_mem
