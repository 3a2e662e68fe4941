#pragma once
// For the 1C tests: a service context over a real database file and the register emulated in
// process (registered, so that the system connect succeeds), and ways to run 1C requests on it.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/runtime.hpp"
#include "api/service_context.hpp"
#include "api/v3004/handler.hpp"
#include "backend/document/missing.hpp"
#include "backend/test_support.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "util/async.hpp"

namespace tessel_service::api::testing {

using backend::testing::TestBackend;

// A registered register (serial number, drive, registration data).
inline kkt_emulator::State registered_register() {
  kkt_emulator::State state;
  state.kkt.number = "0000000000001111";
  state.fs.number = "9999078900000001";
  transform::RegistrationData data;
  data.kktRegId = "0000000001012345";
  data.userInn = "7707083893";
  state.parameters[kkt_commands::kkt::configs::kRegistrationDataParam] =
      kkt_commands::kkt::configs::registration_data_value(data);
  return state;
}

// The service as start-up leaves it. Members end in reverse order: the context before the
// runtime and the service's parts.
struct OneCService {
  explicit OneCService(kkt_emulator::State state = registered_register())
      : runtime(Runtime::start(2).value()), tb(std::move(state)), context(tb.backend, runtime, {}) {
    // No missing-documents pass after a connect: its reads would join the register's requests.
    auto& flag = *tb.backend.missing_documents;
    if (const auto pass = flag.begin_pass()) flag.end_pass(*pass, true);
  }

  // The runtime stops first, so no task goes on; register work still on the blocking pool (a
  // missing-documents pass the test left reading) ends before the register and the database it
  // uses go.
  ~OneCService() {
    runtime->shutdown();
    (void)util::wait_for_blocking_jobs(std::chrono::seconds(10));
  }
  OneCService(const OneCService&) = delete;
  OneCService& operator=(const OneCService&) = delete;

  std::shared_ptr<Runtime> runtime;
  TestBackend tb;
  ServiceContext context;

  // Keeps the missing-documents pass from starting (a registered document left unstored starts
  // one), as the constructor does after the connect: its reads would join the register's
  // requests the test looks at.
  void hold_missing_documents_pass() {
    auto& flag = *tb.backend.missing_documents;
    flag.raise();
    (void)flag.begin_pass();
  }

  // One interface 3.4 request through the handler.
  std::string handle(std::string_view request) { return TestBackend::run(handle_v3004(context, std::string(request))); }
  // The request frames the register received so far.
  std::size_t frames() const { return tb.kkt.emulator.received().size(); }
};

// {"version":"v3004","command":<name>,"data":<data>}.
inline std::string command_text(std::string_view name, std::string_view data) {
  return "{\"version\":\"v3004\",\"command\":\"" + std::string(name) + "\",\"data\":" + std::string(data) + "}";
}
inline std::string device_command(std::string_view name, std::string_view device_id) {
  return command_text(name, "{\"device_id\":\"" + std::string(device_id) + "\"}");
}

// The lines of a log or frame log, without their line ends.
inline std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    out.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

inline constexpr std::string_view kOkNull = R"({"status":"ok","response":null})";
inline constexpr std::string_view kUnknownDevice =
    R"({"status":"error","code":1,"reason":"Неизвестный идентификатор устройства."})";
inline constexpr std::string_view kUnknownOperation = R"({"status":"error","code":1,"reason":"Неизвестная операция."})";

}  // namespace tessel_service::api::testing
