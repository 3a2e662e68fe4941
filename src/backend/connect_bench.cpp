// Time of a connect followed by the start-up sign-in (what runs before every 1C operation)
// against kkt-emulator --baud 115200 on its pty and a real storage.sqlite, compared with the time
// the connect's register exchanges take on a 115200 baud line in both directions (10 bits a
// byte). The bytes are counted on the transport itself. "ratio": measured time over wire time,
// all runs together; "best_ratio": the fastest run's.
//
// The register is known to the database before the runs (its first connect created its rows),
// as it is for every connect but the very first; the emulator runs without a state file.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "backend/backend.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "kkt_config/config_store.hpp"
#include "kkt_emulator/emulator_program.hpp"
#include "platform/serial_transport.hpp"
#include "printer/renderer.hpp"
#include "storage/executor.hpp"
#include "storage/open.hpp"

namespace {

constexpr int kBaud = 115200;

template <class T>
T run_sync(boost::asio::awaitable<T> operation) {
  boost::asio::io_context context;
  auto future = boost::asio::co_spawn(context, std::move(operation), boost::asio::use_future);
  context.run();
  return future.get();
}

// The serial port, counting the bytes that cross it.
class CountingTransport final : public platform::Transport {
 public:
  explicit CountingTransport(std::string port) : port_(std::move(port)) {}

  std::size_t bytes() const { return bytes_; }
  void reset() { bytes_ = 0; }

  std::expected<void, platform::TransportError> open(std::chrono::nanoseconds timeout) override {
    return port_.open(timeout);
  }
  std::expected<void, platform::TransportError> set_timeout(std::chrono::nanoseconds timeout) override {
    return port_.set_timeout(timeout);
  }
  void close() override { port_.close(); }
  bool is_open() const override { return port_.is_open(); }
  std::expected<std::size_t, platform::IoError> read(std::span<std::uint8_t> buffer) override {
    auto n = port_.read(buffer);
    if (n) bytes_ += *n;
    return n;
  }
  std::expected<std::size_t, platform::IoError> write(std::span<const std::uint8_t> data) override {
    auto n = port_.write(data);
    if (n) bytes_ += *n;
    return n;
  }
  std::expected<void, platform::IoError> flush() override { return port_.flush(); }
  std::expected<void, platform::IoError> discard_input() override { return port_.discard_input(); }

 private:
  platform::SerialTransport port_;
  std::size_t bytes_ = 0;
};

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

struct Bench {
  std::filesystem::path dir;
  std::unique_ptr<kkt_emulator::testing::EmulatorProgram> program;
  std::optional<storage::DbThread> db_thread;
  std::optional<backend::Backend> service;
  CountingTransport* transport = nullptr;  // owned by the device's session

  explicit Bench(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "connect-bench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      state.SkipWithError("mkdtemp");
      return;
    }
    dir = pattern;
    const auto link = (dir / "kkt").string();
    program = std::make_unique<kkt_emulator::testing::EmulatorProgram>(
        std::vector<std::string>{"--link", link, "--baud", std::to_string(kBaud)});
    if (program->read_line().empty()) {
      state.SkipWithError("kkt-emulator did not start");
      return;
    }

    auto templates = printer::renderer::init_templates(dir / "templates", printer::renderer::builtin_templates());
    if (!templates) {
      state.SkipWithError("cannot make the print templates");
      return;
    }
    std::filesystem::create_directories(dir / "data");
    auto conn = storage::open(dir / "data");
    if (!conn) {
      state.SkipWithError(("cannot open the database: " + conn.error().text()).c_str());
      return;
    }
    auto started = storage::executor::start(std::move(*conn));
    if (!started) {
      state.SkipWithError("cannot start the database thread");
      return;
    }
    db_thread.emplace(std::move(started->thread));

    auto config = std::make_shared<kkt_config::ConfigStore>(dir / "resources", std::vector<std::string>{});
    kkt_device::Device device(config);
    auto counting = std::make_unique<CountingTransport>(link);
    transport = counting.get();
    run_sync(device.replace_session(kkt_session::Session(std::move(counting))));
    service.emplace(std::make_shared<const template_engine::Registry>(std::move(*templates)), config, device,
                    std::move(started->storage));
    if (!store_registration(device)) {
      state.SkipWithError("cannot store the registration data");
      return;
    }
    if (!run_sync(service->connect())) state.SkipWithError("the first connect failed");
  }
  ~Bench() {
    service.reset();
    db_thread.reset();
    if (program) program->stop();
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
};

template <class Operation>
void measure(benchmark::State& state, Operation operation) {
  Bench bench(state);
  if (state.error_occurred()) return;
  double measured = 0;
  double wire = 0;
  double best_ratio = 1e9;
  std::size_t bytes = 0;
  for (auto _ : state) {
    bench.transport->reset();
    const auto start = std::chrono::steady_clock::now();
    auto result = operation(*bench.service);
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result) return state.SkipWithError(result.error().text().c_str());
    state.SetIterationTime(elapsed);
    bytes = bench.transport->bytes();
    const double run_wire = static_cast<double>(bytes) * 10.0 / kBaud;
    measured += elapsed;
    wire += run_wire;
    best_ratio = std::min(best_ratio, elapsed / run_wire);
  }
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes));
  state.counters["wire_ms"] = benchmark::Counter(wire * 1000 / static_cast<double>(state.iterations()));
  state.counters["ratio"] = benchmark::Counter(measured / wire);
  state.counters["best_ratio"] = benchmark::Counter(best_ratio);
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
