// The "Storage" group over HTTP on loopback, the service wired as it runs: which commands the
// frames take, the replies, the debug lines; the agent and supplier reads; the settings.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rest_api/storage_routes/service_test_support.hpp"

namespace rest_api::storage_routes::detail_frame_test {

using testing::Exchange;
using testing::StorageService;
using Lines = std::vector<std::string>;

// The reply to a read that finds no rows; agents and suppliers both answer it when empty.
constexpr std::string_view kEmptyList = R"({"status":"ok","response":[]})";
constexpr std::string_view kOkNull = R"({"status":"ok","response":null})";
// The reply that a settings or document command gives when it cannot read its body. The expected
// debug lines show it logged in full like any other reply.
constexpr std::string_view kUnreadable = R"({"status":"error","code":20,"reason":"Ошибка десериализации"})";

// All tests of the suite share one running service and its database. Rows a test adds stay visible
// to the tests after it unless that test deletes them, as the agents test does.
class StorageGroup : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, so the service starts only once for the whole
  // group.
  static void SetUpTestSuite() { service_ = std::make_unique<StorageService>(); }
  static void TearDownTestSuite() { service_.reset(); }

  // Checked before every test. A service that failed to start stops each test here with its
  // failure text, before anything dereferences it.
  void SetUp() override { ASSERT_TRUE(service_->ready()) << service_->failure(); }

  static StorageService& service() { return *service_; }
  // The id of the cash box the session is connected to. value() needs the start-up connect to have
  // succeeded.
  static std::int64_t cashbox() { return service().backend().session->current().value().cashbox_id; }

  static std::unique_ptr<StorageService> service_;
};

std::unique_ptr<StorageService> StorageGroup::service_;

// One frame: the label for the trace, the method, target and body sent, and the exact status,
// reply body and debug lines expected.
struct FrameCase {
  const char* what;
  std::string method;
  std::string target;
  std::string body;
  unsigned status;
  std::string reply;
  Lines log;
};

// Compares the whole exchange. A 200 reply must be marked as JSON. Any other status must carry no
// header of the service's own.
void expect_exchange(const Exchange& got, const FrameCase& c) {
  EXPECT_EQ(got.status, c.status);
  EXPECT_EQ(got.body, c.reply);
  EXPECT_EQ(got.log, c.log);
  if (c.status == 200) {
    EXPECT_EQ(got.content_type, "application/json");
  } else {
    // An unknown command's reply carries nothing of the program's own.
    EXPECT_EQ(got.own_headers, 0u);
  }
}

