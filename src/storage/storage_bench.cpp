// Throughput and latency of the database thread: storing documents with ten items each (one
// transaction per document, through the job queue) and reading one page of the document list
// out of 100,000 stored documents.
//
// The files live under $TMPDIR (or /tmp): point it at the disk the service uses, since every
// commit waits for the disk.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <latch>
#include <random>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "storage/document.hpp"
#include "storage/executor.hpp"
#include "storage/open.hpp"

namespace {

namespace fs = std::filesystem;
using namespace storage;
using Clock = std::chrono::steady_clock;

// A benchmark's database: a scratch folder, the storage handle, and the database thread. Both
// optionals start empty and are filled only at the end of the constructor, so the destructor can
// reset them in a chosen order.
struct Env {
  fs::path dir;
  std::optional<Storage> storage;
  std::optional<DbThread> thread;
  std::int64_t fiscal_drive_id = 0;

  // A fresh data folder with a cash box, a fiscal drive and `documents` stored documents.
  explicit Env(int documents) {
    // mkdtemp replaces the trailing XXXXXX in place inside pattern's buffer and returns that
    // buffer.
    std::string pattern = (fs::temp_directory_path() / "storage-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    auto conn = storage::open(dir);
    // A failure here throws before any timing starts, so a benchmark never measures a half-built
    // database.
    if (!conn) throw std::runtime_error(conn.error().text());
    (void)conn->execute_batch("INSERT INTO cashbox (id, number) VALUES (1, 'N1');"
                              "INSERT INTO fiscal_drive (id, cashbox_id, number, current) VALUES (1, 1, 'FN', 1);");
    // Row ids 1 come from the batch above; every document made by make_document refers to cash box
    // 1 and fiscal drive 1.
    fiscal_drive_id = 1;
    if (documents > 0) {
      // All the preloaded documents go in one transaction, so 100,000 rows cost one commit rather
      // than one per document; the first failed save returns its error and ends the loop.
      auto filled = in_transaction(*conn, [&](Connection& c) -> DbResult<void> {
        for (int i = 0; i < documents; ++i) {
          auto d = make_document(i);
          if (auto r = model::save(d, c); !r) return r;
        }
        return {};
      });
      if (!filled) throw std::runtime_error(filled.error().text());
    }
    // The connection is moved into executor::start, so from here on all database work goes through
    // the returned storage handle and its thread.
    auto started = executor::start(std::move(*conn));
    if (!started) throw std::runtime_error(started.error().text());
    storage.emplace(std::move(started->storage));
    thread.emplace(std::move(started->thread));
  }
  ~Env() {
    // The handle and then the thread are reset before the folder is removed, so removal comes
    // after both are gone; the error_code overload keeps remove_all from throwing out of the
    // destructor.
    storage.reset();
    thread.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Builds the same document for the same i. code_id cycles through codes by i mod 8, for example
  // i = 3 gives 31 and i = 6 gives -2. Only code 3 gets an operation type, 1 + i mod 4, so i = 0,
  // 1, 2 and 7 give 1, 2, 3 and 4. Each shift holds 200 documents, and timestamps rise 37 seconds
  // per document. The data holds 900 spaces, which gives every row a body of roughly a kilobyte.
  static document::Document make_document(int i) {
    static const std::int32_t codes[] = {3, 3, 3, 31, 5, 2, -2, 3};
    document::Document d;
    d.cashbox_id = 1;
    d.fiscal_drive_id = 1;
    d.coworker_id = 1;
    d.data = R"({"receipt":{"items":[)" + std::string(900, ' ') + "]}}";
    d.ffd = 4;
    d.sent = 0;
    d.fiscal_document_number = static_cast<std::uint32_t>(i + 1);
    d.code_id = codes[i % std::size(codes)];
    d.date_time = "2024-05-01T10:00:00";
    d.date_timestamp = 1714546800 + i * 37;
    d.shift_number = static_cast<std::uint32_t>(i / 200 + 1);
    d.operation_type_id = d.code_id == 3 ? std::optional<std::int64_t>(1 + i % 4) : std::nullopt;
    d.amount_cash = 10000 + i;
    d.amount_total = 10000 + i;
    d.amount_nds20 = 1667;
    return d;
  }
};

// One document and its ten items, in one transaction.
auto store_job(int n) {
  // The job runs on the database thread. The document is saved first because save fills d.id,
  // which every item then points to.
  return [n](Connection& c) -> DbResult<std::int64_t> {
    return in_transaction(c, [n](Connection& conn) -> DbResult<std::int64_t> {
      auto d = Env::make_document(n);
      // The DbResult<void> error is rewrapped so it fits the job's std::int64_t result type.
      if (auto r = model::save(d, conn); !r) return std::unexpected(r.error());
      for (int i = 0; i < 10; ++i) {
        document::DocumentItem item;
        item.document_id = *d.id;
        item.good_name = "Good " + std::to_string(i);
        item.good_code = std::to_string(1000 + i);
        item.good_cost = 1000 + i;
        item.good_nds_id = 7;
        item.good_unit_id = 11;
        if (auto r = model::save(item, conn); !r) return std::unexpected(r.error());
      }
      return *d.id;
    });
  };
}

// Uses nearest rank: the index is q times the count, truncated and clamped to the last sample.
// With 200 samples, p50 is index 100 and p99 is index 198; with one sample, both are index 0.
void report_latencies(benchmark::State& state, std::vector<double>& ms) {
  // Returns early on no samples, since ms.size() - 1 would wrap around on an empty vector.
  if (ms.empty()) return;
  std::ranges::sort(ms);
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = ms.back();
}

// One caller storing documents one after another (blocking form).
void BM_StoreDocument(benchmark::State& state) {
  // An empty database, so each timed store starts from the same schema with no earlier documents.
  Env env(0);
  std::vector<double> ms;
  int n = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    // run_blocking waits for the job's result, so each sample covers the queue hand-off and the
    // commit's wait on the disk.
    auto r = env.storage->run_blocking(store_job(n++));
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!r) state.SkipWithError(r.error().text().c_str());
  }
  // kIsRate divides by elapsed time, which is wall-clock time here because of UseRealTime.
  state.counters["docs_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  report_latencies(state, ms);
}
BENCHMARK(BM_StoreDocument)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Eight coroutines storing at once through the awaitable form: the queue keeps the thread busy.
void BM_StoreDocumentConcurrent(benchmark::State& state) {
  Env env(0);
  const int callers = 8;
  const int per_batch = 200;
  std::vector<double> ms;
  int n = 0;
  for (auto _ : state) {
    // A fresh io_context for each iteration; io.run returns once all eight coroutines finish, so
    // each iteration times exactly one batch.
    boost::asio::io_context io;
    for (int k = 0; k < callers; ++k) {
      boost::asio::co_spawn(
          io,
          [&]() -> boost::asio::awaitable<void> {
            // 200 / 8 = 25 stores per coroutine, so each iteration stores 200 documents; n and ms
            // are shared by reference across the coroutines.
            for (int i = 0; i < per_batch / callers; ++i) {
              auto t0 = Clock::now();
              auto r = co_await env.storage->run(store_job(n++));
              ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
              if (!r) state.SkipWithError(r.error().text().c_str());
            }
          },
          boost::asio::detached);
    }
    io.run();
  }
  // Each iteration stores per_batch documents, so the rate counts 200 documents per iteration
  // rather than one.
  state.counters["docs_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * per_batch), benchmark::Counter::kIsRate);
  report_latencies(state, ms);
}
BENCHMARK(BM_StoreDocumentConcurrent)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

Env& searched() {
  // A function-local static, built on the first call and shared by every BM_SearchPage variant, so
  // the 100,000-document fill happens once and outside the timed loops.
  static Env env(100'000);
  return env;
}

constexpr std::string_view document_columns =
    "id, cashbox_id, fiscal_drive_id, coworker_id, data, ffd, sent, fiscal_document_number, code_id, date_time, "
    "date_timestamp, shift_number, operation_type_id, correction_type_id, amount_cash, amount_electronic, "
    "amount_prepay, amount_postpay, amount_counter, amount_total, amount_nds18, amount_nds20, amount_nds10, "
    "amount_nds_calc_18, amount_nds_calc_20, amount_nds_calc_10, amount_nds_calc_0, amount_without_nds, "
    "reference_number";

// BM_SearchPage casts state.range(0) to this enum, so the values 0, 1 and 2 must keep this order.
enum class PageOrder {
  ById,         // newest stored first: walks the key backwards, no sort
  ByDate,       // the list's own order, whole rows sorted
  ByDateKeys,   // the list's own order, keys sorted first, then 50 rows read
};

// One page of 50 fiscal documents of cash box 1; `filtered` adds value-list conditions.
auto page_job(int page, PageOrder order, bool filtered) {
  return [=](Connection& c) -> DbResult<std::vector<document::Document>> {
    // code_id > 0 drops the documents that make_document gives code -2.
    std::string where = " where cashbox_id = ? and code_id > 0";
    std::vector<ParamValue> params{std::int64_t{1}};
    // push_in_condition appends to where and params together, so the parameters stay in the order
    // of the ? marks: cash box, codes, operations, then the offset last. With the filter, only
    // positions 0 and 1 of every eight documents match (code 3, operation 1 or 2), which is 25,000
    // rows.
    if (filtered) {
      const std::int64_t codes[] = {3, 31};
      const std::int64_t ops[] = {1, 2};
      document::push_in_condition(where, params, "code_id", codes);
      document::push_in_condition(where, params, "operation_type_id", ops);
    }
    const std::string by_date = " order by date_timestamp desc, fiscal_document_number desc";
    std::string sql = "select " + std::string(document_columns) + " from document";
    switch (order) {
      case PageOrder::ById: sql += where + " order by id desc limit 50 offset ?"; break;
      case PageOrder::ByDate: sql += where + by_date + " limit 50 offset ?"; break;
      case PageOrder::ByDateKeys:
        // The inner select sorts and limits only ids; the outer query sorts again because an IN
        // list carries no order.
        sql += " where id in (select id from document" + where + by_date + " limit 50 offset ?)" + by_date;
        break;
    }
    // The offset is computed in 64 bits; page 3 gives an offset of 150.
    params.emplace_back(std::int64_t{page} * 50);
    auto st = c.prepare(sql);
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_positional(params); !b) return std::unexpected(b.error());
    std::vector<document::Document> rows;
    for (;;) {
      auto row = st->step();
      if (!row) return std::unexpected(row.error());
      // step yields false when the rows are exhausted, and an error on failure.
      if (!*row) break;
      auto d = model::from_row<document::Document>(*st);
      if (!d) return std::unexpected(d.error());
      rows.push_back(std::move(*d));
    }
    return rows;
  };
}

void BM_SearchPage(benchmark::State& state) {
  auto& env = searched();
  const auto order = static_cast<PageOrder>(state.range(0));
  const bool filtered = state.range(1) != 0;
  std::mt19937 rng(1);
  std::vector<double> ms;
  for (auto _ : state) {
    // A fixed seed gives every run the same page sequence, pages 0 to 19, which are offsets 0 to
    // 950.
    int page = static_cast<int>(rng() % 20);  // the pages people look at: the newest ones
    auto t0 = Clock::now();
    auto r = env.storage->run_blocking(page_job(page, order, filtered));
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    // Every page 0 to 19 holds 50 rows even when filtered, so a shorter result means the query
    // went wrong.
    if (!r || r->size() != 50) state.SkipWithError("short page");
  }
  report_latencies(state, ms);
}
// Three orders times two filter settings gives six variants.
BENCHMARK(BM_SearchPage)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"order", "filtered"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace
