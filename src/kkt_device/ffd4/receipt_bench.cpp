// Time of registering a 100-item FFD 1.2 receipt (make_receipt, read-back included) against
// kkt-emulator --baud 115200 on its pty, compared with the time its bytes take on a 115200 baud
// line in both directions (10 bits a byte). The bytes are counted on the transport itself, so
// every exchange of the operation (status, registration data, transfer, read-back) is in them.
// "ratio": measured time over wire time, all runs together; "best_ratio": the fastest run's.
//
// The emulator runs without a state file: saving its state after every command would be the
// emulator's cost, not the register's. The drive is registered and its shift opened once before
// the runs.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "kkt_commands/fs/fs_docs.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "kkt_config/config_store.hpp"
#include "kkt_device/ffd4/receipt.hpp"
#include "kkt_device/ffd4/receipt_itemwise.hpp"
#include "kkt_emulator/emulator_program.hpp"
#include "platform/serial_transport.hpp"
#include "transform/ffd12_writer.hpp"

namespace {

namespace ffd4 = docs_parser::ffd4;
using namespace std::chrono_literals;

constexpr int kBaud = 115200;
constexpr int kItems = 100;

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

transform::RegistrationData registration() {
  transform::RegistrationData r;
  r.autoMode = false;
  r.taxationTypes = {0};
  r.markingSign = true;
  return r;
}

// Registration report (FFD 1.2), the register's copy of it, and an open shift.
bool fiscalise(const kkt_device::Device& device) {
  auto done = run_sync(device.run([](kkt_session::OpenSession& link) -> kkt_device::Result<void> {
    namespace fs_docs = kkt_commands::fs::fs_docs;
    ffd4::FiscalReport report;
    report.user = "Shop";
    report.userInn = "7700000000";
    report.taxationTypes = std::vector<std::uint32_t>{0};
    report.kktRegId = "0000000001012345";
    report.offlineMode = true;
    report.autoMode = false;
    report.markingSign = true;
    report.retailAddress = "Moscow";
    report.retailPlace = "Store";
    report.kktVersion = "3.5.30";
    report.documentKktVersion = 4;
    const auto reg = transform::write_registration_report_ffd12(report);
    if (auto sent = fs_docs::send_registration(link, reg.begin, reg.tlv, reg.finish, true); !sent) {
      return std::unexpected(sent.error());
    }
    if (auto written = kkt_commands::kkt::configs::write_registration_data(link, registration()); !written) {
      return std::unexpected(written.error());
    }
    ffd4::OpenShift shift;
    shift.operator_ = "Ivanov";
    const auto open = transform::write_open_shift_ffd12(shift);
    if (auto sent = fs_docs::send_open_shift(link, open.begin, open.tlv, open.finish); !sent) {
      return std::unexpected(sent.error());
    }
    return {};
  }));
  return done.has_value();
}

ffd4::Receipt receipt() {
  ffd4::Receipt r;
  r.user = "Shop";
  r.operationType = 1;
  r.taxationType = 0;
  r.operator_ = "Ivanov";
  r.operatorInn = "500100732259";
  r.retailAddress = "Moscow";
  r.retailPlace = "Store";
  r.items.emplace();
  std::uint64_t total = 0;
  for (int i = 0; i < kItems; ++i) {
    ffd4::Item item;
    item.paymentType = 4;
    item.productType = 1;
    item.name = "Goods item number " + std::to_string(i + 1);
    item.measure = 0;
    item.price = 1000 + static_cast<std::uint64_t>(i);
    item.quantity = 1.0;
    item.nds = 6;
    item.sum = item.price;
    total += *item.sum;
    r.items->push_back(std::move(item));
  }
  r.totalSum = total;
  r.cashTotalSum = total;
  r.ecashTotalSum = 0;
  r.prepaidSum = 0;
  r.creditSum = 0;
  r.provisionSum = 0;
  r.ndsNo = total;
  return r;
}

struct Bench {
  std::filesystem::path dir;
  std::unique_ptr<kkt_emulator::testing::EmulatorProgram> program;
  std::unique_ptr<kkt_device::Device> device;
  CountingTransport* transport = nullptr;  // owned by the device's session

  explicit Bench(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "receipt-bench.XXXXXX").string();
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
    auto config = std::make_shared<kkt_config::ConfigStore>(dir / "resources", std::vector<std::string>{});
    device = std::make_unique<kkt_device::Device>(config);
    auto counting = std::make_unique<CountingTransport>(link);
    transport = counting.get();
    run_sync(device->replace_session(kkt_session::Session(std::move(counting))));
    if (!fiscalise(*device)) state.SkipWithError("cannot register the emulated drive");
  }
  ~Bench() {
    device.reset();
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
    auto result = operation(*bench.device);
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result) return state.SkipWithError(result.error().text().c_str());
    if (!result->document || result->follow_up_error) return state.SkipWithError("receipt not read back");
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

void BM_Receipt100Items(benchmark::State& state) {
  measure(state, [](const kkt_device::Device& device) {
    return run_sync(kkt_device::ffd4::make_receipt(device, receipt(), false));
  });
}

// The item-by-item form with every item unmarked but the first: one exchange per item.
void BM_Receipt100ItemsItemwise(benchmark::State& state) {
  measure(state, [](const kkt_device::Device& device) {
    auto r = receipt();
    kkt_device::ffd4::ItemMarkingEntries entries(r.items->size());
    entries[0] = kkt_device::ffd4::ItemMarkingData{{0x30, 0x31, 0x32}, "P1", 1, 1, 15};
    auto requisites = kkt_device::ffd4::ReceiptMarkingRequisites::of(r);
    return run_sync(kkt_device::ffd4::make_receipt_itemwise(device, std::move(r), requisites, entries, false));
  });
}

BENCHMARK(BM_Receipt100Items)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Receipt100ItemsItemwise)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