TEST_F(StorageGroup, CommandsAreTakenByTheirExactNamesAndLoggedAsTheRowsSay) {
  // The query is dropped from the log line, so the first case expects exactly the line that a
  // plain readAgents would log.
  const std::string ok_agents = "GET /Storage/readAgents -> " + std::string(kEmptyList);
  const std::vector<FrameCase> cases = {
      {"a query is not part of the command", "GET", "/Storage/readAgents?x=1", "", 200, std::string(kEmptyList),
       {ok_agents}},
      {"suppliers", "GET", "/Storage/readProviders", "", 200, std::string(kEmptyList),
       {"GET /Storage/readProviders -> " + std::string(kEmptyList)}},
      {"letter case counts", "GET", "/Storage/readagents", "", 404, "", {}},
      {"a trailing slash makes another command", "GET", "/Storage/readAgents/", "", 404, "", {}},
      {"an empty command", "GET", "/Storage/", "", 404, "", {}},
      {"a percent escape is not decoded", "GET", "/Storage/read%41gents", "", 404, "", {}},
      {"a POST command by GET", "GET", "/Storage/logout", "", 404, "", {}},
      // An unknown POST command logs its request line (its body as a length: it may be a mistyped
      // sign-in with an access code) and nothing more.
      {"Login with a capital", "POST", "/Storage/Login", "1234", 404, "", {"POST /Storage/Login <4 bytes>"}},
      {"login with a slash", "POST", "/Storage/login/", " 1234\r\n", 404, "", {"POST /Storage/login/ <7 bytes>"}},
      {"a GET command by POST", "POST", "/Storage/readGoods", "", 404, "", {"POST /Storage/readGoods <0 bytes>"}},
      {"a GET command of this group by POST", "POST", "/Storage/readAgents", "{}", 404, "",
       {"POST /Storage/readAgents <2 bytes>"}},
      // Known commands: the request line with the body as received, the reply after " -> " as sent,
      // errors alike.
      {"an unreadable pair", "POST", "/Storage/settingsSetGlobal", "k=v", 200, std::string(kUnreadable),
       {"POST /Storage/settingsSetGlobal k=v", "POST /Storage/settingsSetGlobal -> " + std::string(kUnreadable)}},
      {"a setting", "POST", "/Storage/settingsSetCurrent", R"({"key":"frame\uFFFD","value":"v"})", 200,
       std::string(kOkNull),
       {R"(POST /Storage/settingsSetCurrent {"key":"frame\uFFFD","value":"v"})",
        "POST /Storage/settingsSetCurrent -> " + std::string(kOkNull)}},
      // A byte that is no UTF-8 reaches the command as U+FFFD: the key written above.
      {"invalid UTF-8 as U+FFFD", "POST", "/Storage/settingsGetCurrent", "frame\xFF", 200,
       R"({"status":"ok","response":"v"})",
       {"POST /Storage/settingsGetCurrent frame\xEF\xBF\xBD",
        R"(POST /Storage/settingsGetCurrent -> {"status":"ok","response":"v"})"}},
      {"an error reply as sent", "POST", "/Storage/documentWriteNfd", "", 200, std::string(kUnreadable),
       {"POST /Storage/documentWriteNfd <0 bytes>", "POST /Storage/documentWriteNfd -> " + std::string(kUnreadable)}},
  };
  // SCOPED_TRACE tags each failure with the case's label, so a failing row can be told apart
  // inside the single loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_exchange(service().send(c.method, c.target, c.body), c);
  }
}

