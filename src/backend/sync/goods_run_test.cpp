// The goods synchronisation end to end: the service object over a real storage.sqlite, the fake
// back office over HTTPS on loopback (a CA made for the test). Requests as the fake recorded
// them, the catalogue and settings as the database holds them, the progress as every store set it,
// and the log as it was captured at trace level.

#include "backend/sync/goods.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "backend/test_support.hpp"
#include "fake_backoffice/fake_backoffice.hpp"
#include "backend/sync/sync_test_support.hpp"
#include "util/log_capture.hpp"
#include "util/time.hpp"

namespace backend::sync::goods::run_tests {
namespace {

using fake_backoffice::FakeBackoffice;
using fake_backoffice::Json;
using fake_backoffice::RecordedRequest;
using fake_backoffice::Reply;
using fake_backoffice::sync_path;
using fake_backoffice::TestPki;
using Rows = std::vector<std::string>;
using Values = std::vector<std::optional<float>>;

// Stored as the cash box's token in SetUp and expected in every request's query; several tests
// search the whole captured log for it to show it is never written there.
constexpr std::string_view kToken = "SECRET-TOKEN-7f3a";

// A goods record whose cost is its id times 100 (id 10 gives 1000, as the whole-run test reads
// back) with unit 1; parentId is set only when a parent is given, otherwise the key is absent.
Json good_item(int id, std::optional<int> parent = std::nullopt) {
  Json item{{"id", id}, {"name", "Товар " + std::to_string(id)}, {"cost", id * 100}, {"unit", 1}};
  if (parent) item["parentId"] = *parent;
  return item;
}

// Unlike good_item, parentId is always present: null for a root group, or the given parent's id.
Json group_item(int id, std::optional<int> parent) {
  Json item{{"id", id}, {"name", "Группа " + std::to_string(id)}, {"parentId", nullptr}};
  if (parent) item["parentId"] = *parent;
  return item;
}

// `count` goods with ids 1 to count and no parent; a count of 0 gives an empty listing.
std::vector<Json> goods(int count) {
  std::vector<Json> out;
  for (int i = 1; i <= count; ++i) out.push_back(good_item(i));
  return out;
}

// The page, onpage and total fields are whatever the caller passes;
// ShortPagesDoNotEndTheListingAndTheirNumbersAreIgnored shows the fetch ignores them and stops
// only on empty items.
Json page(int number, std::vector<Json> items, int onpage = 20, int total = 999) {
  return Json{{"page", number}, {"onpage", onpage}, {"total", total}, {"items", std::move(items)}};
}

// The fixture has one cash box (id 1, demo 0) with a prior local good and a fake back office with
// one agent, one supplier, four groups and three goods. Members are built in declaration order, so
// pki exists before fake takes its address and before options reads its CA file.
class GoodsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Asserting here stops the test at once when the configuration cannot be pointed at the fake.
    ASSERT_TRUE(backend::testing::point_backoffice_at(*tb.backend.config, fake));
    tb.exec("INSERT INTO cashbox (id, number, token, demo) VALUES (1, 'N1', '" + std::string(kToken) + "', 0);");
    // An earlier catalogue: it must survive every failed run.
    tb.exec("INSERT INTO good (id, cashbox_id, backoffice_id, type_id, name) VALUES (1, 1, NULL, 2, 'local');");
    // A run needs a connected session; NoConnectedCashBoxIsTheSessionError uses a fresh
    // TestBackend without this step and gets the session error instead.
    tb.backend.session->connect({1, 0});
    // Every store to the progress is recorded, the final nullopt included; mutex_ is also taken by
    // recorded(), so the test reads a whole copy.
    tb.backend.goods_sync_progress->set_recorder([this](std::optional<float> value) {
      std::lock_guard lock(mutex_);
      recorded_.push_back(value);
    });
    fake.set_dictionaries(fake_backoffice::sample_dictionaries());
    fake.set_listing("agents", {Json{{"id", 7}, {"name", "Агент"}, {"type", 1}, {"fields", Json::array()}}});
    fake.set_listing("suppliers", {Json{{"id", 8}, {"name", "Поставщик"}, {"phones", Json::array({"+7 000"})}}});
    // The groups arrive children first (4 under 2, 3 and 2 under 1, then root 1), so
    // order_goods_groups must reorder them before the insert can link each parent.
    fake.set_listing("goods_groups", {group_item(4, 2), group_item(3, 1), group_item(2, 1), group_item(1, std::nullopt)});
    // Good 10 sits under group 4, good 12 under group 3, and good 11 under no group.
    fake.set_listing("goods", {good_item(10, 4), good_item(11), good_item(12, 3)});
  }

