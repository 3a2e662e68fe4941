// POST /Marking/parseBarcode's work on an excise mark of 150 characters (digits and capital Latin
// letters), the longest code the classification recognises: the reply text from the body text.
//
// BM_ParseBarcodeExcise150: the mark as scanned, with a line break behind it.
// BM_ParseBarcodeExcise150Russian: the same keys typed with the host set to the Russian layout
// (the capitals arrive as Cyrillic ones and go through the layout table first).
// The goal is a p99 under 1 ms per request; "p99_us" is the 99th percentile of single calls in
// microseconds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "marking/layout_map.hpp"
#include "rest_api/marking_routes/parse_barcode.hpp"

namespace rest_api::marking_routes::detail_parse_barcode_bench {

// 150 characters: digits and the capitals A to Z in a fixed pattern.
std::string excise_mark() {
  const std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string mark;
  for (std::size_t i = 0; i < 150; ++i) mark += alphabet[(i * 7 + 3) % alphabet.size()];
  return mark;
}

// The text a scanner types for `ascii` into a host set to the Russian layout.
std::string typed_in_russian(const std::string& ascii) {
  std::string out;
  for (const char c : ascii) {
    const auto pair = std::find_if(marking::LAYOUT_MAP.begin(), marking::LAYOUT_MAP.end(),
                                   [c](const auto& p) { return p.second == static_cast<char32_t>(c); });
    if (pair == marking::LAYOUT_MAP.end()) {
      out += c;
      continue;
    }
    const char32_t cp = pair->first;  // Cyrillic capitals are two bytes in UTF-8
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

double p99_us(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  const auto at = static_cast<std::size_t>(static_cast<double>(seconds.size() - 1) * 0.99);
  return seconds[at] * 1e6;
}

void run(benchmark::State& state, const std::string& body) {
  if (parse_barcode_reply(body).find(R"("type":"egais3")") == std::string::npos) {
    return state.SkipWithError("the mark is not classified as a 150-character excise mark");
  }
  std::vector<double> times;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    auto reply = parse_barcode_reply(body);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    benchmark::DoNotOptimize(reply);
    state.SetIterationTime(elapsed);
    times.push_back(elapsed);
  }
  state.counters["p99_us"] = benchmark::Counter(p99_us(std::move(times)));
}

void BM_ParseBarcodeExcise150(benchmark::State& state) { run(state, excise_mark() + "\r\n"); }

void BM_ParseBarcodeExcise150Russian(benchmark::State& state) { run(state, typed_in_russian(excise_mark()) + "\r\n"); }

BENCHMARK(BM_ParseBarcodeExcise150)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20000);
BENCHMARK(BM_ParseBarcodeExcise150Russian)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20000);

}  // namespace rest_api::marking_routes::detail_parse_barcode_bench
