// The 1C register reads against kkt-emulator --baud 115200 on its pty, compared with the time
// their exchanges take on the line ("ratio", see pty_bench.hpp): interface 2 and 3 current
// status and register data. And the shift counters of a closing on a real storage.sqlite holding
// 200 000 documents of the drive, 500 in the shift, beside reading those 500 rows by a rowid
// range with a prepared statement in the same run.

#include <benchmark/benchmark.h>

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "api/helpers/shift_counters.hpp"
#include "api/open_devices.hpp"
#include "api/runtime.hpp"
#include "api/service_context.hpp"
#include "api/steps.hpp"
#include "api/v2/kkt_data.hpp"
#include "api/v2/status.hpp"
#include "api/v3/kkt_data.hpp"
#include "api/v3/status.hpp"
#include "backend/pty_service_bench.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "kkt_emulator/pty_bench.hpp"
#include "storage/connection.hpp"

namespace {

using kkt_emulator::testing::run_sync;
using tessel_service::ServiceContext;
namespace api = tessel_service::api;

// A fiscalised FFD 1.05 register with its registration data, shift 3 open.
kkt_emulator::State registered_register() {
  kkt_emulator::State state;
  state.fs.life_phase = 3;
  state.fs.shift_open = true;
  state.fs.shift_number = 3;
  state.fs.receipt_number = 1;
  state.fs_docs.ffd_current = 2;
  transform::RegistrationData data;
  data.kktRegId = "0000000001012345";
  data.user = "Shop";
  data.userInn = "7707083893";
  data.retailAddress = "Moscow";
  data.taxationTypes = {0};
  data.offlineMode = false;
  data.autoMode = false;
  state.parameters[kkt_commands::kkt::configs::kRegistrationDataParam] =
      kkt_commands::kkt::configs::registration_data_value(data);
  return state;
}

// The PtyService base supplies the service, the transport and the emulated register on its pty.
// The constructor adds a one-worker runtime, a service context over them, a registered device id
// and a backend connect. If the base has already reported an error, the constructor returns early
// and runtime stays null.
struct ReadsBench : backend::testing::PtyService {
  explicit ReadsBench(benchmark::State& state, const kkt_emulator::State& start)
      : PtyService(state, "one-c-reads-bench", &start) {
    if (state.error_occurred()) return;
    runtime = tessel_service::Runtime::start(1).value();
    context.emplace(*service, runtime, util::CancellationToken{});
    // The id the reads below pass. It is issued by the context's open-device table, which rejects
    // ids it never issued.
    id = api::register_device(context->open_devices);
    // run_sync drives the connect to completion. A failed connect marks the benchmark skipped, and
    // measure_read then returns before any timing.
    if (!run_sync(api::connect_backend(*context))) state.SkipWithError("the connect failed");
  }
  // The runtime is null when the constructor returned early. Shutdown runs in the destructor body,
  // before context and runtime, the later members, are destroyed.
  ~ReadsBench() {
    if (runtime) runtime->shutdown();
  }

  std::shared_ptr<tessel_service::Runtime> runtime;
  // An optional, because it can only be built once the base's service exists and the runtime has
  // started.
  std::optional<ServiceContext> context;
  std::string id;
};

// Each benchmark gets a fresh registered register. The timed callback returns nullopt on an ok
// reply and otherwise the reply text, which measure_against_wire receives as the failure.
template <class Operation>
void measure_read(benchmark::State& state, Operation operation) {
  // The register state is passed to the base by address, so it is declared before bench to outlive
  // it.
  const auto start = registered_register();
  ReadsBench bench(state, start);
  if (state.error_occurred()) return;
  kkt_emulator::testing::measure_against_wire(state, *bench.transport, [&]() -> std::optional<std::string> {
    auto reply = operation(bench);
    if (!reply.starts_with(R"({"status":"ok")")) return reply;
    return std::nullopt;
  });
}

void BM_V2CurrentStatus(benchmark::State& state) {
  measure_read(state, [](ReadsBench& b) { return run_sync(api::v2::get_current_status(*b.context, {b.id})); });
}
void BM_V3CurrentStatus(benchmark::State& state) {
  measure_read(state, [](ReadsBench& b) { return run_sync(api::v3::get_current_status(*b.context, {b.id, ""})); });
}
void BM_V2KktData(benchmark::State& state) {
  measure_read(state, [](ReadsBench& b) { return run_sync(api::v2::get_kkt_data(*b.context, {b.id})); });
}
void BM_V3KktData(benchmark::State& state) {
  measure_read(state, [](ReadsBench& b) { return run_sync(api::v3::get_kkt_data(*b.context, {b.id})); });
}

// Manual time: the reported time is what the timing code sets for each iteration, not the loop's
// wall time. Each read runs a fixed 20 times.
BENCHMARK(BM_V2CurrentStatus)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_V3CurrentStatus)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_V2KktData)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_V3KktData)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// ---- Shift counters ---------------------------------------------------------------------------

constexpr std::uint32_t kShift = 200;  // documents 100000 to 100499