  // The fetch tests use this client directly, bypassing sync_goods, the lock and the progress.
  backoffice::BackofficeClient client() const {
    return backoffice::BackofficeClient(fake.api_address(), std::string(kToken), options);
  }

  // Takes the lock as start_sync_goods would and awaits sync_goods to its end; the guard moves
  // into the run, which releases it whatever the outcome.
  Result<void> run() {
    auto guard = tb.backend.goods_sync_lock->try_lock();
    EXPECT_TRUE(guard);
    return TestBackend::run(sync_goods(tb.backend, std::move(*guard), tb.backend.goods_sync_progress, options));
  }

  Values recorded() {
    std::lock_guard lock(mutex_);
    return recorded_;
  }

  // Counts by path only, so every page of a listing counts, whatever its query.
  std::size_t requests_to(std::string_view name) const {
    std::size_t count = 0;
    for (const auto& r : fake.requests()) count += r.path == sync_path(name) ? 1 : 0;
    return count;
  }

  // Failed-run tests compare this snapshot before and after to show nothing was written; good_unit
  // is read as id and active because save_goods deactivates and rewrites those rows.
  Rows catalogue() {
    Rows out;
    for (const char* sql : {"SELECT * FROM good ORDER BY id", "SELECT * FROM agent ORDER BY id",
                            "SELECT * FROM supplier ORDER BY id", "SELECT * FROM supplier_phone ORDER BY id",
                            "SELECT id, active FROM good_unit ORDER BY id", "SELECT * FROM setting ORDER BY id"}) {
      for (auto& row : tb.rows(sql)) out.push_back(std::move(row));
    }
    return out;
  }

  using TestBackend = backend::testing::TestBackend;
  TestPki pki;
  FakeBackoffice fake{&pki};
  TestBackend tb;
  backoffice::ClientOptions options{.timeout = std::chrono::seconds(10), .ca_file = pki.ca_file()};
  std::mutex mutex_;
  Values recorded_;
};

// A listing stops at its first empty page: 0 records take 1 request; 20 take 2 (a full page, then
// an empty page 2); 41 take 4 (20, 20, 1, then empty). Pages are asked from start=1, always with
// onpage=20.
TEST_F(GoodsRun, AListingEndsWithItsFirstEmptyPage) {
  struct Case {
    int records;
    std::size_t requests;
  };
  for (const auto& c : std::vector<Case>{{0, 1}, {20, 2}, {41, 4}}) {
    SCOPED_TRACE(c.records);
    fake.clear_requests();
    fake.set_listing("goods", goods(c.records));
    auto client_ = client();
    auto listed = TestBackend::run(fetch_goods(client_));
    ASSERT_TRUE(listed) << listed.error().text();
    ASSERT_EQ(listed->size(), static_cast<std::size_t>(c.records));
    for (int i = 0; i < c.records; ++i) EXPECT_EQ((*listed)[i].id, i + 1);
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), c.requests);
    for (std::size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].method, "GET");
      EXPECT_EQ(requests[i].target, "/lk/api/v1/sync/goods?sync_token=" + std::string(kToken) +
                                        "&start=" + std::to_string(i + 1) + "&onpage=20");
    }
  }
}

// Two five-record pages with made-up numbers, then an empty one: ten records in three requests, so
// a short page does not end the listing.
TEST_F(GoodsRun, ShortPagesDoNotEndTheListingAndTheirNumbersAreIgnored) {
  std::vector<Json> first, second;
  for (int i = 1; i <= 5; ++i) first.push_back(good_item(i));
  for (int i = 6; i <= 10; ++i) second.push_back(good_item(i));
  fake.push(sync_path("goods"), Reply::data(page(1, first, 5, 5)));
  fake.push(sync_path("goods"), Reply::data(page(7, second, 1, 0)));
  fake.push(sync_path("goods"), Reply::data(page(1, {}, 20, 100)));
  auto client_ = client();
  auto listed = TestBackend::run(fetch_goods(client_));
  ASSERT_TRUE(listed) << listed.error().text();
  ASSERT_EQ(listed->size(), 10u);
  EXPECT_EQ(listed->back().id, 10);
  EXPECT_EQ(requests_to("goods"), 3u);
}

// Every page carries one supplier, so the listing never ends; with max_pages 3, a fourth page
// still holding a record ends the fetch with BusinessError2 after four requests.
TEST_F(GoodsRun, AListingLongerThanItsBoundFails) {
  fake.on(sync_path("suppliers"), [](const RecordedRequest& request) {
    return Reply::data(page(std::stoi(request.query_value("start").value_or("0")),
                            {Json{{"id", 1}, {"name", "S"}, {"phones", Json::array()}}}));
  });
  auto client_ = client();
  auto listed = TestBackend::run(fetch_suppliers(client_, 3));
  ASSERT_FALSE(listed);
  ASSERT_NE(listed.error().get<Error::BusinessError2>(), nullptr);
  EXPECT_EQ(listed.error().text(), "Превышено наибольшее число страниц (3) списка поставщиков");
  EXPECT_EQ(requests_to("suppliers"), 4u);
}

TEST_F(GoodsRun, AWholeRunReplacesTheCatalogueAndWritesBothSettings) {
  util::log::LogCapture log;
  const auto started = util::time::now_unix();
  auto result = run();
  ASSERT_TRUE(result) << result.error().text();
  const auto ended = util::time::now_unix();

  // 0 to 50 follow the requests, 51 to 55 the five dictionaries, 65, 75 and 85 the agents,
  // suppliers and groups, 95 the commit, 100 the settings, then the value is cleared.
  EXPECT_EQ(recorded(), (Values{0, 10, 20, 30, 40, 50, 51, 52, 53, 54, 55, 65, 75, 85, 95, 100, std::nullopt}));
  EXPECT_EQ(tb.backend.goods_sync_progress->get(), std::nullopt);

  // Groups received 4, 3, 2, 1 are stored 1, 3, 2, 4, each linked to its parent.
  EXPECT_EQ(tb.rows("SELECT g.backoffice_id, g.type_id, p.backoffice_id, g.name, g.cost, g.unit_id FROM good g LEFT "
                    "JOIN good p ON p.id = g.parent_id ORDER BY g.id"),
            (Rows{"1|1|NULL|Группа 1|NULL|NULL", "3|1|1|Группа 3|NULL|NULL", "2|1|1|Группа 2|NULL|NULL",
                  "4|1|2|Группа 4|NULL|NULL", "10|2|4|Товар 10|1000|1", "11|2|NULL|Товар 11|1100|1",
                  "12|2|3|Товар 12|1200|1"}));
  // The agent's back-office id 7 and type 1 are stored as received.
  EXPECT_EQ(tb.rows("SELECT backoffice_id, type_id, agent_name FROM agent"), Rows{"7|1|Агент"});
  EXPECT_EQ(tb.rows("SELECT s.backoffice_id, s.name, p.phone FROM supplier s JOIN supplier_phone p ON "
                    "p.supplier_id = s.id"),
            Rows{"8|Поставщик|+7 000"});
  EXPECT_EQ(tb.rows("SELECT cashbox_id, value FROM setting WHERE key = 'storage_goods_sync_changed'"), Rows{"1|false"});
  // The last-sync setting holds Unix seconds, so it must fall between the clock readings taken
  // around the run.
  const auto last = tb.scalar("SELECT CAST(value AS INTEGER) FROM setting WHERE key = 'storage_goods_sync_last_sync'");
  EXPECT_GE(last, started);
  EXPECT_LE(last, ended);

  // One request for the dictionaries, two per listing (its records fit one page).
  EXPECT_EQ(fake.request_count(), 9u);
  // The dictionaries are requested first, with the token as their only query value.
  EXPECT_EQ(fake.requests()[0].target, "/lk/api/v1/sync/dictionaries?sync_token=" + std::string(kToken));

  const auto steps = log.texts("backend::sync::goods");
  auto has = [&](const std::string& text) { return std::find(steps.begin(), steps.end(), text) != steps.end(); };
  EXPECT_TRUE(has("sync_goods: Получаем из backoffice основные справочники"));
  EXPECT_TRUE(has("sync_goods: Получаем из backoffice агентов"));
  EXPECT_TRUE(has("sync_goods: Получаем из backoffice поставщиков"));
  EXPECT_TRUE(has("sync_goods: Получаем из backoffice группы товаров"));
  EXPECT_TRUE(has("sync_goods: Получаем из backoffice товары"));
  EXPECT_TRUE(has("sync_goods: Получаем из backoffice страницу 1 списка агентов"));
  EXPECT_TRUE(has("sync_goods: Получаем из backoffice страницу 2 списка товаров"));
  // The fake reports a total of 3 for the goods listing, shown in the trace text of its empty
  // second page.
  EXPECT_TRUE(has(R"(sync_goods: SyncPage { page: 2, onpage: 20, total: 3, items: [] })"));
  // The page debug texts and step records are all captured at trace level, yet the token appears
  // nowhere.
  EXPECT_EQ(log.text().find(kToken), std::string::npos) << log.text();

  // The lock was released with the run.
  EXPECT_TRUE(tb.backend.goods_sync_lock->try_lock());
}

// With demo set, every request goes under /demo; the empty listings take one request each, so 1 +
// 4 requests.
TEST_F(GoodsRun, TheDemoFlagSelectsTheDemoAddresses) {
  tb.exec("UPDATE cashbox SET demo = 1;");
  fake.set_dictionaries(fake_backoffice::sample_dictionaries(), "demo");
  for (const char* name : {"agents", "suppliers", "goods_groups", "goods"}) fake.set_listing(name, {}, "demo");
  ASSERT_TRUE(run());
  ASSERT_EQ(fake.request_count(), 5u);
  for (const auto& request : fake.requests()) EXPECT_TRUE(request.path.starts_with("/demo/api/v1/sync/")) << request.path;
}

// Group 2's parent 9 never arrives, so ordering fails after the groups are fetched: no goods
// request, no transaction, and the progress is left at 30.
TEST_F(GoodsRun, GroupsThatCannotBePlacedEndTheRunBeforeAnythingIsWritten) {
  fake.set_listing("goods_groups", {group_item(1, std::nullopt), group_item(2, 9)});
  util::log::LogCapture log;
  const auto before = catalogue();
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Не удалось разрешить ссылки для всех дочерних групп товаров.");
  EXPECT_TRUE(log.contains(
      R"(debug [backend::sync::goods] Потерянные группы товаров: {2: SyncGoodGroup { id: 2, parent_id: Some(9), name: "Группа 2" }})"));
  EXPECT_EQ(catalogue(), before);
  EXPECT_EQ(recorded().back(), std::optional<float>(30));
  EXPECT_EQ(tb.backend.goods_sync_progress->get(), std::optional<float>(30));
  EXPECT_EQ(requests_to("goods"), 0u);
}

// 45 suppliers fill pages 1 and 2 of 20; page 3 is refused with status 500, so the run stops after
// three supplier requests, before the groups, with progress at 20.
TEST_F(GoodsRun, ABackofficeErrorOnAPageLeavesTheDatabaseAndIsLoggedByTheTask) {
  std::vector<Json> suppliers;
  for (int i = 1; i <= 45; ++i) suppliers.push_back(Json{{"id", i}, {"name", "S"}, {"phones", Json::array()}});
  fake.on(sync_path("suppliers"), [suppliers](const RecordedRequest& request) {
    if (request.query_value("start") == "3") return Reply::refusal(500, "сбой");
    return fake_backoffice::listing_reply(suppliers, request);
  });
  util::log::LogCapture log;
  const auto before = catalogue();
  ASSERT_TRUE(TestBackend::run(start_sync_goods(tb.backend, options)));  // returns once the task has ended
  EXPECT_EQ(log.lines("error"),
            Rows{"error [backend::sync::goods] sync_goods: Ошибка при синхронизации товаров: Ошибка время выполнении "
                 "backoffice api: Статус 500, Сообщение: сбой"});
  EXPECT_EQ(catalogue(), before);
  EXPECT_EQ(tb.backend.goods_sync_progress->get(), std::optional<float>(20));
  EXPECT_EQ(requests_to("suppliers"), 3u);
  EXPECT_EQ(requests_to("goods_groups"), 0u);
  EXPECT_TRUE(tb.backend.goods_sync_lock->try_lock());
  EXPECT_EQ(log.text().find(kToken), std::string::npos) << log.text();
}

// A good with unit 999 makes the storage fail inside the transaction; the last progress value is
// 85, set after the groups, and the rollback also undoes the dictionary updates.
TEST_F(GoodsRun, AStorageFailureRollsBackAndKeepsTheTransactionsProgress) {
  fake.set_listing("goods", {Json{{"id", 1}, {"name", "bad unit"}, {"unit", 999}}});
  const auto before = catalogue();
  auto result = run();
  ASSERT_FALSE(result);
  ASSERT_NE(result.error().get<storage::Error>(), nullptr) << result.error().debug_string();
  EXPECT_EQ(catalogue(), before);
  EXPECT_EQ(recorded().back(), std::optional<float>(85));
}

