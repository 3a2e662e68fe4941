// GET /Storage/readGoods over loopback HTTP against the service as it runs (the emulator on its
// pty, the service's own storage.sqlite), for a catalogue of 20,000 rows in the connected cash
// box: 1,000 groups in three levels (10 at the top, 9 below each of them, 10 below each of
// those) and 19,000 goods items, most of them in the lowest groups and one in twenty at the top,
// each with every column set; and 5,000 rows of a second cash box.
//
// The counters give the 50th and 99th percentile of the whole request (send, query, tree build,
// writing, reading the reply), the same percentiles of the database read alone (the goods query
// of the cash box run on the database thread), and the reply's size.
//
// The service logs at info level, as it runs by default.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "service_fixture/service_fixture.hpp"
#include "storage/queries/good.hpp"
#include "percentile.hpp"

namespace rest_api::storage_routes::detail_read_goods_bench {

using Clock = std::chrono::steady_clock;

constexpr int kTopGroups = 10;
constexpr int kMiddleGroups = 90;   // 9 below each top group
constexpr int kLowestGroups = 900;  // 10 below each middle group
constexpr int kGoods = 19000;
constexpr int kOtherRows = 5000;
constexpr int kRequests = 200;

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
    // Group ids 1..1000 (top 1..10, middle 11..100, lowest 101..1000), goods from 1001 on.
    const std::string sql =
        "DELETE FROM good;"
        "INSERT INTO supplier (id, cashbox_id, name) VALUES (1, " + box + ", 'Поставщик');"
        "INSERT INTO agent (id, cashbox_id, backoffice_id, type_id) VALUES (1, " + box + ", 1, 1);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kTopGroups + kMiddleGroups + kLowestGroups) +
        ") INSERT INTO good (id, cashbox_id, backoffice_id, type_id, parent_id, name) SELECT i, " + box +
        ", i, 1, CASE WHEN i <= " + std::to_string(kTopGroups) + " THEN NULL WHEN i <= " +
        std::to_string(kTopGroups + kMiddleGroups) + " THEN 1 + (i - 11) / 9 ELSE 11 + (i - 101) / 10 END,"
        " 'Группа ' || i FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kGoods) +
        ") INSERT INTO good (id, cashbox_id, backoffice_id, type_id, parent_id, unit_id, kind_id, name, code, barcode,"
        " sno_id, nds_id, purchase_cost, markup, cost, agent_id, supplier_id) SELECT 1000 + i, " + box +
        ", 1000 + i, 2, CASE WHEN i % 20 = 0 THEN NULL ELSE 101 + i % 900 END, 1 + i % 19, 1, 'Товар номер ' || i,"
        " 'A-' || i, printf('46%011d', i), 1 + i % 6, 2 + i % 5, 100 * i, 10, 150 * i, 1, 1 FROM n;"
        "INSERT INTO cashbox (id, number) VALUES (9001, 'other');"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kOtherRows) +
        ") INSERT INTO good (cashbox_id, type_id, name, cost) SELECT 9001, 2, 'Чужой ' || i, i FROM n;"
        "ANALYZE;";
    auto done = service->context()->service_object.storage.run_blocking([&](storage::Connection& c) {
      return storage::in_transaction(c, [&](storage::Connection& conn) { return conn.execute_batch(sql); });
    });
    if (!done) failure = "storing the catalogue: " + done.error().text();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

using test_measures::percentile;

// One keep-alive connection reading whole replies with large reads: the 5.4 MB reply would
// otherwise be timed mostly in the client's own small reads.
class PlainClient {
 public:
  explicit PlainClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) close();
  }
  ~PlainClient() { close(); }
  PlainClient(const PlainClient&) = delete;
  PlainClient& operator=(const PlainClient&) = delete;

  // The body of a 200 reply to GET `target`; empty on any failure.
  std::string get(const std::string& target) {
    if (fd_ < 0) return {};
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return {};
    std::string data = std::move(rest_);
    rest_.clear();
    std::size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos)
      if (!receive(data)) return {};
    const std::string head = data.substr(0, head_end);
    if (!head.starts_with("HTTP/1.1 200")) return {};
    std::size_t length = 0;
    for (std::size_t at = 0; (at = head.find('\n', at)) != std::string::npos;) {
      ++at;
      if (head.compare(at, 15, "Content-Length:") == 0 || head.compare(at, 15, "content-length:") == 0)
        length = std::stoul(head.substr(at + 15));
    }
    const std::size_t total = head_end + 4 + length;
    data.reserve(total);
    while (data.size() < total)
      if (!receive(data)) return {};
    rest_ = data.substr(total);
    return data.substr(head_end + 4, length);
  }

 private:
  bool receive(std::string& data) {
    const std::size_t before = data.size();
    data.resize(before + kChunk);
    const ssize_t n = ::recv(fd_, data.data() + before, kChunk, 0);
    data.resize(before + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    return n > 0;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  static constexpr std::size_t kChunk = 1 << 20;
  int fd_;
  std::string rest_;
};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void read_goods(benchmark::State& state) {
  auto& f = fixture();
  if (!f.failure.empty()) {
    state.SkipWithError(f.failure.c_str());
    return;
  }
  const auto backend = f.service->context()->service_object;
  std::vector<double> http, db;
  std::size_t reply_bytes = 0;
  bool failed = false;
  for (auto _ : state) {
    PlainClient client(f.service->port());
    for (int i = 0; i < kRequests && !failed; ++i) {
      auto start = Clock::now();
      const auto body = client.get("/Storage/readGoods");
      http.push_back(ms_since(start));
      if (!body.starts_with(R"({"status":"ok","response":[{"id":)")) {
        state.SkipWithError("unexpected reply to readGoods");
        failed = true;
        break;
      }
      reply_bytes = body.size();
      start = Clock::now();
      auto rows = backend.storage.run_blocking(
          [&](storage::Connection& c) { return storage::good::queries::list_goods(c, f.cashbox); });
      db.push_back(ms_since(start));
      if (!rows || rows->size() != static_cast<std::size_t>(kTopGroups + kMiddleGroups + kLowestGroups + kGoods)) {
        state.SkipWithError("unexpected goods rows");
        failed = true;
        break;
      }
    }
  }
  state.counters["p50_ms"] = percentile(http, 0.50);
  state.counters["p99_ms"] = percentile(http, 0.99);
  state.counters["db_p50_ms"] = percentile(db, 0.50);
  state.counters["db_p99_ms"] = percentile(db, 0.99);
  state.counters["reply_bytes"] = static_cast<double>(reply_bytes);
  state.counters["requests"] = static_cast<double>(http.size());
}

BENCHMARK(read_goods)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace rest_api::storage_routes::detail_read_goods_bench
