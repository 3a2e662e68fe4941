// The rows of interface 3.4's own operations through the handler: each command reaches its
// operation, and the steps before it run in their order (connect before the id check; the
// register-data read checks the id alone, without a register frame).

#include <gtest/gtest.h>

#include "api/one_c_test_support.hpp"
#include "api/open_devices.hpp"

namespace tessel_service::api {
namespace {

using testing::OneCService;

// The reply a device command gives when the connection step fails; it comes before any device id
// is looked at.
constexpr std::string_view kInitError =
    R"({"status":"error","code":1,"reason":"Ошибка при инициализации основной поставки драйвера. Попробуйте перезапустить приложение."})";

// Builds a request carrying the device id and whatever members that command's record needs:
// request_xml for the shift, report and marking-code requests, data_xml for the text document, and
// request_id with confirmation_type for the confirmation. Every other command gets the bare device
// command.
std::string request_of(std::string_view command, std::string_view id) {
  const std::string device = R"("device_id":")" + std::string(id) + "\"";
  if (command == "openShift" || command == "closeShift" || command == "processCurrentStateReport" ||
      command == "requestMarkingCode") {
    return testing::command_text(command, "{" + device + R"(,"request_xml":"<Parameters/>"})");
  }
  if (command == "printTextDocument") return testing::command_text(command, "{" + device + R"(,"data_xml":"<D/>"})");
  if (command == "confirmMarkingCode") {
    return testing::command_text(command, "{" + device + R"(,"request_id":"g","confirmation_type":0})");
  }
  return testing::device_command(command, id);
}

// getKktData checks only the id, so it answers unknown-device and sends no frame. Every other
// device command, and open, connects first and so fails with the init error even though the id is
// unknown.
TEST(V3004Rows, UnknownIdWithTheServiceUnconnectable) {
  OneCService service(kkt_emulator::State{});  // a drive waiting for registration: no connect
  service.tb.kkt.disconnect();
  const auto before = service.frames();
  EXPECT_EQ(service.handle(request_of("getKktData", "nobody")), testing::kUnknownDevice) << "D only: the id first";
  EXPECT_EQ(service.frames(), before);
  for (const std::string_view command :
       {"openShift", "closeShift", "processCurrentStateReport", "printTextDocument",
        "openMarkingCodeRegistrationSession", "closeMarkingCodeRegistrationSession", "requestMarkingCode",
        "getMarkingCodeProcessingResult", "confirmMarkingCode"}) {
    EXPECT_EQ(service.handle(request_of(command, "nobody")), kInitError) << command << ": the connection first";
  }
  EXPECT_EQ(service.handle(R"({"version":"v3004","command":"open"})"), kInitError);
}

// Once the service can connect, all ten device commands reject an unknown id with the same reply.
TEST(V3004Rows, KnownServiceUnknownIdEveryDeviceCommand) {
  OneCService service;
  for (const std::string_view command :
       {"getKktData", "openShift", "closeShift", "processCurrentStateReport", "printTextDocument",
        "openMarkingCodeRegistrationSession", "closeMarkingCodeRegistrationSession", "requestMarkingCode",
        "getMarkingCodeProcessingResult", "confirmMarkingCode"}) {
    EXPECT_EQ(service.handle(request_of(command, "nobody")), testing::kUnknownDevice) << command;
  }
}

TEST(V3004Rows, GetParametersAndOpenReachTheirOperations) {
  auto state = testing::registered_register();
  // With this register state, the drive data that getKktData reads back reports FFDVersionKKT 1.2.
  state.kkt.identification_version = "002";
  OneCService service(state);
  const auto settings = service.handle(R"({"version":"v3004","command":"getParameters"})");
  EXPECT_NE(settings.find("Параметры подключения к ИСМ"), std::string::npos) << settings;
  // open replies with the id of the device it opened, which then works as getKktData's device_id.
  EXPECT_EQ(service.handle(R"({"version":"v3004","command":"open"})"),
            R"({"status":"ok","response":{"device_id":"ORMIX_KKT_0"}})");
  const auto data = service.handle(testing::device_command("getKktData", "ORMIX_KKT_0"));
  EXPECT_NE(data.find(R"(FFDVersionKKT=\"1.2\")"), std::string::npos) << data;
}

}  // namespace
}  // namespace tessel_service::api