// The 300 ms delay keeps the first run holding the lock when the second start comes; that start
// succeeds without requesting anything, and the total stays at the whole run's 9.
TEST_F(GoodsRun, ASecondStartWhileOneRunsStartsNothing) {
  // The dictionaries answer slowly, so the first run is still going when the second start comes.
  fake.push(sync_path("dictionaries"), [] {
    auto reply = Reply::data(fake_backoffice::sample_dictionaries());
    reply.delay = std::chrono::milliseconds(300);
    return reply;
  }());
  // `held` checks, between the two starts, that the lock belongs to the task the first start
  // spawned.
  auto both = [this]() -> boost::asio::awaitable<bool> {
    auto first = co_await start_sync_goods(tb.backend, options);
    auto held = !tb.backend.goods_sync_lock->try_lock().has_value();
    auto second = co_await start_sync_goods(tb.backend, options);
    co_return first.has_value() && second.has_value() && held;
  };
  EXPECT_TRUE(TestBackend::run(both()));
  EXPECT_EQ(requests_to("dictionaries"), 1u);
  EXPECT_EQ(fake.request_count(), 9u);
  EXPECT_EQ(recorded().back(), std::nullopt) << "the first run went to its end";
  EXPECT_EQ(tb.rows("SELECT value FROM setting WHERE key = 'storage_goods_sync_changed'"), Rows{"false"});
}

// Without a token the run succeeds having requested nothing; the progress keeps the 42 set here
// and no setting is written.
TEST_F(GoodsRun, ACashBoxWithoutTokenSendsNothing) {
  tb.exec("UPDATE cashbox SET token = NULL;");
  tb.backend.goods_sync_progress->set(42.0f);
  util::log::LogCapture log;
  ASSERT_TRUE(run());
  EXPECT_EQ(fake.request_count(), 0u);
  EXPECT_EQ(tb.backend.goods_sync_progress->get(), std::optional<float>(42));
  EXPECT_EQ(tb.scalar("SELECT count(*) FROM setting"), 0);
  EXPECT_TRUE(log.contains(
      "trace [backend::sync::goods] sync_goods: Не определен токен синхронизации текущей кассы"));
}

// `other` never connects a session, so the task fails and logs the session error; the start itself
// still reports success.
TEST_F(GoodsRun, NoConnectedCashBoxIsTheSessionError) {
  TestBackend other;
  util::log::LogCapture log;
  ASSERT_TRUE(TestBackend::run(start_sync_goods(other.backend, options)));
  EXPECT_EQ(log.lines("error"), Rows{"error [backend::sync::goods] sync_goods: Ошибка при синхронизации товаров: "
                                     "Требуется подключение к кассе."});
  EXPECT_EQ(fake.request_count(), 0u);
}

// Four runs each meet one fault on their dictionaries request, a fifth meets a broken goods page,
// and a sixth gets normal replies, giving exactly five error records; neither the token nor the
// sync_token query name may appear.
TEST_F(GoodsRun, NoTokenOrBodyReachesTheLogWhateverTheAnswer) {
  // Unreadable and refused answers at several steps, each logged by the task at error level and
  // by the client at debug level; the trace records of the pages that did arrive.
  const std::vector<Reply> faults = {
      Reply::raw(200, "{\"success\":true,\"data\":{\"units\":\"" + std::string(kToken) + "\"}}"),
      Reply::raw(502, "<html>" + std::string(kToken) + "</html>", "text/html"),
      Reply::raw(200, "{\"success\":\"true\",\"data\":\"" + std::string(kToken) + "\"}"),
      Reply::refusal(403, "denied"),
  };
  util::log::LogCapture log;
  for (const auto& fault : faults) {
    fake.push(sync_path("dictionaries"), fault);
    ASSERT_TRUE(TestBackend::run(start_sync_goods(tb.backend, options)));
  }
  fake.push(sync_path("goods"), Reply::raw(200, "{\"success\":tru"));
  ASSERT_TRUE(TestBackend::run(start_sync_goods(tb.backend, options)));
  ASSERT_TRUE(TestBackend::run(start_sync_goods(tb.backend, options)));
  EXPECT_EQ(log.lines("error").size(), 5u) << log.text();
  EXPECT_EQ(log.text().find(kToken), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("sync_token"), std::string::npos) << log.text();
}

}  // namespace
}  // namespace backend::sync::goods::run_tests
