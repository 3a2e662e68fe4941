// The coworker synchronisation end to end: the service object over a real storage.sqlite, the
// fake back office over HTTPS on loopback. The request, the coworkers and the setting as stored,
// the progress as every store set it, the task's error records, and a log without secrets.

#include "backend/sync/coworker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/sync/sync_test_support.hpp"
#include "backend/test_support.hpp"
#include "fake_backoffice/fake_backoffice.hpp"
#include "util/log_capture.hpp"
#include "util/time.hpp"

namespace backend::sync::coworker::run_tests {
namespace {

using fake_backoffice::FakeBackoffice;
using fake_backoffice::Json;
using fake_backoffice::Reply;
using fake_backoffice::sync_path;
using fake_backoffice::TestPki;
using Rows = std::vector<std::string>;
using Values = std::vector<std::optional<float>>;
using backend::testing::TestBackend;

// The sync token of cash box 1; the whole run expects it in the request's query and nowhere in the
// log.
constexpr std::string_view kToken = "SECRET-TOKEN-c0w0";

// Builds one back-office element with every key the sync reads; the fixed phone and INN let the
// tests check phone filtering and that the INN never reaches the log.
Json coworker(int id, std::string code, Json sections, std::string type = "cashier") {
  return Json{{"id", id},       {"login", "user" + std::to_string(id)}, {"fname", "Имя"}, {"phone", "+7 (900) 1"},
              {"inn", "500100732259"}, {"accessCode", std::move(code)}, {"sections", std::move(sections)},
              {"type", std::move(type)}, {"isInternetCashier", nullptr}};
}

// Each test starts with cash box 1 holding a token, coworker 10 linked by back-office id 100,
// coworker 11 without a back-office id, and a fake that lists ids 100, 200 and 300.
class CoworkersRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points the backend's back-office address at the fake; if that fails the test stops before
    // any seeding.
    ASSERT_TRUE(backend::testing::point_backoffice_at(*tb.backend.config, fake));
    tb.exec("INSERT INTO cashbox (id, number, token) VALUES (1, 'N1', '" + std::string(kToken) + "');"
            "INSERT INTO coworker (id, backoffice_id, role_id, code) VALUES (10, 100, 3, 'OLD-CODE-10'), "
            "(11, NULL, 3, 'OLD-CODE-11');"
            "INSERT INTO cashbox_coworker VALUES (1, 10), (1, 11);"
            "INSERT INTO coworker_section (coworker_id, section_id) VALUES (10, 1);");
    // Connects the session with {1, 0}; the expected request target shows that the run then uses
    // cash box 1's token.
    tb.backend.session->connect({1, 0});
    // Records every value the run sets on the coworkers progress; the mutex guards the vector
    // because recorded() reads it under the same lock.
    tb.backend.coworkers_sync_progress->set_recorder([this](std::optional<float> value) {
      std::lock_guard lock(mutex_);
      recorded_.push_back(value);
    });
    // The default listing: 100 matches coworker 10, 200 and 300 are new, and 300 is an owner with
    // no sections.
    fake.set_coworkers(Json::array({coworker(100, "ACCESS-1111", {"shift"}), coworker(200, "ACCESS-2222", {"goods"}),
                                    coworker(300, "ACCESS-3333", Json::array(), "owner")}));
  }

  Values recorded() {
    std::lock_guard lock(mutex_);
    return recorded_;
  }

  // Snapshots coworkers, their sections, cash box links and settings in a fixed order, so a
  // refused or malformed run can be compared with the state before it.
  Rows stored() {
    Rows out;
    for (const char* sql : {"SELECT * FROM coworker ORDER BY id", "SELECT * FROM coworker_section ORDER BY id",
                            "SELECT * FROM cashbox_coworker ORDER BY 1, 2", "SELECT * FROM setting ORDER BY id"}) {
      for (auto& row : tb.rows(sql)) out.push_back(std::move(row));
    }
    return out;
  }

  // Runs start_sync_coworkers through TestBackend::run with the fixture's client options.
  Result<void> start() { return TestBackend::run(start_sync_coworkers(tb.backend, options)); }

