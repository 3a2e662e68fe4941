// Time of interface 3.4's "getKktData" (its four register reads and the table) against
// kkt-emulator --baud 115200 on its pty, compared with the time its register frames take on the
// line (see pty_bench.hpp for the counters). The register holds registration data, so that every
// read has its full answer.

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "api/open_devices.hpp"
#include "api/runtime.hpp"
#include "api/service_context.hpp"
#include "api/v3004/kkt_data.hpp"
#include "backend/pty_service_bench.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "kkt_emulator/pty_bench.hpp"

namespace {

using kkt_emulator::testing::run_sync;

kkt_emulator::State registered_register() {
  kkt_emulator::State state;
  state.kkt.identification_version = "002";
  transform::RegistrationData data;
  data.kktRegId = "0000000001012345";
  data.user = "Shop";
  data.userInn = "7707083893";
  data.retailAddress = "Moscow";
  data.taxationTypes = {0};
  data.markingSign = true;
  state.parameters[kkt_commands::kkt::configs::kRegistrationDataParam] =
      kkt_commands::kkt::configs::registration_data_value(data);
  return state;
}

void BM_GetKktData(benchmark::State& state) {
  const auto start = registered_register();
  backend::testing::PtyService bench(state, "kkt-data-bench", &start);
  if (state.error_occurred()) return;
  auto runtime = tessel_service::Runtime::start(1);
  if (!runtime) {
    state.SkipWithError("cannot start the runtime");
    return;
  }
  const tessel_service::ServiceContext context(*bench.service, *runtime, {});
  const auto id = tessel_service::api::register_device(context.open_devices);
  kkt_emulator::testing::measure_against_wire(state, *bench.transport, [&]() -> std::optional<std::string> {
    auto reply = run_sync(tessel_service::api::v3004::get_kkt_data(context, {id}));
    if (!reply.starts_with(R"({"status":"ok")")) return reply;
    return std::nullopt;
  });
}

}  // namespace

BENCHMARK(BM_GetKktData)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
