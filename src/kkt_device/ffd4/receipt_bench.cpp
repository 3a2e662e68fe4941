// Time of registering a 100-item FFD 1.2 receipt (make_receipt, read-back included) against
// kkt-emulator --baud 115200 on its pty, compared with the time its bytes take on the line (see
// pty_bench.hpp for the counters). The bytes are counted on the transport itself, so every
// exchange of the operation (status, registration data, transfer, read-back) is in them.
//
// The emulator runs without a state file. The drive is registered and its shift opened once
// before the runs.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kkt_config/config_store.hpp"
#include "kkt_device/ffd4/receipt.hpp"
#include "kkt_device/ffd4/receipt_itemwise.hpp"
#include "kkt_device/ffd4/sample_documents.hpp"
#include "kkt_emulator/pty_bench.hpp"

namespace {

namespace ffd4 = docs_parser::ffd4;
using kkt_emulator::testing::CountingTransport;
using kkt_emulator::testing::PtyEmulator;
using kkt_emulator::testing::run_sync;

constexpr int kItems = 100;

// Members end in reverse order: the device, then the emulator.
struct Bench {
  PtyEmulator emulator;
  std::unique_ptr<kkt_device::Device> device;
  CountingTransport* transport = nullptr;  // owned by the device's session

  explicit Bench(benchmark::State& state) : emulator(state, "receipt-bench") {
    if (state.error_occurred()) return;
    auto config =
        std::make_shared<kkt_config::ConfigStore>(emulator.dir() / "resources", std::vector<std::string>{});
    device = std::make_unique<kkt_device::Device>(config);
    run_sync(device->replace_session(emulator.counting_session(transport)));
    if (!run_sync(kkt_device::testing::register_and_open_shift(*device, kkt_device::testing::shop_registration_report(),
                                                               kkt_device::testing::marking_registration()))) {
      state.SkipWithError("cannot register the emulated drive");
    }
  }
};

// Runs `operation` on the bench's device once per iteration; a receipt not read back whole stops
// the benchmark.
template <class Operation>
void measure(benchmark::State& state, Operation operation) {
  Bench bench(state);
  if (state.error_occurred()) return;
  kkt_emulator::testing::measure_against_wire(state, *bench.transport, [&]() -> std::optional<std::string> {
    auto result = operation(*bench.device);
    if (!result) return result.error().text();
    if (!result->document || result->follow_up_error) return "receipt not read back";
    return std::nullopt;
  });
}

void BM_Receipt100Items(benchmark::State& state) {
  measure(state, [](const kkt_device::Device& device) {
    return run_sync(kkt_device::ffd4::make_receipt(device, kkt_device::testing::sale_of_goods(kItems), false));
  });
}

// The item-by-item form with every item unmarked but the first: one exchange per item.
void BM_Receipt100ItemsItemwise(benchmark::State& state) {
  measure(state, [](const kkt_device::Device& device) {
    auto r = kkt_device::testing::sale_of_goods(kItems);
    kkt_device::ffd4::ItemMarkingEntries entries(r.items->size());
    entries[0] = kkt_device::ffd4::ItemMarkingData{{0x30, 0x31, 0x32}, "P1", 1, 1, 15};
    auto requisites = kkt_device::ffd4::ReceiptMarkingRequisites::of(r);
    return run_sync(kkt_device::ffd4::make_receipt_itemwise(device, std::move(r), requisites, entries, false));
  });
}

BENCHMARK(BM_Receipt100Items)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Receipt100ItemsItemwise)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
