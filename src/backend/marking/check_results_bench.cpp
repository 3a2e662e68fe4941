// The marking data of a receipt from the session's confirmed codes.
//
// BM_ApplyCheckResults100: apply_check_results over a receipt of 100 goods items, each carrying a
// GS1 DataMatrix code of its own in Base64, against a table of those 100 codes, each confirmed
// with request data and an online check result. The goal is under 1 ms; "ratio" is the mean time
// over 1 ms, "cpu_ratio" the same of the thread's processor time (which other load on the machine
// does not stretch). Each run works on a fresh copy of the rows (the copy is outside the measure),
// as a receipt does.

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "backend/marking/receipt.hpp"
#include "util/base64.hpp"

namespace backend::marking::detail_check_results_bench {

namespace d4 = docs_parser::ffd4;

constexpr int kItems = 100;

double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Code `i`: GTIN, a serial of 13 characters, the 91 and 92 groups (0x1D the separator).
std::vector<std::uint8_t> code_of(int i) {
  char serial[14];
  std::snprintf(serial, sizeof serial, "5f&'Ax%07d", i);
  const std::string text =
      "0104606203098187" "21" + std::string(serial) + "\x1D" "91EE06\x1D" "92" + std::string(88, 'Q');
  return {text.begin(), text.end()};
}

void BM_ApplyCheckResults100(benchmark::State& state) {
  std::vector<d4::Row> rows;
  CheckedCodes table;
  for (int i = 0; i < kItems; ++i) {
    const auto code = code_of(i);
    d4::Item item;
    item.name = "Товар " + std::to_string(i);
    item.paymentType = 4;
    item.productType = 33;
    item.measure = 0;
    item.price = 100;
    item.quantity = 1.0;
    item.sum = 100;
    item.nds = 6;
    item.rawBarcodeBase64 = util::base64::encode(code);
    rows.emplace_back(std::move(item));
    table[code] = CheckedCode{CodeRequestData{.planned_status = 1, .processing_mode = 0},
                              CheckResult{.result_byte = 0x0F, .product_id = "0104606203098187", .code_type = 4,
                                          .processing_mode = 0, .processing_code = 0, .request_result = 0x0F},
                              0x0F};
  }

  double total = 0, cpu = 0;
  for (auto _ : state) {
    auto copy = rows;
    const double cpu_started = thread_cpu_seconds();
    const auto started = std::chrono::steady_clock::now();
    auto entries = apply_check_results(copy, table);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    cpu += thread_cpu_seconds() - cpu_started;
    benchmark::DoNotOptimize(entries);
    for (const auto& entry : entries) {
      if (!entry) return state.SkipWithError("an item got no marking data");
    }
    state.SetIterationTime(elapsed);
    total += elapsed;
  }
  const double mean = total / static_cast<double>(state.iterations());
  const double mean_cpu = cpu / static_cast<double>(state.iterations());
  state.counters["ratio"] = benchmark::Counter(mean / 1e-3);
  state.counters["cpu_ratio"] = benchmark::Counter(mean_cpu / 1e-3);
  std::printf("apply_check_results over %d items: %.1f us (processor %.1f us), ratio to 1 ms %.3f (processor %.3f)\n",
              kItems, mean * 1e6, mean_cpu * 1e6, mean / 1e-3, mean_cpu / 1e-3);
}

BENCHMARK(BM_ApplyCheckResults100)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1000);

}  // namespace backend::marking::detail_check_results_bench