TEST_F(StorageGroup, AgentsCarryTheirPhonesUnderTheKeysOfAnItemsAgentData) {
  // The connected cash box's id as text, spliced into the SQL below so that these rows belong to
  // it.
  const auto own = std::to_string(cashbox());
  // Cash box 901 is a second one: agent 803 and supplier 703 belong to it and must not appear in
  // the reads. Phones are inserted interleaved across agents; the expected arrays list each
  // agent's phones in insertion order. Agent 802 has every optional column NULL and no phones.
  service().exec(
      "INSERT INTO cashbox (id, number) VALUES (901, 'another');"
      "INSERT INTO agent (id, cashbox_id, backoffice_id, type_id, agent_name, agent_operation, transfer_operator_name,"
      " transfer_operator_address, transfer_operator_inn) VALUES"
      " (801, " + own + ", 1, 3, 'Агент', 'оплата', 'Оператор', 'Москва', '7700000000'),"
      " (802, " + own + ", 2, 7, NULL, NULL, NULL, NULL, NULL),"
      " (803, 901, 3, 1, 'Чужой', NULL, NULL, NULL, NULL),"
      " (804, " + own + ", 4, 1, 'Два телефона', NULL, NULL, NULL, NULL);"
      "INSERT INTO agent_phone (agent_id, phone) VALUES (801, '+70000000001'), (803, '+70000000003'),"
      " (804, '+70000000041'), (801, '+70000000002'), (804, '+70000000042');"
      "INSERT INTO agent_transfer_operator_phone (agent_id, phone) VALUES (801, '+71000000001');"
      "INSERT INTO agent_payment_operator_phone (agent_id, phone) VALUES (801, '+72000000001'), (803, '+72000000003');"
      "INSERT INTO supplier (id, cashbox_id, backoffice_id, name, inn) VALUES"
      " (701, " + own + ", 1, 'Поставщик', '7800000000'), (702, " + own + ", 2, 'Без телефона', NULL),"
      " (703, 901, 3, 'Чужой', NULL);"
      "INSERT INTO supplier_phone (supplier_id, phone) VALUES (701, '+73000000001'), (703, '+73000000003'),"
      " (701, '+73000000002');");

  // The reply below leaves out every NULL column and every empty phone list, rather than writing
  // null or []. Agent 802, for example, comes out as only its id and type.
  auto agents = service().get("/Storage/readAgents");
  EXPECT_EQ(agents.status, 200u);
  // "agentPhone" is the transfer operator's, "paymentAgentPhone" the agent's own,
  // "paymentProviderPhone" the payment operator's; "paymentAgentTypes" the type's row id.
  EXPECT_EQ(agents.body,
            R"({"status":"ok","response":[)"
            R"({"id":801,"agentPhone":["+71000000001"],"agentOperation":"оплата",)"
            R"("paymentAgentPhone":["+70000000001","+70000000002"],"paymentProviderPhone":["+72000000001"],)"
            R"("paymentProviderName":"Оператор","paymentProviderAddress":"Москва","paymentProviderInn":"7700000000",)"
            R"("paymentAgentTypes":3,"paymentAgentName":"Агент"},)"
            R"({"id":802,"paymentAgentTypes":7},)"
            R"({"id":804,"paymentAgentPhone":["+70000000041","+70000000042"],"paymentAgentTypes":1,)"
            R"("paymentAgentName":"Два телефона"}]})");
  // A GET logs a single line: no request-body line comes before the reply.
  EXPECT_EQ(agents.log, Lines{"GET /Storage/readAgents -> " + agents.body});

  // Supplier 702 has a NULL INN and no phones, so it shows only its id and name.
  auto suppliers = service().get("/Storage/readProviders");
  EXPECT_EQ(suppliers.body, R"({"status":"ok","response":[)"
                            R"({"id":701,"providerPhone":["+73000000001","+73000000002"],"providerName":"Поставщик",)"
                            R"("providerInn":"7800000000"},{"id":702,"providerName":"Без телефона"}]})");

  // A phone that is NULL fails the whole read.
  for (const auto& [table, target] : {std::pair{"agent_payment_operator_phone (agent_id", "/Storage/readAgents"},
                                      std::pair{"supplier_phone (supplier_id", "/Storage/readProviders"}}) {
    SCOPED_TRACE(target);
    // table[0] picks the row to attach the NULL phone to: 'a' gives agent 802, otherwise supplier
    // 702. Both NULL phones stay until the DELETE below.
    service().exec(std::string("INSERT INTO ") + table + ", phone) VALUES (" + (table[0] == 'a' ? "802" : "702") +
                   ", NULL)");
    auto failed = service().get(target);
    EXPECT_EQ(failed.status, 200u);
    // The failure is still HTTP 200, and the database error text follows in "details".
    EXPECT_TRUE(failed.body.starts_with(R"({"status":"error","code":1,"reason":"Ошибка БД","details":")"))
        << failed.body;
    // The error reply is logged after " -> " just as a successful one is.
    EXPECT_EQ(failed.log, Lines{"GET " + std::string(target) + " -> " + failed.body});
  }

  // Clears every row this test added, so that later tests on the shared service see empty agent
  // and supplier lists again.
  service().exec(
      "DELETE FROM agent_phone; DELETE FROM agent_transfer_operator_phone; DELETE FROM agent_payment_operator_phone;"
      "DELETE FROM agent; DELETE FROM supplier_phone; DELETE FROM supplier; DELETE FROM cashbox WHERE id = 901;");
  EXPECT_EQ(service().get("/Storage/readAgents").body, kEmptyList);
}


// Keys pass as they are: the whole body of a read, "key" of a pair; values may be absent.
TEST_F(StorageGroup, SettingsAreReadAndWrittenUnderAnyKey) {
  struct Step {
    const char* what;
    std::string command;
    std::string body;
    std::string reply;
  };
  // Builds an ok reply whose response is the given text as a JSON string. value("v") gives
  // {"status":"ok","response":"v"}. The text is inserted without escaping.
  const auto value = [](std::string_view text) { return R"({"status":"ok","response":")" + std::string(text) + "\"}"; };
  const std::string none(kOkNull);
  // The steps run in order against the shared service, and later steps read back keys that earlier
  // ones wrote. The key "\"q\"" in the JSON pair decodes to q with its quotes, so the raw body "q"
  // (quotes included) finds it, while q alone does not. The final step's numeric value is
  // rejected, which is why "k" stays NULL in the check after the loop.
  const std::vector<Step> steps = {
      {"the empty key has no value", "settingsGetCurrent", "", none},
      {"a cash-box default", "settingsGetCurrent", "storage_goods_sync_changed", value("false")},
      {"a key with quotes", "settingsSetCurrent", R"({"key":"\"q\"","value":"quoted"})", none},
      {"read with its quotes", "settingsGetCurrent", R"("q")", value("quoted")},
      {"without them another key", "settingsGetCurrent", "q", none},
      {"a global setting", "settingsSetGlobal", R"({"key":"k","value":"v"})", none},
      {"read back", "settingsGetGlobal", "k", value("v")},
      {"not a cash-box setting", "settingsGetCurrent", "k", none},
      {"keys are not trimmed", "settingsGetGlobal", "k ", none},
      {"a pair as an array", "settingsSetGlobal", R"([ "arr" , "x" ])", none},
      {"read back", "settingsGetGlobal", "arr", value("x")},
      {"no value stores none", "settingsSetGlobal", R"({"key":"k","value":null})", none},
      {"read back", "settingsGetGlobal", "k", none},
      {"a missing value too", "settingsSetGlobal", R"({"key":"nv"})", none},
      {"other keys skipped", "settingsSetCurrent", R"({"x":{"y":[1]},"key":"c","value":"1"})", none},
      {"read back", "settingsGetCurrent", "c", value("1")},
      {"a key without value text", "settingsSetGlobal", R"({"key":"k","value":5})", std::string(kUnreadable)},
  };
  for (const auto& step : steps) {
    // The trace shows label, command and body together, because several steps share the label
    // "read back".
    SCOPED_TRACE(std::string(step.what) + ": " + step.command + " " + step.body);
    const auto got = service().post("/Storage/" + step.command, step.body);
    EXPECT_EQ(got.status, 200u);
    EXPECT_EQ(got.body, step.reply);
  }
  // Global rows have no cash box id; rows() prints them as "key|value", with NULL for a missing
  // value. "nv|NULL" shows that a pair without a value still stores a row. "k|NULL" shows that the
  // rejected write with value 5 left k unchanged.
  EXPECT_EQ(service().rows("SELECT key, value FROM setting WHERE cashbox_id IS NULL AND key IN ('k', 'nv', 'arr')"
                           " ORDER BY key"),
            (Lines{"arr|x", "k|NULL", "nv|NULL"}));
  // The quoted key went to the connected cash box's rows, and it is stored with its quotes.
  EXPECT_EQ(service().row("SELECT value FROM setting WHERE cashbox_id = " + std::to_string(cashbox()) +
                          " AND key = '\"q\"'"),
            "quoted");
}