  // Declared before fake and options because both are built from it; members are initialised in
  // declaration order.
  TestPki pki;
  FakeBackoffice fake{&pki};
  TestBackend tb;
  backoffice::ClientOptions options{.timeout = std::chrono::seconds(10), .ca_file = pki.ca_file()};
  std::mutex mutex_;
  Values recorded_;
};

TEST_F(CoworkersRun, AWholeRunStoresTheListAndTheSetting) {
  util::log::LogCapture log;
  const auto started = util::time::now_unix();
  ASSERT_TRUE(start());  // returns once the task has ended
  const auto ended = util::time::now_unix();
  EXPECT_TRUE(log.lines("error").empty()) << log.text();

  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  // The token travels in the query of one GET to the access listing.
  EXPECT_EQ(requests[0].target, "/lk/api/v1/sync/access?sync_token=" + std::string(kToken));

  // Coworker 10 takes the fields of 100 and its phone "+7 (900) 1" is stored filtered as "+79001";
  // 11 has no back-office id, so it is only deactivated; 200 and 300 are created as 12 and 13, the
  // owner entry with role 3 like the others.
  EXPECT_EQ(tb.rows("SELECT c.id, c.backoffice_id, c.role_id, c.login, c.phone, c.code, c.active FROM coworker c JOIN "
                    "cashbox_coworker cc ON cc.coworker_id = c.id ORDER BY c.id"),
            (Rows{"10|100|3|user100|+79001|ACCESS-1111|1", "11|NULL|3|NULL|NULL|OLD-CODE-11|0",
                  "12|200|3|user200|+79001|ACCESS-2222|1", "13|300|3|user300|+79001|ACCESS-3333|1"}));
  // Coworker 10's old section 1 is replaced; "shift" and "goods" are stored as sections 9 and 16,
  // and coworker 13's empty list adds no row.
  EXPECT_EQ(tb.rows("SELECT coworker_id, section_id FROM coworker_section WHERE coworker_id >= 10 ORDER BY id"),
            (Rows{"10|9", "12|16"}));
  const auto last = tb.scalar("SELECT CAST(value AS INTEGER) FROM setting WHERE cashbox_id = 1 AND key = "
                              "'storage_coworkers_sync_last_sync'");
  // The last-sync setting holds unix seconds taken during the run.
  EXPECT_GE(last, started);
  EXPECT_LE(last, ended);

  // Two existing coworkers (steps of 22.5 to 55), two created (steps of 22.5 to 100).
  EXPECT_EQ(recorded(), (Values{0, 4, 6, 8, 10, 32.5f, 55, 55, 77.5f, 100, 100, std::nullopt}));
  // After a finished run the state reads as no value, and the lock can be taken again because the
  // run's guard was released.
  EXPECT_EQ(sync_get_coworkers_state(tb.backend), std::nullopt);
  EXPECT_TRUE(tb.backend.coworkers_sync_lock->try_lock());

  const auto texts = log.texts("backend::sync::coworker");
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], "sync_coworkers: Получаем из backoffice сотрудников, имеющих доступ к данной кассе");
  // The second text dumps the received list, so the loop below also proves that dump leaves out
  // access codes and the INN.
  EXPECT_TRUE(texts[1].starts_with("sync_coworkers: [SyncCoworker { id: 100, ")) << texts[1];
  for (const char* secret : {"ACCESS-1111", "ACCESS-2222", "ACCESS-3333", "OLD-CODE-10", "OLD-CODE-11",
                             "500100732259", kToken.data()}) {
    EXPECT_EQ(log.text().find(secret), std::string::npos) << secret << " in\n" << log.text();
  }
}

TEST_F(CoworkersRun, ARefusalLeavesTheDatabaseAndTheProgressAtZero) {
  // The queued 403 refusal is served instead of the default listing.
  fake.push(sync_path("access"), Reply::refusal(403, "нет доступа"));
  util::log::LogCapture log;
  const auto before = stored();
  ASSERT_TRUE(start());
  EXPECT_EQ(log.lines("error"),
            Rows{"error [backend::sync::coworker] sync_coworkers: Ошибка при синхронизации сотрудников: Ошибка время "
                 "выполнении backoffice api: Статус 403, Сообщение: нет доступа"});
  // A refused run stores nothing and does not write the last-sync setting.
  EXPECT_EQ(stored(), before);
  // The progress stays at the 0 set when the run began, because a failed run never clears it.
  EXPECT_EQ(sync_get_coworkers_state(tb.backend), std::optional<float>(0));
  EXPECT_TRUE(log.contains("trace [backend::sync] sync_get_coworkers_state() -> Some(0.0)"));
}

