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
// Beside it, in the same run and interleaved request by request, the baseline: what the database
// and the loopback alone take. A server of the benchmark's own answers each request on its own
// loopback connection with the plain query of the same rows (prepared once on a connection of
// its own to the same file, stepped, every column read by position with sqlite3_column_* and
// kept as it comes: integers into an array, text bytes into one buffer) followed by a reply of
// the same bytes as readGoods' own, read by the same client. "ratio_p99" is readGoods' p99 over
// the baseline's (the goal is at most 2).
//
// The service logs at info level, as it runs by default.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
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

// The baseline's server: one loopback connection at a time; for every request it reads (up to
// its blank line) it runs the plain query of the cash box's goods and writes `body` as a 200
// reply with its length.
class BaselineServer {
 public:
  BaselineServer(const std::string& database, std::int64_t cashbox, std::string body) : body_(std::move(body)) {
    if (sqlite3_open_v2(database.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) return;
    sqlite3_busy_timeout(db_, 5000);
    if (sqlite3_prepare_v2(db_,
                           "select id, cashbox_id, backoffice_id, type_id, parent_id, unit_id, kind_id, name, code,"
                           " barcode, sno_id, nds_id, purchase_cost, markup, cost, agent_id, supplier_id from good"
                           " where cashbox_id = ?",
                           -1, &query_, nullptr) != SQLITE_OK)
      return;
    sqlite3_bind_int64(query_, 1, cashbox);
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~BaselineServer() {
    stopping_ = true;
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
    sqlite3_finalize(query_);
    sqlite3_close(db_);
  }
  BaselineServer(const BaselineServer&) = delete;
  BaselineServer& operator=(const BaselineServer&) = delete;

  std::uint16_t port() const { return port_; }  // 0 when it could not start
  std::size_t rows() const { return rows_; }     // of the last query

 private:
  void serve() {
    while (!stopping_) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::string in;
      char buffer[4096];
      for (;;) {
        const auto head_end = in.find("\r\n\r\n");
        if (head_end != std::string::npos) {
          in.erase(0, head_end + 4);
          query();
          const std::string reply =
              "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) + "\r\n\r\n";
          if (!send_all(fd, reply) || !send_all(fd, body_)) break;
          continue;
        }
        const auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        in.append(buffer, static_cast<std::size_t>(n));
      }
      ::close(fd);
    }
  }

  // Every row into memory as it comes: no conversion, no checks.
  void query() {
    integers_.clear();
    texts_.clear();
    std::size_t rows = 0;
    while (sqlite3_step(query_) == SQLITE_ROW) {
      ++rows;
      for (int column = 0; column < 17; ++column) {
        if (column == 7 || column == 8 || column == 9) {
          const auto* text = sqlite3_column_text(query_, column);
          texts_.append(reinterpret_cast<const char*>(text ? text : reinterpret_cast<const unsigned char*>("")),
                        static_cast<std::size_t>(sqlite3_column_bytes(query_, column)));
          texts_.push_back('\0');
        } else {
          integers_.push_back(sqlite3_column_int64(query_, column));
        }
      }
    }
    sqlite3_reset(query_);
    rows_ = rows;
  }

  static bool send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  std::string body_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* query_ = nullptr;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::vector<std::int64_t> integers_;
  std::string texts_;
  std::atomic<std::size_t> rows_{0};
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
  constexpr std::size_t kRows = kTopGroups + kMiddleGroups + kLowestGroups + kGoods;
  std::vector<double> http, db, baseline;
  std::size_t reply_bytes = 0;
  bool failed = false;
  for (auto _ : state) {
    PlainClient client(f.service->port());
    // The baseline's bytes are the reply's own.
    const auto first = client.get("/Storage/readGoods");
    BaselineServer plain((f.service->data() / "storage.sqlite").string(), f.cashbox, first);
    PlainClient plain_client(plain.port());
    for (int i = 0; i < kRequests && !failed; ++i) {
      auto start = Clock::now();
      const auto body = client.get("/Storage/readGoods");
      http.push_back(ms_since(start));
      if (!body.starts_with(R"({"status":"ok","response":[{"id":)") || body != first) {
        state.SkipWithError("unexpected reply to readGoods");
        failed = true;
        break;
      }
      reply_bytes = body.size();
      start = Clock::now();
      const auto same = plain_client.get("/");
      baseline.push_back(ms_since(start));
      if (same.size() != body.size() || plain.rows() != kRows) {
        state.SkipWithError("the baseline did not run");
        failed = true;
        break;
      }
      start = Clock::now();
      auto rows = backend.storage.run_blocking(
          [&](storage::Connection& c) { return storage::good::queries::list_goods(c, f.cashbox); });
      db.push_back(ms_since(start));
      if (!rows || rows->size() != kRows) {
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
  state.counters["baseline_p50_ms"] = percentile(baseline, 0.50);
  state.counters["baseline_p99_ms"] = percentile(baseline, 0.99);
  const double baseline_p99 = percentile(baseline, 0.99);
  state.counters["ratio_p99"] = baseline_p99 > 0 ? percentile(http, 0.99) / baseline_p99 : 0;
  state.counters["reply_bytes"] = static_cast<double>(reply_bytes);
  state.counters["requests"] = static_cast<double>(http.size());
}

BENCHMARK(read_goods)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace rest_api::storage_routes::detail_read_goods_bench
