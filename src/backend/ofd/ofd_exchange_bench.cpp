// The operator exchange against kkt-emulator --baud 115200 on its pty and the fake operator on
// loopback.
//
// BM_PassDraining100Receipts: one pass that carries 100 receipt documents to the operator and
// their receipts back to the drive. Its budget is the wire time of every byte the register link
// moved during the pass (10 bits a byte at 115200 baud) plus 100 loopback round trips of a
// container of the same size, measured beforehand on the same fake; "ratio" is the pass's time
// over that budget (at most 1.2 is the goal), printed per run as well.
//
// BM_WaitingTasksUseNoCpu: both supervisors started as the service starts them, waiting between
// passes; "cpu_ms" is the processor time the whole process used over one second of their wait.
//
// The emulator runs without a state file (saving it after each command would be the emulator's
// cost, not the register's). The 100 receipts are registered before each timed pass.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/ofd/ofd_task.hpp"
#include "backend/ofd/start.hpp"
#include "fake_operator/fake_operator.hpp"
#include "kkt_config/config_store.hpp"
#include "kkt_device/ffd4/receipt.hpp"
#include "kkt_device/ffd4/sample_documents.hpp"
#include "kkt_device/ofd_exchange.hpp"
#include "kkt_emulator/pty_bench.hpp"
#include "ofd_bodies/bodies.hpp"
#include "storage/executor.hpp"
#include "storage/open.hpp"

namespace backend::ofd::detail_exchange_bench {

using kkt_emulator::testing::CountingTransport;
using kkt_emulator::testing::EmulatorProgram;
using kkt_emulator::testing::kBenchBaud;
using kkt_emulator::testing::run_sync;
using ofd_client::codec::ContainerKind;
using namespace std::chrono_literals;

constexpr int kDocuments = 100;

// The fake operator, the emulator program pointed at it in a scratch folder, and a device whose
// session counts its bytes. Members end in reverse order: the device, the program, the folder,
// the fake.
class Bench {
 public:
  explicit Bench(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "ofd-exchange-bench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      state.SkipWithError("mkdtemp");
      return;
    }
    dir_ = pattern;
    const auto link = (dir_ / "kkt").string();
    program_ = std::make_unique<EmulatorProgram>(std::vector<std::string>{
        "--link", link, "--baud", std::to_string(kBenchBaud), "--ofd-address", "127.0.0.1:" + std::to_string(fake.port())});
    if (program_->read_line().empty()) {
      state.SkipWithError("kkt-emulator did not start");
      return;
    }
    auto config = std::make_shared<kkt_config::ConfigStore>(dir_ / "resources", std::vector<std::string>{});
    device_.emplace(config);
    auto counting = std::make_unique<CountingTransport>(link);
    transport = counting.get();
    run_sync(device_->replace_session(kkt_session::Session(std::move(counting))));
    auto report = kkt_device::testing::shop_registration_report();
    report.offlineMode = false;
    if (!run_sync(kkt_device::testing::register_and_open_shift(*device_, report,
                                                               kkt_device::testing::marking_registration()))) {
      state.SkipWithError("cannot register the emulated drive");
    }
  }
  ~Bench() {
    device_.reset();
    if (program_) program_->stop();
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  const kkt_device::Device& device() const { return *device_; }
  const std::filesystem::path& dir() const { return dir_; }

  fake_operator::FakeServer fake{ContainerKind::Operator};
  CountingTransport* transport = nullptr;  // owned by the device's session

 private:
  std::filesystem::path dir_;
  std::unique_ptr<EmulatorProgram> program_;
  std::optional<kkt_device::Device> device_;
};

// The mean time of one exchange of a `body_size`-byte operator container with `fake`, over
// `count` exchanges on one connection.
std::optional<double> loopback_round_trip(std::uint16_t port, std::size_t body_size, int count) {
  return run_sync([](std::uint16_t port, std::size_t body_size, int count) -> boost::asio::awaitable<std::optional<double>> {
    ofd_client::OfdClient client("127.0.0.1", port);
    if (!co_await client.connect()) co_return std::nullopt;
    const auto body = ofd_bodies::operator_message(1, std::vector<std::uint8_t>(body_size, 0x55));
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
      ofd_client::OfdMessage request{.fiscal_drive_number = "9999078900012345", .ffd_version = 4, .body = body};
      if (!co_await client.exchange(std::move(request))) co_return std::nullopt;
    }
    co_return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / count;
  }(port, body_size, count));
}

