// A 1C day of interface 3.4 over the running service, end to end: the service in-process with the
// emulator program (identification version "002", an FFD 1.2 drive registered offline, so that
// the drive checks the marking codes itself) on its pty, every request over HTTP.

#include <gtest/gtest.h>

#include <string>

#include "api/one_c_test_support.hpp"
#include "backend/fiscal/fiscal_test_support.hpp"
#include "kkt_device/parameters.hpp"
#include "kkt_device/test_support.hpp"
#include "service_fixture/service_fixture.hpp"
#include "util/base64.hpp"
#include "util/time.hpp"

namespace tessel_service::api {
namespace {

using service_fixture::Options;
using service_fixture::ServiceFixture;

kkt_emulator::State v3004_register() {
  auto registration = backend::fiscal::testing::shop_registration();
  registration.offlineMode = true;
  auto state = kkt_device::testing::fiscal_state(4, false, 3, registration, backend::fiscal::testing::kLastDocument);
  state.kkt.identification_version = "002";
  return backend::fiscal::testing::with_drive_registration(std::move(state));
}

constexpr std::string_view kOkXml = R"({"status":"ok","response":{"response_xml":"<?xml version=\"1.0\" encoding=\"utf-8\"?>)";

TEST(V3004Day, FromTheSettingsFormToTheShiftsEnd) {
  Options options;
  options.register_state = v3004_register();
  options.emulator_args = {"--auto-confirm"};
  ServiceFixture service(std::move(options));
  ASSERT_TRUE(service.ready()) << service.failure();
  auto client = service.client();
  const auto post = [&](const std::string& body) {
    auto reply = client.post("/1c/v3004", body);
    EXPECT_TRUE(reply) << reply.error();
    if (!reply) return std::string();
    EXPECT_EQ(reply->status, 200u);
    return reply->body;
  };
  const auto with_id = [](std::string_view command, std::string_view members) {
    return testing::command_text(command, R"({"device_id":"ORMIX_KKT_0")" + std::string(members) + "}");
  };

  const auto settings = post(R"({"version":"v3004","command":"getParameters"})");
  EXPECT_NE(settings.find("Параметры подключения к ИСМ"), std::string::npos) << settings;
  for (const auto& [name, value] : {std::pair{"ismAddress", "ism.example"}, std::pair{"ismPort", "8080"}}) {
    EXPECT_EQ(post(testing::command_text("setParameter", R"({"name":")" + std::string(name) + R"(","value":")" +
                                                             std::string(value) + R"("})")),
              testing::kOkNull);
  }
  EXPECT_EQ(post(R"({"version":"v3004","command":"open"})"), R"({"status":"ok","response":{"device_id":"ORMIX_KKT_0"}})");
  auto context = service.context();
  ASSERT_TRUE(context);
  EXPECT_EQ(context->runtime->block_on(kkt_device::read_ism_address(context->device)).value(),
            (kkt_device::OfdAddress{"ism.example", 8080}));

  const auto data = post(with_id("getKktData", ""));
  EXPECT_NE(data.find(R"(FFDVersionFN=\"1.2\" FFDVersionKKT=\"1.2\")"), std::string::npos) << data;
  EXPECT_NE(data.find(R"(IsMarking=\"true\")"), std::string::npos) << data;

  const std::string cashier = R"(,"request_xml":"<Parameters CashierName=\"Иванов\"/>")";
  const auto opened = post(with_id("openShift", cashier));
  EXPECT_TRUE(opened.starts_with(kOkXml)) << opened;
  EXPECT_NE(opened.find(R"(ShiftState=\"2\")"), std::string::npos) << opened;

  EXPECT_EQ(post(with_id("openMarkingCodeRegistrationSession", "")), testing::kOkNull);
  const auto code = util::base64::encode(std::string_view("4601234567893"));
  const auto requested = post(with_id(
      "requestMarkingCode", R"(,"request_xml":"<RequestKM GUID=\"g1\" MarkingCode=\")" + code +
                                R"(\" PlannedStatus=\"1\" WaitForResult=\"true\"/>")"));
  EXPECT_TRUE(requested.starts_with(std::string(kOkXml) + R"(<RequestKMResult Checking=\")")) << requested;
  const auto result = post(with_id("getMarkingCodeProcessingResult", ""));
  EXPECT_TRUE(result.starts_with(std::string(kOkXml) + R"(<ProcessingKMResult guid=\"g1\")")) << result;
  EXPECT_EQ(post(with_id("confirmMarkingCode", R"(,"request_id":"g1","confirmation_type":0)")), testing::kOkNull);
  EXPECT_EQ(post(with_id("closeMarkingCodeRegistrationSession", "")), testing::kOkNull);

  const auto report = post(with_id("processCurrentStateReport", cashier));
  EXPECT_TRUE(report.starts_with(kOkXml)) << report;
  EXPECT_NE(report.find(R"(ShiftState=\"2\")"), std::string::npos) << report;
  EXPECT_EQ(post(with_id("printTextDocument", R"(,"data_xml":"<D><TextString Text=\"Спасибо\"/></D>")")),
            testing::kOkNull);
  const auto closed = post(with_id("closeShift", cashier));
  EXPECT_TRUE(closed.starts_with(kOkXml)) << closed;
  EXPECT_NE(closed.find(R"(ShiftState=\"1\" CashBalance=\"0\")"), std::string::npos) << closed;
  EXPECT_NE(closed.find("CountersOperationType4"), std::string::npos) << closed;

  EXPECT_EQ(post(with_id("close", "")), testing::kOkNull);
  EXPECT_EQ(post(with_id("close", "")), testing::kUnknownDevice);
  EXPECT_EQ(service.stop(), 0);
}

}  // namespace
}  // namespace tessel_service::api
