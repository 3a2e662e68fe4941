// A waited code request against kkt-emulator --baud 115200 on its pty and the fake marking
// system on loopback.
//
// BM_WaitedCodeRequest: one request that waits for the online check, as checkSync sends it. Its
// register frames are the format check, the registration data (0xF100), the marking system's
// address (0xE110), 0xB1, 0xB5, the drive's number (0x31), 0xB6 and the format check of the
// result query; its network part is one kind-1 exchange on a connection of its own. Its budget is
// the wire time of every byte the register link moved during the request (10 bits a byte at
// 115200 baud) plus one loopback round trip of the same exchange (connect, the request's container,
// the answer), measured beforehand on the same fake; "ratio" is the request's time over that
// budget (at most 1.2 is the goal), printed per run as well.
//
// The session is opened once; after each timed request the code is rejected (outside the measure)
// so that the next request may begin.

#include <benchmark/benchmark.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/marking/codes.hpp"
#include "backend/marking/session.hpp"
#include "backend/pty_service_bench.hpp"
#include "fake_operator/fake_operator.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "kkt_emulator/commands.hpp"
#include "ofd_bodies/bodies.hpp"
#include "ofd_client/client.hpp"
#include "transform/registration_data.hpp"

namespace backend::marking::detail_code_request_bench {

using kkt_emulator::testing::kBenchBaud;
using kkt_emulator::testing::run_sync;
using ofd_client::codec::ContainerKind;
using namespace std::chrono_literals;

// A GS1 DataMatrix code with its 91 and 92 groups (0x1D the group separator).
const std::string kCode = "0104606203098187215f&'Ax(*+,-./\x1D" "91EE06\x1D" "92" + std::string(88, 'Q');
const std::string kDrive = kkt_emulator::FiscalDriveState{}.number;

// The service's runtime for the session timer: one thread running until the end.
class TaskRuntime {
 public:
  TaskRuntime() : work_(boost::asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}
  ~TaskRuntime() {
    work_.reset();
    io_.stop();
    thread_.join();
  }
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  boost::asio::any_io_executor executor() { return io_.get_executor(); }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

// A fiscal FFD 1.2 drive with its shift open, registered online, whose marking system is `fake`.
kkt_emulator::State online_drive(const fake_operator::FakeServer& fake) {
  kkt_emulator::State state;
  state.fs.life_phase = 3;
  state.fs.shift_open = true;
  state.fs.shift_number = 1;
  state.fs_docs.ffd_current = 4;
  transform::RegistrationData registration;
  registration.kktRegId = "0000000001012345";
  registration.autoMode = false;
  registration.offlineMode = false;
  state.parameters[kkt_commands::kkt::configs::kRegistrationDataParam] =
      kkt_commands::kkt::configs::registration_data_value(registration);
  kkt_emulator::set_address_parameter(state, kkt_emulator::kIsmAddressParameter, "127.0.0.1", fake.port());
  return state;
}

// The mean time of `count` exchanges of the code-check request of `code`, each on a new
// connection to `port`.
std::optional<double> loopback_round_trip(std::uint16_t port, const std::vector<std::uint8_t>& code, int count) {
  return run_sync([](std::uint16_t port, std::vector<std::uint8_t> code,
                     int count) -> boost::asio::awaitable<std::optional<double>> {
    std::vector<std::uint8_t> records;
    ofd_bodies::append_record_u8(records, 2003, 1);
    ofd_bodies::append_record_u8(records, 2102, 0);
    const auto body = ofd_bodies::code_check_request(code, records);
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
      ofd_client::OfdClient client("127.0.0.1", port);
      if (!co_await client.connect()) co_return std::nullopt;
      ofd_client::OfdMessage request{.fiscal_drive_number = kDrive, .ffd_version = 4, .body = body};
      if (!co_await client.exchange_marking(std::move(request))) co_return std::nullopt;
    }
    co_return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / count;
  }(port, code, count));
}

CheckRequest request_of(std::string uid) {
  CheckRequest request;
  request.uid = std::move(uid);
  request.rawBarcodeWithSubstitution = kCode;
  request.planningProductStatus = 1;
  return request;
}

void BM_WaitedCodeRequest(benchmark::State& state) {
  fake_operator::FakeServer ism(ContainerKind::MarkingSystem);
  const auto start = online_drive(ism);
  backend::testing::PtyService bench(state, "code-request-bench", &start);
  if (state.error_occurred()) return;
  TaskRuntime runtime;
  Backend& service = *bench.service;
  service.executor = runtime.executor();
  service.session->connect({1, 1});
  if (!run_sync(open_session(service))) return state.SkipWithError("cannot open the code session");

  const std::vector<std::uint8_t> code(kCode.begin(), kCode.end());
  const auto round_trip = loopback_round_trip(ism.port(), code, 20);
  if (!round_trip) return state.SkipWithError("no loopback exchange with the fake");

  double measured = 0, budget = 0, best = 1e9;
  std::size_t bytes = 0;
  int n = 0;
  for (auto _ : state) {
    bench.transport->reset();
    const auto started = std::chrono::steady_clock::now();
    auto reply = run_sync(request_marking_code(service, request_of("uid-" + std::to_string(n)), true));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    bytes = bench.transport->bytes();
    if (!reply) return state.SkipWithError(reply.error().text().c_str());
    if (!reply->processing || reply->processing->state != ProcessingResult::State::done) {
      return state.SkipWithError("the online check gave no result");
    }
    state.SetIterationTime(elapsed);
    const double wire = static_cast<double>(bytes) * 10.0 / kBenchBaud;
    const double run_budget = wire + *round_trip;
    measured += elapsed;
    budget += run_budget;
    best = std::min(best, elapsed / run_budget);
    std::printf("request: %.2f ms, wire %.2f ms (%zu bytes), loopback %.3f ms, ratio %.3f\n", elapsed * 1000,
                wire * 1000, bytes, *round_trip * 1000, elapsed / run_budget);
    if (!run_sync(confirm_marking_code(service, "uid-" + std::to_string(n), false))) {
      return state.SkipWithError("cannot reject the code");
    }
    ++n;
  }
  (void)run_sync(close_session(service));
  if (!ism.violations().empty()) return state.SkipWithError(ism.violations().front().c_str());
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes));
  state.counters["budget_ms"] = benchmark::Counter(budget * 1000 / static_cast<double>(state.iterations()));
  state.counters["ratio"] = benchmark::Counter(measured / budget);
  state.counters["best_ratio"] = benchmark::Counter(best);
}

BENCHMARK(BM_WaitedCodeRequest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace backend::marking::detail_code_request_bench
