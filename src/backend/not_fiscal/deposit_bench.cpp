// A cash deposit without printing (the session check, the register's common information and
// clock, the cashier, then one database job that adds to the balance and stores the document)
// against kkt-emulator --baud 115200 on its pty and a real storage.sqlite, compared with the time
// its register exchanges take on the line (see pty_bench.hpp for "bytes", "wire_ms", "ratio" and
// "best_ratio"). The budget is 1.2 times the wire time and 5 ms for the rest: "budget_ratio" is the
// measured time over that budget, all runs together (at most 1 keeps within it).
//
// The drive is registered and its shift opened once before the runs; the service connects and
// signs in as at start-up. The emulator runs without a state file.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "backend/backend.hpp"
#include "backend/not_fiscal/operations.hpp"
#include "backend/pty_service_bench.hpp"
#include "kkt_device/ffd4/sample_documents.hpp"
#include "kkt_emulator/pty_bench.hpp"

namespace {

using kkt_emulator::testing::run_sync;

constexpr double kWireFactor = 1.2;
constexpr double kRestSeconds = 0.005;

transform::RegistrationData registration() {
  transform::RegistrationData r;
  r.kktRegId = "0000000001012345";
  r.user = "Shop";
  r.userInn = "7700000000";
  r.autoMode = false;
  r.offlineMode = true;
  r.taxationTypes = {0};
  r.retailAddress = "Moscow";
  r.retailPlace = "Store";
  return r;
}

// The service over the emulator's pty, its drive registered with a shift open, connected and
// signed in as at start-up.
struct Bench : backend::testing::PtyService {
  explicit Bench(benchmark::State& state) : PtyService(state, "deposit-bench") {
    if (state.error_occurred()) return;
    if (!run_sync(kkt_device::testing::register_and_open_shift(
            device(), kkt_device::testing::shop_registration_report(), registration()))) {
      state.SkipWithError("cannot register the emulated drive");
      return;
    }
    if (!run_sync(service->connect()) || !run_sync(service->system_login())) {
      state.SkipWithError("connect and sign-in failed");
    }
  }
};

void BM_DepositWithoutPrinting(benchmark::State& state) {
  Bench bench(state);
  if (state.error_occurred()) return;
  auto& transport = *bench.transport;
  kkt_emulator::testing::WireTimes times;
  double measured = 0;
  double budget = 0;
  double best_budget_ratio = 1e9;
  for (auto _ : state) {
    transport.reset();
    const auto start = std::chrono::steady_clock::now();
    auto deposit = run_sync(backend::not_fiscal::deposit_cash(*bench.service, 10000, std::nullopt, std::nullopt, false));
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!deposit) return state.SkipWithError(deposit.error().text().c_str());
    state.SetIterationTime(elapsed);
    times.add(elapsed, transport.bytes());
    const double run_budget =
        kWireFactor * static_cast<double>(transport.bytes()) * 10.0 / kkt_emulator::testing::kBenchBaud + kRestSeconds;
    measured += elapsed;
    budget += run_budget;
    best_budget_ratio = std::min(best_budget_ratio, elapsed / run_budget);
  }
  times.report(state);
  state.counters["budget_ratio"] = benchmark::Counter(measured / budget);
  state.counters["best_budget_ratio"] = benchmark::Counter(best_budget_ratio);
}

BENCHMARK(BM_DepositWithoutPrinting)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

namespace {

// The register's part alone (common information, clock, the cashier's row): what the line allows
// at best.
void BM_DepositHeaderAlone(benchmark::State& state) {
  Bench bench(state);
  if (state.error_occurred()) return;
  const auto ids = backend::not_fiscal::session_ids(*bench.service);
  if (!ids) return state.SkipWithError(ids.error().text().c_str());
  kkt_emulator::testing::measure_against_wire(state, *bench.transport, [&]() -> std::optional<std::string> {
    auto header = run_sync(backend::not_fiscal::find_operator(*bench.service, *ids));
    if (!header) return header.error().text();
    return std::nullopt;
  });
}

// One durable write of the database (a one-row update committed on its own), for scale: the
// deposit's storing job commits once like this.
void BM_DurableCommitAlone(benchmark::State& state) {
  Bench bench(state);
  if (state.error_occurred()) return;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto written = run_sync(bench.service->storage.run([](storage::Connection& conn) {
      return conn.execute("update cashbox set cash = cash + 0 where id = 1");
    }));
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!written) return state.SkipWithError(written.error().text().c_str());
    state.SetIterationTime(elapsed);
  }
}

BENCHMARK(BM_DepositHeaderAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_DurableCommitAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
