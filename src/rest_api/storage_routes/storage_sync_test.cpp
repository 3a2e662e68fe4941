// The back-office commands of the "Storage" group over HTTP: tying the cash box to the back office
// with a synchronisation code (the fake back office on loopback), reading the code and the tie
// back, starting the two synchronisations and following their progress.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/fiscal/fiscal_test_support.hpp"
#include "backend/sync/code.hpp"
#include "fake_backoffice/fake_backoffice.hpp"
#include "rest_api/storage_routes/service_test_support.hpp"
#include "storage/queries/cashbox.hpp"

namespace rest_api::storage_routes::detail_sync_test {

using namespace std::chrono_literals;
using fake_backoffice::FakeBackoffice;
using fake_backoffice::Reply;
using fake_backoffice::sync_path;
using testing::StorageService;
using Json = nlohmann::json;
using Lines = std::vector<std::string>;

// Whole reply bodies as the sync commands send them, compared byte for byte below.
const std::string kOkNull = R"({"status":"ok","response":null})";
const std::string kTrue = R"({"status":"ok","response":true})";
const std::string kFalse = R"({"status":"ok","response":false})";
const std::string kNotConnected = R"({"status":"error","code":1,"reason":"Требуется подключение к кассе."})";
// The reply syncSetCode gives whenever the back-office connect fails, whatever the cause.
const std::string kConnectFailed = R"({"status":"error","code":1,"reason":"Ошибка подключения к ЛК"})";

// Polls the condition every 10 ms until it holds or the limit (30 s by default) has passed. It
// returns false only on timeout, and the condition is checked at least once even with a zero
// limit.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// One config section "[backoffice.<name>]" pointing lk at the fake's page for the segment and ws
// at the fake's port.
std::string mode(const FakeBackoffice& fake, std::string_view name, std::string_view segment) {
  return "[backoffice." + std::string(name) + "]\nlk = \"" + fake.lk(segment) + "\"\napi = \"v1\"\nws = \"ws://127.0.0.1:" +
         std::to_string(fake.port()) + "/ws/\"\n\n";
}

// The production endpoints on a plain-http fake (as a configured back office may be), the demo
// endpoints on a second one over TLS with a CA of its own.
struct Peers {
  // Declared before demo, so it is built before demo is given its address.
  fake_backoffice::TestPki pki;
  std::optional<FakeBackoffice> prod;
  FakeBackoffice demo{&pki};

  // The production fake gets no PKI, so it serves plain HTTP.
  Peers() { prod.emplace(nullptr); }

