// Time of a connect followed by the start-up sign-in (what runs before every 1C operation)
// against kkt-emulator --baud 115200 on its pty and a real storage.sqlite, compared with the time
// the connect's register exchanges take on the line (see pty_bench.hpp for the counters). The
// bytes are counted on the transport itself.
//
// The register is known to the database before the runs (its first connect created its rows),
// as it is for every connect but the very first; the emulator runs without a state file.

#include <benchmark/benchmark.h>

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/backend.hpp"
#include "backend/pty_service_bench.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "kkt_emulator/pty_bench.hpp"

namespace {

using kkt_emulator::testing::run_sync;

// The registration data a registered register keeps (read by every connect).
bool store_registration(const kkt_device::Device& device) {
  transform::RegistrationData data;
  data.kktRegId = "0000000001012345";
  data.user = "Shop";
  data.userInn = "7707083893";
  data.taxationTypes = {0};
  data.offlineMode = false;
  data.autoMode = false;
  auto written = run_sync(device.run([&data](kkt_session::OpenSession& link) -> kkt_device::Result<void> {
    if (auto r = kkt_commands::kkt::configs::write_registration_data(link, data); !r) return std::unexpected(r.error());
    return {};
  }));
  return written.has_value();
}

// The service over the emulator's pty, its register's registration stored and known to the
// database.
struct Bench : backend::testing::PtyService {
  explicit Bench(benchmark::State& state) : PtyService(state, "connect-bench") {
    if (state.error_occurred()) return;
    if (!store_registration(device())) {
      state.SkipWithError("cannot store the registration data");
      return;
    }
    if (!run_sync(service->connect())) state.SkipWithError("the first connect failed");
  }
};

template <class Operation>
void measure(benchmark::State& state, Operation operation) {
  Bench bench(state);
  if (state.error_occurred()) return;
  kkt_emulator::testing::measure_against_wire(state, *bench.transport, [&]() -> std::optional<std::string> {
    auto result = operation(*bench.service);
    if (!result) return result.error().text();
    return std::nullopt;
  });
}

void BM_ConnectAndStartUpSignIn(benchmark::State& state) {
  measure(state, [](const backend::Backend& service) -> backend::Result<void> {
    return run_sync([](backend::Backend s) -> boost::asio::awaitable<backend::Result<void>> {
      auto connected = co_await s.connect();
      if (!connected) co_return std::unexpected(std::move(connected.error()));
      co_return co_await s.system_login();
    }(service));
  });
}

void BM_Connect(benchmark::State& state) {
  measure(state, [](const backend::Backend& service) { return run_sync(service.connect()); });
}

// The register's part alone: what the line allows at best.
void BM_CommonInfoAlone(benchmark::State& state) {
  measure(state, [](const backend::Backend& service) { return run_sync(service.kkt.get_common_info()); });
}

BENCHMARK(BM_ConnectAndStartUpSignIn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_Connect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_CommonInfoAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
