// POST /Storage/readDocuments over loopback HTTP against the service as it runs (the emulator on
// its pty, the service's own storage.sqlite), with 100,000 stored FFD 1.2 receipts of 10 items
// each for the connected cash box (over a year, five cashiers, a shift opening and closing each
// day, one correction in twenty) and 30,000 rows of a second cash box.
//
// For each filter, pages 1 to 20 of 30 documents are asked for, round after round; the counters
// give the 50th and 99th percentile of the whole request (send, search, convert, answer, read
// the reply), the same percentiles of the database job alone (the search query run on the
// database thread with the same filter and page), and the database's share of the mean request
// time. "defining_p99_ms" is the 99th percentile of the single defining statement (rows with
// "count(*) over ()") on pages 1 and 20, for comparison.
//
// The service logs at info level, as it runs by default.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rest_api/storage_routes/search_request.hpp"
#include "service_fixture/service_fixture.hpp"
#include "storage/queries/document.hpp"
#include "percentile.hpp"

namespace rest_api::storage_routes::detail_read_documents_bench {

using Clock = std::chrono::steady_clock;
namespace dq = storage::document::queries;

constexpr int kReceipts = 100000;
constexpr int kOtherRows = 30000;
constexpr int kPages = 20;
constexpr int kRounds = 10;
// 01.01.2023 00:00:00 UTC; the documents cover 365 days from there.
constexpr std::int64_t kStart = 1672531200;
constexpr std::int64_t kSpan = 365 * 86400;

// Ten items, each about 110 bytes; "#" becomes the receipt's number.
std::string items() {
  std::string out;
  for (int i = 0; i < 10; ++i) {
    if (i != 0) out += ",";
    out += R"({"paymentType":4,"productType":1,"name":"Товар номер )" + std::to_string(i) +
           R"( #","price":)" + std::to_string(1000 + i) + R"(,"quantity":1.0,"nds":1,"ndsSum":)" + std::to_string(166 + i) +
           R"(,"sum":)" + std::to_string(1000 + i) + "}";
  }
  return out;
}

struct Fixture {
  std::unique_ptr<service_fixture::ServiceFixture> service;
  std::int64_t cashbox = 0;
  std::string failure;

  Fixture() {
    service_fixture::Options options;
    options.log_level = "info";
    service = std::make_unique<service_fixture::ServiceFixture>(std::move(options));
    if (!service->ready()) {
      failure = "service: " + service->failure();
      return;
    }
    auto current = service->context()->service_object.session->current();
    if (!current) {
      failure = "no cash box after start-up";
      return;
    }
    cashbox = current->cashbox_id;
    const auto box = std::to_string(cashbox);
    const auto drive = std::to_string(current->fiscal_drive_id);
    // Document i of the connected cash box: every 300th opens a shift and the next one closes it
    // (so about one of each a day), every 20th is a correction receipt; times rise with i.
    const std::string sql =
        "INSERT OR IGNORE INTO coworker (id, role_id, login) VALUES (2, 3, 'c2'), (3, 3, 'c3'), (4, 3, 'c4'), (5, 3, 'c5');"
        "INSERT INTO cashbox (id, number) VALUES (9001, 'other');"
        "INSERT INTO fiscal_drive (id, cashbox_id, number, current) VALUES (9001, 9001, 'FN-OTHER', 1);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kReceipts) +
        ") INSERT INTO document (cashbox_id, fiscal_drive_id, coworker_id, data, ffd, sent, fiscal_document_number,"
        " code_id, date_time, date_timestamp, shift_number, operation_type_id, amount_cash, amount_electronic,"
        " amount_total, reference_number)"
        " SELECT " + box + ", " + drive + ", 1 + i % 5,"
        " '{\"receipt\":{\"code\":' || (CASE WHEN i % 20 = 0 THEN 31 ELSE 3 END) ||"
        " ',\"documentFormatVersion\":4,\"dateTime\":\"2023-01-01T10:00:00\",\"fiscalDocumentNumber\":' || i ||"
        " ',\"fiscalDriveNumber\":\"9999078902004567\",\"fiscalSign\":' || (i * 7919 % 4294967295) ||"
        " ',\"user\":\"ООО Ромашка\",\"userInn\":\"7707083893\",\"shiftNumber\":' || (1 + i / 300) ||"
        " ',\"operationType\":1,\"taxationType\":0,\"operator\":\"Кассир\",\"kktRegId\":\"0000000001054223\","
        "\"retailAddress\":\"Москва\",\"retailPlace\":\"Магазин\",\"items\":[' || replace(?, '#', i) ||"
        " '],\"totalSum\":10045,\"cashTotalSum\":10045,\"ecashTotalSum\":0,\"nds20\":1674}}',"
        " 4, 1, i,"
        " CASE WHEN i % 300 = 0 THEN 2 WHEN i % 300 = 1 AND i > 1 THEN 5 WHEN i % 20 = 0 THEN 31 ELSE 3 END,"
        " 't', " + std::to_string(kStart) + " + i * " + std::to_string(kSpan / kReceipts) + ", 1 + i / 300,"
        " 1 + i % 4, (i % 2) * 10045, (1 - i % 2) * 10045, 10045, 'RRN-' || i FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kOtherRows) +
        ") INSERT INTO document (cashbox_id, fiscal_drive_id, coworker_id, data, ffd, fiscal_document_number, code_id,"
        " date_time, date_timestamp, shift_number, operation_type_id, amount_cash, amount_total)"
        " SELECT 9001, 9001, 2, '{\"receipt\":{\"code\":3,\"fiscalDocumentNumber\":' || i || '}}', 4, i, 3, 't', " +
        std::to_string(kStart) + " + i * 1000, 1, 1, 100, 100 FROM n;"
        "ANALYZE;";
    const auto text = items();
    auto done = service->context()->service_object.storage.run_blocking([&](storage::Connection& c) {
      return storage::in_transaction(c, [&](storage::Connection& conn) -> storage::DbResult<void> {
        // Everything but the receipts in one batch; the receipts' statement takes the items text.
        const auto receipts_at = sql.find("WITH RECURSIVE");
        const auto others_at = sql.find("WITH RECURSIVE", receipts_at + 1);
        if (auto r = conn.execute_batch(sql.substr(0, receipts_at)); !r) return r;
        auto inserted = conn.execute_positional(sql.substr(receipts_at, others_at - receipts_at - 1), {text});
        if (!inserted) return std::unexpected(std::move(inserted.error()));
        return conn.execute_batch(sql.substr(others_at));
      });
    });
    if (!done) failure = "storing the documents: " + done.error().text();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

using test_measures::percentile;

double mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The filter's JSON body with the page.
std::string body(std::string_view filter, int page) {
  std::string out(filter);
  out.pop_back();
  if (out.size() > 1) out += ",";
  return out + "\"page\":" + std::to_string(page) + "}";
}

void search(benchmark::State& state, std::string_view filter) {
  auto& f = fixture();
  if (!f.failure.empty()) {
    state.SkipWithError(f.failure.c_str());
    return;
  }
  const auto backend = f.service->context()->service_object;
  std::vector<double> http, db, defining;
  std::int64_t total = -1;
  bool failed = false;
  for (auto _ : state) {
    auto client = f.service->client();
    for (int round = 0; round < kRounds && !failed; ++round) {
      for (int page = 1; page <= kPages; ++page) {
        const auto text = body(filter, page);
        auto start = Clock::now();
        auto reply = client.post("/Storage/readDocuments", text);
        http.push_back(ms_since(start));
        if (!reply || reply->status != 200 || !reply->body.starts_with(R"({"status":"ok")")) {
          state.SkipWithError(("unexpected reply to " + text).c_str());
          failed = true;
          break;
        }
        auto params = read_documents_params(text);
        auto search_filter = document_filter(*params);
        start = Clock::now();
        auto page_rows = backend.storage.run_blocking(
            [&](storage::Connection& c) { return dq::read_documents(c, f.cashbox, *search_filter); });
        db.push_back(ms_since(start));
        if (page_rows && page == 1) total = page_rows->total_count;
      }
    }
    // The defining statement, run as it stands, on the first and the last page.
    for (int page : {1, kPages}) {
      auto search_filter = document_filter(*read_documents_params(body(filter, page)));
      const auto statement = dq::search_statement(f.cashbox, *search_filter);
      const auto start = Clock::now();
      auto rows = backend.storage.run_blocking([&](storage::Connection& c) -> storage::DbResult<int> {
        auto st = c.prepare(statement.sql);
        if (!st) return std::unexpected(std::move(st.error()));
        if (auto b = st->bind_positional(statement.values); !b) return std::unexpected(std::move(b.error()));
        int n = 0;
        for (;;) {
          auto row = st->step();
          if (!row) return std::unexpected(std::move(row.error()));
          if (!*row) return n;
          ++n;
        }
      });
      defining.push_back(ms_since(start));
      benchmark::DoNotOptimize(rows);
    }
  }
  state.counters["p50_ms"] = percentile(http, 0.50);
  state.counters["p99_ms"] = percentile(http, 0.99);
  state.counters["db_p50_ms"] = percentile(db, 0.50);
  state.counters["db_p99_ms"] = percentile(db, 0.99);
  state.counters["db_share"] = mean(http) > 0 ? mean(db) / mean(http) : 0;
  state.counters["defining_p99_ms"] = percentile(defining, 0.99);
  state.counters["docs_total"] = static_cast<double>(total);
  state.counters["requests"] = static_cast<double>(http.size());
}

// 15.06.2023, a day in the middle of the year.
BENCHMARK_CAPTURE(search, everything, std::string_view("{}"))->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, receipts_and_corrections, std::string_view(R"({"code":[3,31]})"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, one_cashier, std::string_view(R"({"operatorId":[2]})"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search, one_day, std::string_view(R"({"timeFrom":"15.06.2023","timeTo":"15.06.2023"})"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace rest_api::storage_routes::detail_read_documents_bench