TEST_F(StorageGroup, AnUnreadablePairWritesNothing) {
  // The bodies cover: an empty body, text that is not JSON, a repeated key, a repeated value, a
  // missing key, a null key, arrays of one and of three items, trailing text after the object, and
  // a bare JSON string.
  for (const auto& body : std::vector<std::string>{"", "not json", R"({"key":"a","key":"b","value":"v"})",
                                                   R"({"key":"a","value":"v","value":"w"})", R"({"value":"v"})",
                                                   R"({"key":null,"value":"v"})", R"(["a"])", R"(["a","v","x"])",
                                                   R"({"key":"a","value":"v"} x)", R"("a")"}) {
    // Every body is tried on both setters, the cash-box one and the global one.
    for (const std::string command : {"settingsSetCurrent", "settingsSetGlobal"}) {
      SCOPED_TRACE(command + " " + body);
      const auto got = service().post("/Storage/" + command, body);
      EXPECT_EQ(got.body, kUnreadable);
      // Each rejected body writes exactly one line to the reader's log. The ASSERT ends the whole
      // test at the first mismatch.
      ASSERT_EQ(got.reader_log.size(), 1u);
      EXPECT_TRUE(got.reader_log.front().starts_with("deserialization error: ")) << got.reader_log.front();
    }
  }
  // (The service's own tasks may write settings meanwhile: only the bodies' keys are looked for.)
  EXPECT_EQ(service().row("SELECT count(*) FROM setting WHERE key IN ('a', 'b')"), "0");
}

}  // namespace rest_api::storage_routes::detail_frame_test