  // The service without its background update check (it would talk to the fakes as well).
  service_fixture::Options options(service_fixture::Options base = {}) const {
    // Both sections go into a single config text, so the service knows both fakes.
    base.config = mode(*prod, "prod", "lk") + mode(demo, "demo", "demo");
    // Clearing the detached tasks removes the background update check. Without it, extra requests
    // would reach the fakes and upset the request counts.
    base.wiring.detached_tasks.clear();
    return base;
  }
};

std::string cashbox_id(StorageService& service) {
  return std::to_string(service.backend().session->current().value().cashbox_id);
}

// Counts matches that do not overlap: the search resumes after each match, so "aaaa" holds "aa"
// twice.
std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

TEST(StorageSyncRoutes, SetCodeTiesTheCashBoxAndKeepsCodeAndTokenOutOfTheLog) {
  Peers peers;
  // The token the fake hands back on connect. The test later expects it both in the row and out of
  // the log.
  peers.prod->set_connect_token("tok-5521");
  StorageService service(peers.options());
  ASSERT_TRUE(service.ready()) << service.failure();
  const auto id = cashbox_id(service);

  auto got = service.get("/Storage/syncGetCode");
  EXPECT_EQ(got.body, kOkNull);
  // A GET logs no request line, and its reply is masked even when it is null.
  EXPECT_EQ(got.log, Lines{"GET /Storage/syncGetCode -> ****"});
  // The command's name begins with "/", hence the double slash. It is false here because no token
  // is stored yet.
  EXPECT_EQ(service.get("/Storage//demo/connected").body, kFalse);

  // The code is the body as it came, its line break included.
  got = service.post("/Storage/syncSetCode", "code-7731\n");
  EXPECT_EQ(got.body, kOkNull);
  // Both the request body and the reply are masked for this command.
  EXPECT_EQ(got.log, (Lines{"POST /Storage/syncSetCode ****", "POST /Storage/syncSetCode -> " + kOkNull}));

  // Only the production fake is called, exactly once, since the row is not marked demo.
  const auto requests = peers.prod->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, sync_path("connect"));
  ASSERT_TRUE(requests[0].form_data);
  // ordered_json keeps key order, so comparing the dumps checks the field order as well as the
  // values.
  const auto sent = nlohmann::ordered_json::parse(*requests[0].form_data);
  // The register's identification as the row holds it; an absent column goes as "".
  const auto identification =
      service.row("SELECT number || '|' || ifnull(model, '') || '|' || ifnull(inn, '') FROM cashbox WHERE id = " + id);
  // Splits "number|model|inn" at the two bars. For example "N1||I1" gives number "N1", an empty
  // model and inn "I1".
  const auto first = identification.find('|');
  const auto second = identification.find('|', first + 1);
  nlohmann::ordered_json expected;
  expected["syncCode"] = "code-7731\n";
  expected["kktNumber"] = identification.substr(0, first);
  expected["model"] = identification.substr(first + 1, second - first - 1);
  expected["inn"] = identification.substr(second + 1);
  EXPECT_EQ(sent.dump(), expected.dump());

  // The row keeps the code byte for byte, newline included, together with the token the fake gave.
  EXPECT_EQ(service.row("SELECT code, token FROM cashbox WHERE id = " + id), "code-7731\n|tok-5521");
  got = service.get("/Storage/syncGetCode");
  // The stored newline comes back escaped as \n inside the JSON string.
  EXPECT_EQ(got.body, R"({"status":"ok","response":"code-7731\n"})");
  EXPECT_EQ(got.log, Lines{"GET /Storage/syncGetCode -> ****"});

  got = service.get("/Storage//demo/connected");
  EXPECT_EQ(got.body, kTrue);
  EXPECT_EQ(got.log, Lines{"GET /Storage//demo/connected -> " + kTrue});
  // The name has a slash of its own: one slash after the group is another command.
  got = service.get("/Storage/demo/connected");
  EXPECT_EQ(got.status, 404u);
  EXPECT_EQ(got.body, "");
  EXPECT_TRUE(got.log.empty());
  // An empty token is a token; none is none.
  service.exec("UPDATE cashbox SET token = '' WHERE id = " + id);
  EXPECT_EQ(service.get("/Storage//demo/connected").body, kTrue);
  service.exec("UPDATE cashbox SET token = NULL WHERE id = " + id);
  EXPECT_EQ(service.get("/Storage//demo/connected").body, kFalse);
  service.exec("UPDATE cashbox SET code = NULL WHERE id = " + id);
  EXPECT_EQ(service.get("/Storage/syncGetCode").body, kOkNull);

  // Searches the service's whole log text, not just this command's lines, for the secret code and
  // token.
  const auto log = service.fixture.log_text();
  EXPECT_EQ(log.find("code-7731"), std::string::npos);
  EXPECT_EQ(log.find("tok-5521"), std::string::npos);
}

