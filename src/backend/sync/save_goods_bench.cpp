// The goods synchronisation's storage transaction: a catalogue of 10,000 goods in 500 groups,
// 1,000 agents (with attributes and phones) and 1,000 suppliers (with phones) replacing the
// previous one in a real storage.sqlite, one transaction per run. The budget is 1 s per run:
// "budget_ratio" is the mean time over it (at most 1 keeps within it).
//
// The file lives under $TMPDIR (or /tmp): point it at the disk the service uses, since the commit
// waits for the disk.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/sync/goods.hpp"
#include "storage/open.hpp"

namespace {

namespace fs = std::filesystem;
using namespace backoffice;

// budget_ratio divides the mean seconds per run by this: 10 runs totalling 8 s give 0.8.
constexpr double kBudgetSeconds = 1.0;

// The lists save_goods takes, built once and copied for each iteration.
struct Catalogue {
  GoodsDictionaries dictionaries;
  std::vector<SyncAgent> agents;
  std::vector<SyncSupplier> suppliers;
  std::vector<SyncGoodGroup> groups;
  std::vector<SyncGood> goods;
};

// Builds the same catalogue on every call. The loops tie ids together so every reference points at
// a row that exists.
Catalogue catalogue() {
  Catalogue c;
  c.dictionaries.units = {{11, "sht", "шт", "штука (шт)", false}, {2, "kilogram", "кг", "килограмм (кг)", true}};
  c.dictionaries.kinds = {{1, "product", 1, "Товар"}, {4, "service", 4, "Услуга"}};
  c.dictionaries.sno = {{1, "general", 0, "Общая (ОСН)"}};
  c.dictionaries.nds = {{6, "nds_no", 6, "НДС не облагается"}, {7, "nds_20", 1, "20%"}};
  c.dictionaries.agent_types = {{3, "payment_agent", 2, "Платежный агент"}};
  // Ids 1..1000 each produce one agent with five attributes and one supplier with a single phone.
  // The id is put into names and phones so they differ.
  for (std::int64_t id = 1; id <= 1000; ++id) {
    c.agents.push_back({id, "Агент " + std::to_string(id), 3,
                        {{"Операция", "operation", "перевод"},
                         {"Оператор", "operator_name", "ООО Оператор"},
                         {"ИНН", "operator_inn", "7700000000"},
                         {"Телефон", "phone_payment_agent", "+7 (900) 000-" + std::to_string(id)},
                         {"Телефон", "phone_receiving_operator", "+7 (901) 000-" + std::to_string(id)}}});
    c.suppliers.push_back({id, "Поставщик " + std::to_string(id), "7700000000", {"+7 (902) " + std::to_string(id)}});
  }
  for (std::int64_t id = 1; id <= 500; ++id) {
    // Groups 1..50 have no parent; groups 51..500 hang under 1 + id % 50, so 51 goes under 2 and
    // 100 under 1.
    c.groups.push_back({id, id > 50 ? std::optional<std::int64_t>(1 + id % 50) : std::nullopt,
                        "Группа " + std::to_string(id)});
  }
  for (std::int64_t id = 1; id <= 10000; ++id) {
    SyncGood good;
    good.id = id;
    // Spreads goods over all 500 groups, 20 each: good 1 goes to group 2, good 500 to group 1.
    good.parent_id = 1 + id % 500;
    good.name = "Товар " + std::to_string(id);
    good.code = "A-" + std::to_string(id);
    good.barcode = std::to_string(4600000000000 + id);
    // Even ids use unit 11 and nds 6, odd ids use unit 2 and nds 7, so both dictionary entries are
    // referenced.
    good.unit = id % 2 == 0 ? 11 : 2;
    good.kind = 1;
    good.sno = 1;
    good.nds = id % 2 == 0 ? 6 : 7;
    good.purchase_cost = 1000 + id;
    good.markup = 100;
    good.cost = 1100 + id;
    // Each agent and each supplier is used by ten goods: good 1000 maps to 1, good 999 to 1000.
    good.agent = 1 + id % 1000;
    good.supplier = 1 + id % 1000;
    c.goods.push_back(std::move(good));
  }
  return c;
}

void BM_SaveGoods(benchmark::State& state) {
  // mkdtemp rewrites the XXXXXX in place, so the pattern must sit in a writable string.
  std::string pattern = (fs::temp_directory_path() / "save-goods-bench-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  {
    auto conn = storage::open(dir);
    if (!conn) return state.SkipWithError(conn.error().text().c_str());
    // The cashbox row is inserted once, before any timed run.
    if (auto r = conn->execute_batch("INSERT INTO cashbox (id, number) VALUES (1, 'N1');"); !r) {
      return state.SkipWithError(r.error().text().c_str());
    }
    const auto source = catalogue();
    auto progress = std::make_shared<backend::sync::SyncProgress>();
    double measured = 0;
    for (auto _ : state) {
      // The copy is made before the clock starts, so duplicating the lists is not measured.
      auto c = source;  // the synchronisation's lists, handed over whole
      const auto start = std::chrono::steady_clock::now();
      auto saved = backend::sync::goods::save_goods(*conn, 1, std::move(c.dictionaries), std::move(c.agents),
                                                    std::move(c.suppliers), std::move(c.groups), std::move(c.goods),
                                                    progress);
      const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // A failed save ends the benchmark with its error, and that run's time is not counted.
      if (!saved) {
        state.SkipWithError(saved.error().text().c_str());
        break;
      }
      measured += elapsed;
      // Together with UseManualTime, only the save_goods call is reported as the iteration's time.
      state.SetIterationTime(elapsed);
    }
    // Skipped when no iteration ran, which avoids dividing by zero.
    if (state.iterations() > 0) {
      state.counters["budget_ratio"] =
          benchmark::Counter(measured / static_cast<double>(state.iterations()) / kBudgetSeconds);
    }
  }
  // The error_code overload keeps a cleanup failure from throwing.
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// Ten runs, timed manually, reported in milliseconds.
BENCHMARK(BM_SaveGoods)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