void BM_PassDraining100Receipts(benchmark::State& state) {
  Bench bench(state);
  if (state.error_occurred()) return;
  const auto& device = bench.device();
  ExchangeOptions options;
  util::CancellationToken token;
  // The registration's two documents first, outside the measure.
  if (!run_sync(ofd_exchange_pass(token, device, options))) return state.SkipWithError("the first pass failed");

  double measured = 0, budget = 0, best = 1e9;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::size_t message_bytes = 0;
    for (int i = 0; i < kDocuments; ++i) {
      auto receipt = run_sync(kkt_device::ffd4::make_receipt(device, kkt_device::testing::sale_of_goods(1), false));
      if (!receipt) return state.SkipWithError(receipt.error().text().c_str());
    }
    // The size of a message: the read-back document's records plus the layout's head.
    if (auto status = run_sync(kkt_device::ofd::get_exchange_status(device)); !status || status->message_count != kDocuments) {
      return state.SkipWithError("the drive does not hold 100 messages");
    }
    const std::size_t requests_before = bench.fake.requests().size();
    bench.transport->reset();
    const auto started = std::chrono::steady_clock::now();
    const auto pass = run_sync(ofd_exchange_pass(token, device, options));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!pass) return state.SkipWithError(pass.error().text().c_str());
    const auto requests = bench.fake.requests();
    if (requests.size() - requests_before != kDocuments) return state.SkipWithError("not every document was sent");
    message_bytes = requests.back().body.size();
    const auto round_trip = loopback_round_trip(bench.fake.port(), message_bytes, kDocuments);
    if (!round_trip) return state.SkipWithError("no loopback exchange with the fake");

    bytes = bench.transport->bytes();
    const double wire = static_cast<double>(bytes) * 10.0 / kBenchBaud;
    const double run_budget = wire + kDocuments * *round_trip;
    state.SetIterationTime(elapsed);
    measured += elapsed;
    budget += run_budget;
    best = std::min(best, elapsed / run_budget);
    std::printf("pass: %.1f ms, wire %.1f ms (%zu bytes), loopback %.3f ms x %d, ratio %.3f\n", elapsed * 1000,
                wire * 1000, bytes, *round_trip * 1000, kDocuments, elapsed / run_budget);
  }
  if (!bench.fake.violations().empty()) state.SkipWithError(bench.fake.violations().front().c_str());
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes));
  state.counters["budget_ms"] = benchmark::Counter(budget * 1000 / static_cast<double>(state.iterations()));
  state.counters["ratio"] = benchmark::Counter(measured / budget);
  state.counters["best_ratio"] = benchmark::Counter(best);
}

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_WaitingTasksUseNoCpu(benchmark::State& state) {
  Bench bench(state);
  if (state.error_occurred()) return;
  std::filesystem::create_directories(bench.dir() / "data");
  auto conn = storage::open(bench.dir() / "data");
  if (!conn) return state.SkipWithError("cannot open the database");
  auto started = storage::executor::start(std::move(*conn));
  if (!started) return state.SkipWithError("cannot start the database thread");

  boost::asio::thread_pool pool(2);
  util::CancellationToken token;
  auto tasks = start(pool.get_executor(), token, bench.device(), started->storage, ExchangeOptions{});
  while (tasks.ofd_notify.waiters() == 0 || tasks.ism_notify.waiters() == 0) std::this_thread::sleep_for(1ms);
  double used = 0;
  for (auto _ : state) {
    const double before = cpu_seconds();
    const auto wall = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s);
    used = cpu_seconds() - before;
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count());
  }
  token.cancel();
  tasks.join();
  pool.join();
  state.counters["cpu_ms"] = benchmark::Counter(used * 1000);
  std::printf("waiting tasks: %.3f ms of processor time over 1 s\n", used * 1000);
}

BENCHMARK(BM_PassDraining100Receipts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WaitingTasksUseNoCpu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace backend::ofd::detail_exchange_bench