TEST(StorageSyncRoutes, EveryBackOfficeFailureLeavesTheRowAsItWas) {
  Peers peers;
  peers.prod->set_connect_token("tok-1");
  StorageService service(peers.options());
  ASSERT_TRUE(service.ready()) << service.failure();
  const auto id = cashbox_id(service);
  // Ties the cash box once with a working reply, so that each failing case below has a stored row
  // to leave unchanged.
  ASSERT_EQ(service.post("/Storage/syncSetCode", "first").body, kOkNull);
  const std::string stored = "first|tok-1";
  ASSERT_EQ(service.row("SELECT code, token FROM cashbox WHERE id = " + id), stored);

  struct Case {
    std::string name;
    Reply reply;
  };
  // Six ways for the back office to fail: refusals with status 200 and 403, an HTML page, JSON
  // without the expected envelope, data with no token, and an empty 500.
  const std::vector<Case> cases{
      {"refused", Reply::refusal(200, "Неверный код синхронизации")},
      {"refused with an error status", Reply::refusal(403, "forbidden")},
      {"no JSON", Reply::raw(200, "<html>busy</html>", "text/html")},
      {"no envelope", Reply::raw(200, R"({"success":"yes","data":{"sync_token":"t"}})")},
      {"no token in the data", Reply::data(Json::object())},
      {"server error", Reply::raw(500, "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Queues this reply for the next connect request only.
    peers.prod->push(sync_path("connect"), c.reply);
    EXPECT_EQ(service.post("/Storage/syncSetCode", "second").body, kConnectFailed);
    EXPECT_EQ(service.row("SELECT code, token FROM cashbox WHERE id = " + id), stored);
  }
  // Each failed connect writes exactly one ERROR line from backend::sync.
  EXPECT_EQ(count_of(service.fixture.log_text(), " ERROR [backend::sync] "), cases.size());
}

// A loopback port nobody listens on.
std::uint16_t closed_port() {
  // Binding to port 0 lets the system pick a free loopback port. The acceptor closes on return,
  // leaving that port with nobody listening.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

TEST(StorageSyncRoutes, AnUnreachableBackOfficeLeavesTheRowAsItWas) {
  const auto port = std::to_string(closed_port());
  service_fixture::Options options;
  // Every endpoint, production and demo alike, points at the closed port.
  options.config = "[backoffice.prod]\nlk = \"http://127.0.0.1:" + port + "/lk/\"\napi = \"v1\"\nws = \"ws://127.0.0.1:" +
                   port + "/ws/\"\n\n[backoffice.demo]\nlk = \"http://127.0.0.1:" + port +
                   "/demo/\"\napi = \"v1\"\nws = \"ws://127.0.0.1:" + port + "/ws/\"\n";
  options.wiring.detached_tasks.clear();
  StorageService service(std::move(options));
  ASSERT_TRUE(service.ready()) << service.failure();
  const auto id = cashbox_id(service);
  service.exec("UPDATE cashbox SET code = 'first', token = 'tok-1' WHERE id = " + id);

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(service.post("/Storage/syncSetCode", "second").body, kConnectFailed);
  // The failure must come well within 10 s: a refused connection, not a wait for a timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(service.row("SELECT code, token FROM cashbox WHERE id = " + id), "first|tok-1");
  // The unreachable peer is logged once as an ERROR, like the failing replies above.
  EXPECT_EQ(count_of(service.fixture.log_text(), " ERROR [backend::sync] "), 1u);
}

TEST(StorageSyncRoutes, SetCodeNeedsTheRegisterButNoConnect) {
  Peers peers;
  peers.prod->set_connect_token("tok-2");
  {
    service_fixture::Options options;
    // Without a register the command fails before it reaches the back office, and it logs this at
    // INFO rather than ERROR.
    options.connect_register = false;
    StorageService service(peers.options(std::move(options)));
    ASSERT_TRUE(service.ready()) << service.failure();
    EXPECT_EQ(service.post("/Storage/syncSetCode", "code").body,
              R"({"status":"error","code":1,"reason":"Не удалось получить общую информацию о кассе"})");
    EXPECT_EQ(peers.prod->request_count(), 0u);
    EXPECT_NE(service.fixture.log_text().find(" INFO [backend::sync] Не удалось получить общую информацию о кассе: "),
              std::string::npos);
  }

  // A register whose start-up connect fails (its drive's table is away while the service starts):
  // the session has no cash box, and the code is stored all the same in the register's row.
  service_fixture::Options options;
  // The same failing start-up as the session test: the fiscal drive table is renamed while the
  // service starts, so its connect fails.
  options.register_state = backend::fiscal::testing::register_state(4, true);
  options.adjust = [](tessel_service::StartOptions& start) {
    start.on_context = [](const tessel_service::ServiceContext& context) {
      auto renamed = context.database.run_blocking(
          [](storage::Connection& c) { return c.execute_batch("ALTER TABLE fiscal_drive RENAME TO fiscal_drive_away"); });
      if (!renamed) ADD_FAILURE() << renamed.error().text();
    };
  };
  StorageService service(peers.options(std::move(options)));
  ASSERT_TRUE(service.ready()) << service.failure();
  ASSERT_FALSE(service.backend().session->current().has_value());
  EXPECT_EQ(service.post("/Storage/syncSetCode", "code-3").body, kOkNull);
  // No WHERE is needed: the register's row is the only cash box row, and it now holds the code and
  // the token.
  EXPECT_EQ(service.rows("SELECT code, token FROM cashbox"), Lines{"code-3|tok-2"});
  EXPECT_FALSE(service.backend().session->current().has_value());

  // The reads that need the session's cash box refuse; the flag and the runs do not.
  EXPECT_EQ(service.get("/Storage/syncGetCode").body, kNotConnected);
  EXPECT_EQ(service.get("/Storage//demo/connected").body, kNotConnected);
  // The changed-flag and the two runs answer without a connected cash box. The goods run then
  // fails in the background, and the log line below shows it.
  EXPECT_EQ(service.get("/Storage/syncIsGoodsChanged").body, kFalse);
  EXPECT_EQ(service.post("/Storage/syncGoodsRun", "").body, kOkNull);
  EXPECT_TRUE(service.fixture.wait_for_log("sync_goods: Ошибка при синхронизации товаров: Требуется подключение к кассе."));
  EXPECT_EQ(service.post("/Storage/syncCoworkersRun", "").body, kOkNull);
  // try_lock gives a value once the lock is free, meaning the coworkers run has finished and
  // released it.
  EXPECT_TRUE(eventually([&] { return service.backend().coworkers_sync_lock->try_lock().has_value(); }));
  EXPECT_EQ(service.get("/Storage/syncGoodsState").body, kOkNull);
  EXPECT_EQ(service.get("/Storage/syncCoworkersState").body, kOkNull);
}

TEST(StorageSyncRoutes, ARowMarkedDemoTalksToTheDemoEndpoints) {
  Peers peers;
  peers.prod->set_connect_token("tok-prod");
  peers.demo.set_connect_token("tok-demo", "demo");
  StorageService service(peers.options());
  ASSERT_TRUE(service.ready()) << service.failure();
  const auto id = cashbox_id(service);

  // The row is read and marked demo only in memory here. The database row keeps its own demo
  // value.
  auto row = service.run(storage::cashbox::queries::get_cashbox(service.backend().storage, std::stoll(id)));
  ASSERT_TRUE(row.has_value());
  row->demo = 1;
  // Trusts the demo fake's own CA, so the TLS connect can succeed.
  const backoffice::ClientOptions trusted{.timeout = 10s, .ca_file = peers.pki.ca_file()};
  // Calls the sync connect directly with the edited row, bypassing the command that would reload
  // the row.
  auto done = service.run(backend::sync::connect_cashbox(service.backend(), *row, "demo-code", trusted));
  ASSERT_TRUE(done.has_value()) << done.error().text();
  const auto requests = peers.demo.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, sync_path("connect", "demo"));
  EXPECT_EQ(peers.prod->request_count(), 0u);
  EXPECT_EQ(service.row("SELECT code, token FROM cashbox WHERE id = " + id), "demo-code|tok-demo");

  // A back office whose certificate the client does not trust is not talked to.
  done = service.run(backend::sync::connect_cashbox(service.backend(), *row, "other", {.timeout = 10s}));
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().text(), "Ошибка подключения к ЛК");
  EXPECT_EQ(peers.demo.request_count(), 1u);
  EXPECT_EQ(service.row("SELECT code, token FROM cashbox WHERE id = " + id), "demo-code|tok-demo");

  // The command refreshes the row from the register first, which clears its demo mark.
  service.exec("UPDATE cashbox SET demo = 1 WHERE id = " + id);
  // The command rereads the register first, which clears the demo mark, so the call goes to the
  // production fake and the row ends with demo 0.
  EXPECT_EQ(service.post("/Storage/syncSetCode", "prod-code").body, kOkNull);
  EXPECT_EQ(peers.prod->request_count(), 1u);
  EXPECT_EQ(service.row("SELECT code, token, demo FROM cashbox WHERE id = " + id), "prod-code|tok-prod|0");
}

// Every value a progress cell stores, in order.
class Recorded {
 public:
  // Records every value the sync writes to the cell. The mutex guards the list, because the sync
  // stores values on another thread while the test reads them.
  explicit Recorded(backend::sync::SyncProgress& cell) : cell_(cell) {
    cell_.set_recorder([this](std::optional<float> value) {
      std::lock_guard lock(mutex_);
      values_.push_back(value);
    });
  }
  // Removes the recorder, so that the cell does not call into a destroyed object.
  ~Recorded() { cell_.set_recorder({}); }
  std::vector<std::optional<float>> values() const {
    std::lock_guard lock(mutex_);
    return values_;
  }
  // A run has ended when a value was recorded and then the cell was cleared to none. The size
  // check stops a lone first value from counting as an end.
  bool ended() const {
    auto all = values();
    return all.size() > 1 && !all.back().has_value();
  }

 private:
  backend::sync::SyncProgress& cell_;
  mutable std::mutex mutex_;
  std::vector<std::optional<float>> values_;
};

// A whole run is 0 first, 100 next to last, none last, with every value between present and never
// decreasing. For example 0, 40, 100, none passes.
void expect_a_whole_run(const std::vector<std::optional<float>>& values) {
  ASSERT_GE(values.size(), 3u);
  EXPECT_EQ(values.front(), 0.0f);
  EXPECT_EQ(values[values.size() - 2], 100.0f);
  EXPECT_EQ(values.back(), std::nullopt);
  for (std::size_t i = 1; i + 1 < values.size(); ++i) {
    ASSERT_TRUE(values[i].has_value());
    EXPECT_LE(*values[i - 1], *values[i]);
  }
}

TEST(StorageSyncRoutes, RunsAnswerAtOnceAndTheirProgressCanBeFollowed) {
  Peers peers;
  auto& fake = *peers.prod;
  fake.set_connect_token("tok-run");
  fake.set_dictionaries(fake_backoffice::sample_dictionaries());
  // Empty listings and no coworkers keep each run short and its request count fixed.
  for (const auto* listing : {"agents", "suppliers", "goods_groups", "goods"}) fake.set_listing(listing, {});
  fake.set_coworkers(Json::array());
  StorageService service(peers.options());
  ASSERT_TRUE(service.ready()) << service.failure();
  ASSERT_EQ(service.post("/Storage/syncSetCode", "run").body, kOkNull);
  EXPECT_EQ(service.get("/Storage/syncGoodsState").body, kOkNull);
  EXPECT_EQ(service.get("/Storage/syncCoworkersState").body, kOkNull);

  // The first answer of the back office comes late: the run is seen in its first step.
  Reply late = Reply::data(fake_backoffice::sample_dictionaries());
  // The first dictionaries reply waits 1.5 s, so the goods run is still at its first step, 0.0,
  // when its state is read.
  late.delay = 1500ms;
  fake.push(sync_path("dictionaries"), late);
  {
    Recorded goods(*service.backend().goods_sync_progress);
    const auto started = std::chrono::steady_clock::now();
    auto got = service.post("/Storage/syncGoodsRun", "ignored");
    EXPECT_EQ(got.body, kOkNull);
    EXPECT_EQ(got.log, (Lines{"POST /Storage/syncGoodsRun ignored", "POST /Storage/syncGoodsRun -> " + kOkNull}));
    // The command answers before the delayed reply arrives, so it does not wait for the run to
    // finish.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1000ms);
    ASSERT_TRUE(eventually([&] { return !goods.values().empty(); }));
    EXPECT_EQ(service.get("/Storage/syncGoodsState").body, R"({"status":"ok","response":0.0})");
    // A second run meanwhile starts nothing.
    EXPECT_EQ(service.post("/Storage/syncGoodsRun", "").body, kOkNull);
    ASSERT_TRUE(eventually([&] { return goods.ended(); }));
    expect_a_whole_run(goods.values());
    // Gives a wrongly started second run time to send its requests before they are counted.
    std::this_thread::sleep_for(200ms);
    // One connect plus the first run's five requests; any more would mean the second run had
    // started.
    EXPECT_EQ(fake.requests().size(), 1u + 5u);  // connect, the first run's five requests, no second run
    // After a run ends its state reads null again.
    EXPECT_EQ(service.get("/Storage/syncGoodsState").body, kOkNull);
    EXPECT_EQ(service.get("/Storage/syncIsGoodsChanged").body, kFalse);
  }

  Reply late_access = Reply::data(Json::array());
  late_access.delay = 1500ms;
  // The access reply is delayed in the same way, so the coworkers run can be seen at 0.0.
  fake.push(sync_path("access"), late_access);
  {
    Recorded coworkers(*service.backend().coworkers_sync_progress);
    EXPECT_EQ(service.post("/Storage/syncCoworkersRun", "").body, kOkNull);
    ASSERT_TRUE(eventually([&] { return !coworkers.values().empty(); }));
    EXPECT_EQ(service.get("/Storage/syncCoworkersState").body, R"({"status":"ok","response":0.0})");
    EXPECT_EQ(service.post("/Storage/syncCoworkersRun", "").body, kOkNull);
    ASSERT_TRUE(eventually([&] { return coworkers.ended(); }));
    expect_a_whole_run(coworkers.values());
    std::this_thread::sleep_for(200ms);
    std::size_t access = 0;
    for (const auto& request : fake.requests()) access += request.path == sync_path("access") ? 1 : 0;
    // A single access request means the second coworkers run started nothing.
    EXPECT_EQ(access, 1u);
    EXPECT_EQ(service.get("/Storage/syncCoworkersState").body, kOkNull);
  }
}

TEST(StorageSyncRoutes, GoodsChangedIsTrueOnlyForExactlyTrue) {
  Peers peers;
  StorageService service(peers.options());
  ASSERT_TRUE(service.ready()) << service.failure();
  // No value stored: the built-in "false".
  EXPECT_EQ(service.get("/Storage/syncIsGoodsChanged").body, kFalse);
  // Only the exact text "true" reads as true. Other spellings, a leading space and the empty
  // string all read as false.
  const std::vector<std::pair<std::string, std::string>> table{
      {"true", kTrue}, {"True", kFalse}, {"TRUE", kFalse}, {"1", kFalse}, {"false", kFalse}, {" true", kFalse}, {"", kFalse}};
  for (const auto& [value, reply] : table) {
    SCOPED_TRACE(value);
    // nlohmann builds the pair, so each value is escaped properly as a JSON string.
    const Json pair{{"key", "storage_goods_sync_changed"}, {"value", value}};
    // The flag is an ordinary setting of the connected cash box, written here through the settings
    // command.
    ASSERT_EQ(service.post("/Storage/settingsSetCurrent", pair.dump()).body, kOkNull);
    auto got = service.get("/Storage/syncIsGoodsChanged");
    EXPECT_EQ(got.body, reply);
    EXPECT_EQ(got.log, Lines{"GET /Storage/syncIsGoodsChanged -> " + reply});
  }
}

}  // namespace rest_api::storage_routes::detail_sync_test