TEST_F(CoworkersRun, AnElementWithoutItsRequiredKeysFailsTheWholeList) {
  struct Case {
    const char* name;
    Json element;
  };
  auto without = [](const char* key) {
    auto element = coworker(500, "ACCESS-5555", {"shift"});
    element.erase(key);
    return element;
  };
  // Each case drops one key from the second element only; the valid first element is rejected
  // along with it.
  for (const auto& c : std::vector<Case>{{"accessCode", without("accessCode")},
                                         {"sections", without("sections")},
                                         {"type", without("type")},
                                         {"id", without("id")}}) {
    SCOPED_TRACE(c.name);
    fake.push(sync_path("access"), Reply::data(Json::array({coworker(100, "ACCESS-1111", {"shift"}), c.element})));
    util::log::LogCapture log;
    const auto before = stored();
    ASSERT_TRUE(start());
    EXPECT_EQ(log.lines("error"), Rows{"error [backend::sync::coworker] sync_coworkers: Ошибка при синхронизации "
                                       "сотрудников: Ошибка десериализации ответа из json."});
    EXPECT_EQ(stored(), before);
    // Even the valid element's access code must not appear in the failure record.
    EXPECT_EQ(log.text().find("ACCESS-"), std::string::npos) << log.text();
  }
}

TEST_F(CoworkersRun, OptionalKeysMayBeMissing) {
  // Only the four required keys are sent, and the unknown type "x" is still accepted.
  fake.set_coworkers(
      Json::array({Json{{"id", 100}, {"accessCode", "ACCESS-1111"}, {"sections", Json::array()}, {"type", "x"}}}));
  ASSERT_TRUE(start());
  // Missing login and phone become NULL, a missing internet-cashier flag becomes 0, and the
  // coworker stays active.
  EXPECT_EQ(tb.rows("SELECT login, phone, is_internet_cashier, active FROM coworker WHERE id = 10"),
            Rows{"NULL|NULL|0|1"});
}

TEST_F(CoworkersRun, ASecondStartWhileOneRunsStartsNothing) {
  // The 300 ms delay keeps the first run's request pending while the second start is made.
  fake.push(sync_path("access"), [] {
    auto reply = Reply::data(Json::array({coworker(100, "ACCESS-1111", {"shift"})}));
    reply.delay = std::chrono::milliseconds(300);
    return reply;
  }());
  auto both = [this]() -> boost::asio::awaitable<bool> {
    auto first = co_await start_sync_coworkers(tb.backend, options);
    // A failed try_lock shows the spawned run still holds the lock; a successful one would release
    // its guard at once, since the guard is a temporary.
    auto held = !tb.backend.coworkers_sync_lock->try_lock().has_value();
    // Returns success without starting anything, as the single request counted below shows.
    auto second = co_await start_sync_coworkers(tb.backend, options);
    co_return first.has_value() && second.has_value() && held;
  };
  EXPECT_TRUE(TestBackend::run(both()));
  EXPECT_EQ(fake.request_count(), 1u);
  EXPECT_EQ(recorded().back(), std::nullopt) << "the first run went to its end";
}

TEST_F(CoworkersRun, ACashBoxWithoutTokenSendsNothing) {
  tb.exec("UPDATE cashbox SET token = NULL;");
  // This value must survive: a run without a token returns before it sets the progress to 0.
  tb.backend.coworkers_sync_progress->set(12.5f);
  util::log::LogCapture log;
  const auto before = stored();
  ASSERT_TRUE(start());
  EXPECT_EQ(fake.request_count(), 0u);
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(sync_get_coworkers_state(tb.backend), std::optional<float>(12.5f));
  EXPECT_TRUE(log.contains("trace [backend::sync::coworker] sync_coworkers: Не определен токен синхронизации текущей "
                           "кассы"));
  EXPECT_TRUE(log.contains("trace [backend::sync] sync_get_coworkers_state() -> Some(12.5)"));
  EXPECT_TRUE(log.lines("error").empty());
}

}  // namespace
}  // namespace backend::sync::coworker::run_tests
