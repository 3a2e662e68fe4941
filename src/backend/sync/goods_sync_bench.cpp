// A whole goods synchronisation from the fake back office over HTTPS on loopback: 10,000 goods in
// 500 groups, 100 agents and 100 suppliers, 20 records a page, a new connection and TLS handshake
// per request (about 550 requests), then the storage transaction in a real storage.sqlite and the
// two settings. The budget is 15 s per run: "budget_ratio" is the mean time over it (at most 1
// keeps within it); "rss_growth_mib" is how much the resident memory grew over all runs (budget:
// under 64 MiB).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "backend/backend.hpp"
#include "backend/sync/goods.hpp"
#include "fake_backoffice/fake_backoffice.hpp"
#include "kkt_emulator/run_sync.hpp"
#include "printer/renderer.hpp"
#include "storage/executor.hpp"
#include "storage/open.hpp"

namespace {

namespace fs = std::filesystem;
using fake_backoffice::Json;

// Divisor for budget_ratio: a mean iteration of 15 s gives a ratio of exactly 1, and 7.5 s gives
// 0.5.
constexpr double kBudgetSeconds = 15.0;

// Reads the second field of /proc/self/statm, the resident page count, and scales it to MiB by the
// page size. For example, 25,600 pages of 4,096 bytes give 100 MiB. If the file cannot be read,
// resident stays 0 and so does the result.
double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Builds every reference so that it resolves. Groups 1–50 are roots. Each later group gets parent
// 1 + id % 50, so group 51 → 2 and group 100 → 1. Every good points at group 1 + id % 500, so good
// 500 → group 1. Its agent and supplier are 1 + id % 100, always within the 100 created.
void fill(fake_backoffice::FakeBackoffice& fake) {
  fake.set_dictionaries(fake_backoffice::sample_dictionaries());
  std::vector<Json> agents, suppliers, groups, goods;
  // Each agent carries a single phone field under the phone_payment_agent key, so the agent phone
  // path runs 100 times per sync.
  for (int id = 1; id <= 100; ++id) {
    agents.push_back(Json{{"id", id},
                          {"name", "Агент " + std::to_string(id)},
                          {"type", 1},
                          {"fields", Json::array({Json{{"name", "Телефон"}, {"key", "phone_payment_agent"},
                                                       {"value", "+7 (900) 000-00-" + std::to_string(id)}}})}});
    // All suppliers share one INN and have one phone each.
    suppliers.push_back(Json{{"id", id}, {"name", "Поставщик " + std::to_string(id)}, {"inn", "7700000000"},
                             {"phones", Json::array({"+7 (901) " + std::to_string(id)})}});
  }
  for (int id = 1; id <= 500; ++id) {
    Json group{{"id", id}, {"name", "Группа " + std::to_string(id)}};
    if (id > 50) group["parentId"] = 1 + id % 50;
    groups.push_back(std::move(group));
  }
  // Barcodes are 4600000000000 + id, so good 1 gets 4600000000001 and each barcode is distinct.
  // Purchase cost and cost also grow with id.
  for (int id = 1; id <= 10000; ++id) {
    goods.push_back(Json{{"id", id},
                         {"parentId", 1 + id % 500},
                         {"name", "Товар " + std::to_string(id)},
                         {"code", "A-" + std::to_string(id)},
                         {"barcode", std::to_string(4600000000000LL + id)},
                         {"unit", 1},
                         {"kind", 1},
                         {"sno", 1},
                         {"nds", 1},
                         {"purchaseCost", 1000 + id},
                         {"markup", 100},
                         {"cost", 1100 + id},
                         {"agent", 1 + id % 100},
                         {"supplier", 1 + id % 100}});
  }
  // The listing names are the keys the fake serves these records under.
  fake.set_listing("agents", std::move(agents));
  fake.set_listing("suppliers", std::move(suppliers));
  fake.set_listing("goods_groups", std::move(groups));
  fake.set_listing("goods", std::move(goods));
}

void BM_GoodsSyncFromFakeBackoffice(benchmark::State& state) {
  // mkdtemp rewrites the trailing XXXXXX in place, which is why it gets a writable copy through
  // pattern.data().
  std::string pattern = (fs::temp_directory_path() / "goods-sync-bench-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  {
    fake_backoffice::TestPki pki;
    fake_backoffice::FakeBackoffice fake(&pki);
    fill(fake);

    auto templates = printer::renderer::init_templates(dir / "templates", printer::renderer::builtin_templates());
    fs::create_directories(dir / "data");
    auto conn = storage::open(dir / "data");
    if (!templates || !conn) return state.SkipWithError("cannot set up the service");
    // The cash box row is written on the plain connection, before the connection is moved onto the
    // database thread.
    if (auto r = conn->execute_batch("INSERT INTO cashbox (id, number, token) VALUES (1, 'N1', 'T');"); !r) {
      return state.SkipWithError(r.error().text().c_str());
    }
    // start consumes the connection and returns both the thread and the storage handle that the
    // service takes over.
    auto started = storage::executor::start(std::move(*conn));
    if (!started) return state.SkipWithError("cannot start the database thread");
    // Kept in an optional so it can be reset explicitly, and only after the service has gone.
    std::optional<storage::DbThread> db_thread(std::move(started->thread));
    auto config = std::make_shared<kkt_config::ConfigStore>(dir / "resources", std::vector<std::string>{});
    // Both back office modes point lk at the fake, the demo one through its "demo" variant, so
    // either mode reaches loopback.
    auto mode = [](std::string lk) { return toml::table{{"lk", std::move(lk)}, {"api", "v1"}, {"ws", "wss://x/"}}; };
    if (!config->write_table("backoffice", toml::table{{"prod", mode(fake.lk())}, {"demo", mode(fake.lk("demo"))}})) {
      return state.SkipWithError("cannot configure the back office");
    }
    // Optional so the teardown can destroy the service before db_thread.
    std::optional<backend::Backend> service;
    service.emplace(std::make_shared<const template_engine::Registry>(std::move(*templates)), config,
                    kkt_device::Device(config), std::move(started->storage));
    service->session->connect({1, 0});
    // The client trusts only the test PKI's CA file, which is what lets the TLS handshakes with
    // the fake succeed.
    const backoffice::ClientOptions options{.timeout = std::chrono::seconds(30), .ca_file = pki.ca_file()};

    const double rss_before = resident_mib();
    double measured = 0;
    // Only the sync itself is timed; taking the lock and recording results fall outside
    // start/elapsed.
    for (auto _ : state) {
      // The guard is moved into sync_goods, which holds it for the whole run.
      auto guard = service->goods_sync_lock->try_lock();
      const auto start = std::chrono::steady_clock::now();
      auto result = kkt_emulator::testing::run_sync(
          backend::sync::goods::sync_goods(*service, std::move(*guard), service->goods_sync_progress, options));
      const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // A failed sync marks the benchmark as errored and stops further iterations.
      if (!result) {
        state.SkipWithError(result.error().text().c_str());
        break;
      }
      measured += elapsed;
      // Required because the benchmark is registered with UseManualTime; otherwise wall time per
      // iteration is used.
      state.SetIterationTime(elapsed);
    }
    // Skipped when no iteration completed, which also avoids dividing by zero.
    if (state.iterations() > 0) {
      state.counters["budget_ratio"] =
          benchmark::Counter(measured / static_cast<double>(state.iterations()) / kBudgetSeconds);
      state.counters["rss_growth_mib"] = benchmark::Counter(resident_mib() - rss_before);
      // Mean requests per iteration: fake.request_count() divided by the iteration count. The
      // header puts this at about 550.
      state.counters["requests"] =
          benchmark::Counter(static_cast<double>(fake.request_count()) / static_cast<double>(state.iterations()));
    }
    // The service is released first because it holds storage that depends on the still-running
    // database thread.
    service.reset();
    db_thread.reset();
  }
  // The error_code overload keeps a failed cleanup from throwing.
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// Exactly three iterations, reported in milliseconds from the manually set times.
BENCHMARK(BM_GoodsSyncFromFakeBackoffice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