// 200 000 receipts and correction receipts of cash box 1's drive 1, 500 a shift.
constexpr const char* kJournal = R"sql(
  INSERT INTO cashbox (id, number, cash) VALUES (1, 'A', 0);
  INSERT INTO fiscal_drive (id, cashbox_id, number, current) VALUES (1, 1, 'FN1', 1);
  WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199999)
  INSERT INTO document (id, cashbox_id, fiscal_drive_id, coworker_id, data, code_id, date_time, date_timestamp,
                        shift_number, operation_type_id, correction_type_id, amount_total, amount_cash)
    SELECT i + 1, 1, 1, 1, '{}', CASE WHEN i % 10 = 0 THEN 31 ELSE 3 END, 't', 0, i / 500, 1 + i % 4, i % 2,
           1000 + i, 1000 + i
    FROM n;
)sql";

// Builds the service over a real database file seeded with the journal, without the ReadsBench pty
// service. Setup failures skip the benchmark and leave the later optionals empty.
struct CountersBench {
  explicit CountersBench(benchmark::State& state) : emulator(state, "one-c-counters-bench") {
    if (state.error_occurred()) return;
    const auto& dir = emulator.dir();
    // The database goes in the emulator's scratch folder. Members are destroyed in reverse order:
    // the service first, then the database thread, then the emulator and its folder.
    std::filesystem::create_directories(dir / "data");
    auto conn = storage::open(dir / "data");
    if (!conn) {
      state.SkipWithError("cannot open the database");
      return;
    }
    auto started = storage::executor::start(std::move(*conn));
    if (!started) {
      state.SkipWithError("cannot start the database thread");
      return;
    }
    // The thread handle moves into a member before the storage moves into the service, so the
    // database thread outlives the service's handle to it.
    db_thread.emplace(std::move(started->thread));
    auto config = std::make_shared<kkt_config::ConfigStore>(dir / "resources", std::vector<std::string>{});
    auto templates = printer::renderer::init_templates(dir / "templates", printer::renderer::builtin_templates());
    service.emplace(std::make_shared<const template_engine::Registry>(std::move(*templates)), config,
                    kkt_device::Device(config), std::move(started->storage));
    // The seed script runs on the database thread as one batch; its recursive CTE inserts ids 1 to
    // 200000.
    auto seeded = service->storage.run_blocking([](storage::Connection& c) { return c.execute_batch(kJournal); });
    if (!seeded) {
      state.SkipWithError("cannot seed the journal");
      return;
    }
    // Cash box 1 and drive 1, the ids of the seeded cashbox and fiscal_drive rows.
    service->session->connect({1, 1});
  }

  kkt_emulator::testing::PtyEmulator emulator;  // its scratch folder holds the database
  std::optional<storage::DbThread> db_thread;
  std::optional<backend::Backend> service;
};

// The shift's 500 rows by their rowid range, four columns by position, on the database thread.
std::int64_t read_rows(const backend::Backend& service) {
  // The query runs on the database thread. Any prepare, bind or step error makes the result
  // unexpected, and the function returns -1.
  auto total = service.storage.run_blocking([](storage::Connection& c) -> storage::DbResult<std::int64_t> {
    auto statement = c.prepare(
        "SELECT code_id, operation_type_id, correction_type_id, amount_total FROM document WHERE id BETWEEN ? AND ?");
    if (!statement) return std::unexpected(statement.error());
    // Shift 200 holds i from 100000 to 100499, since shift_number is i / 500. With id = i + 1,
    // that range is ids 100001 to 100500: the shift's 500 rows.
    if (auto bound = statement->bind_positional({std::int64_t{100001}, std::int64_t{100500}}); !bound) {
      return std::unexpected(bound.error());
    }
    std::int64_t sum = 0;
    while (true) {
      // step yields an error, false once the rows are done, or true with a row ready.
      auto row = statement->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      // The sum keeps the read from being optimised away; a column that gives no int64 adds 0.
      for (int column = 0; column < 4; ++column) sum += statement->get<std::int64_t>(column).value_or(0);
    }
    return sum;
  });
  return total ? *total : -1;
}

// Each iteration times the shift counters call and the row read separately. Only the row read
// becomes the iteration time, because start is reset before it; the counters time is reported only
// in counters_ms and ratio.
void BM_ShiftCountersBesideRowRead(benchmark::State& state) {
  CountersBench bench(state);
  if (state.error_occurred()) return;
  double counters = 0;
  double rows = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    api::data::common::OutputParametersRecord record;
    auto counted = run_sync(api::helpers::shift_counters(*bench.service, record, kShift));
    // A counters failure skips the benchmark and returns at once, so no counters are set.
    if (!counted) return state.SkipWithError(counted.error().text().c_str());
    counters += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(read_rows(*bench.service));
    rows += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  // Per-iteration averages in milliseconds. For example, 0.5 s of counters over 50 iterations
  // gives 10 ms.
  state.counters["counters_ms"] = benchmark::Counter(counters * 1000 / static_cast<double>(state.iterations()));
  state.counters["rows_ms"] = benchmark::Counter(rows * 1000 / static_cast<double>(state.iterations()));
  // Counters time over row-read time: above 1 means the counters call is slower than reading the
  // 500 rows.
  state.counters["ratio"] = benchmark::Counter(counters / rows);
}

BENCHMARK(BM_ShiftCountersBesideRowRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

