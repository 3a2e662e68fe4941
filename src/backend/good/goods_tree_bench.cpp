// The goods catalogue tree as readGoods builds it on every request: 10,000 rows (500 groups on
// three levels, 9,500 goods spread over them, in shuffled order) turned into the sorted tree and
// written as JSON. The budget is 20 ms per request: "budget_ratio" is the mean time over it (at
// most 1 keeps within it).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "backend/good/tree.hpp"

namespace {

using storage::good::Good;

constexpr std::int64_t kFolder = 1;
constexpr double kBudgetSeconds = 0.020;

std::vector<Good> catalogue() {
  std::mt19937_64 random(20240501);
  std::vector<Good> rows;
  rows.reserve(10000);
  for (std::int64_t id = 1; id <= 500; ++id) {
    Good group;
    group.id = id;
    group.cashbox_id = 1;
    group.backoffice_id = id + 100000;
    group.type_id = kFolder;
    // 20 roots, 100 groups below them, 380 below those.
    if (id > 120) group.parent_id = 21 + static_cast<std::int64_t>(random() % 100);
    else if (id > 20) group.parent_id = 1 + static_cast<std::int64_t>(random() % 20);
    group.name = "Группа " + std::to_string(random() % 100000);
    rows.push_back(std::move(group));
  }
  for (std::int64_t id = 501; id <= 10000; ++id) {
    Good good;
    good.id = id;
    good.cashbox_id = 1;
    good.backoffice_id = id + 100000;
    good.type_id = 2;
    good.parent_id = 1 + static_cast<std::int64_t>(random() % 500);
    good.unit_id = 11;
    good.kind_id = 1;
    good.name = (id % 3 == 0 ? "Product " : "Товар ") + std::to_string(random() % 1000000);
    good.code = "A-" + std::to_string(id);
    good.barcode = std::to_string(4600000000000 + id);
    good.sno_id = 1;
    good.nds_id = 6;
    good.purchase_cost = 1000 + id;
    good.markup = 100;
    good.cost = 1100 + id;
    if (id % 10 == 0) good.supplier_id = 1 + id % 100;
    rows.push_back(std::move(good));
  }
  std::shuffle(rows.begin(), rows.end(), random);
  return rows;
}

void BM_GoodsTreeWithJson(benchmark::State& state) {
  const auto rows = catalogue();
  double measured = 0;
  double building = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto input = rows;  // the query's result, not part of the measured work
    const auto start = std::chrono::steady_clock::now();
    auto tree = backend::good::goods_tree(std::move(input), kFolder);
    building += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string json;
    backend::good::write_json(json, tree);
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(json.data());
    bytes = json.size();
    measured += elapsed;
    state.SetIterationTime(elapsed);
  }
  state.counters["build_ms"] = benchmark::Counter(building * 1000.0 / static_cast<double>(state.iterations()));
  state.counters["json_bytes"] = benchmark::Counter(static_cast<double>(bytes));
  state.counters["budget_ratio"] =
      benchmark::Counter(measured / static_cast<double>(state.iterations()) / kBudgetSeconds);
}

BENCHMARK(BM_GoodsTreeWithJson)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
