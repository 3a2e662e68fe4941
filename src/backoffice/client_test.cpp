// The back-office client against the fake back office over HTTPS on loopback (and plain http
// where configured): what each operation sends, how answers and failures come back, TLS
// verification, and that neither the token nor an access code reaches a log or an error text.

#include "backoffice/client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "fake_backoffice/fake_backoffice.hpp"
#include "kkt_config/backoffice.hpp"
#include "kkt_config/test_support.hpp"
#include "util/async.hpp"
#include "util/log_capture.hpp"

namespace backoffice {
namespace {

using fake_backoffice::FakeBackoffice;
using fake_backoffice::Json;
using fake_backoffice::Reply;
using fake_backoffice::sync_path;
using fake_backoffice::TestPki;
using kkt_config::testing::TempDir;
using util::log::LogCapture;
using namespace std::chrono_literals;

// Runs one operation of the client to its end on an io_context of its own.
template <class T>
T run(boost::asio::awaitable<T> work) {
  // io.run() returns only once the spawned coroutine and all work it started have finished, so
  // future.get() never blocks. An exception thrown inside the operation is stored in the future,
  // rethrown here, and fails the test.
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(io, std::move(work), boost::asio::use_future);
  io.run();
  return future.get();
}

// One CA and server certificate for the whole suite (generating keys is the slow part).
const TestPki& pki() {
  // A function-local static is built on the first call and reused by every later test, so the keys
  // are made once per run. Its initialisation is thread-safe.
  static const TestPki shared;
  return shared;
}

// Giving the client the suite's CA file lets it verify the fake's certificate. The TLS test shows
// that without a ca_file the test CA is refused. Ten seconds is long enough for the normal tests;
// the failure tests pass shorter limits.
ClientOptions trusting(const TestPki& authority, std::chrono::milliseconds timeout = 10s) {
  return ClientOptions{.timeout = timeout, .ca_file = authority.ca_file()};
}

// An empty data_file writes nothing, so the store holds only what resources provides; the built-in
// address test relies on this. EXPECT is used instead of ASSERT because gtest's ASSERT cannot
// appear in a function that returns a value. Callers ASSERT on the null pointer instead.
std::shared_ptr<kkt_config::ConfigStore> store_with(const TempDir& tmp, std::string_view data_file) {
  if (!data_file.empty()) kkt_config::testing::write_text(tmp / "data" / "config.toml", data_file);
  auto store = kkt_config::ConfigStore::open(tmp / "resources");
  EXPECT_TRUE(store);
  return store ? *store : nullptr;
}

// The lk values are inserted verbatim. The client joins them as lk + "api/" + api, so a missing
// final slash is kept, as the lk-without-slash test shows.
std::string backoffice_section(std::string_view prod_lk, std::string_view demo_lk) {
  return fmt::format("[backoffice.prod]\nlk = '{}'\napi = 'v1'\nws = 'wss://x/ws/'\n"
                     "[backoffice.demo]\nlk = '{}'\napi = 'v1'\nws = 'wss://x/demo/'\n",
                     prod_lk, demo_lk);
}

// good(3) gives {"id":3,"name":"Товар 3","cost":300}, which is the record the goods-page check
// compares against.
Json good(std::int64_t id) { return Json{{"id", id}, {"name", "Товар " + std::to_string(id)}, {"cost", 100 * id}}; }

// The access code is the only secret in this record; the safety test looks for it in logs and
// error texts.
Json coworker(std::int64_t id, std::string code) {
  return Json{{"id", id}, {"accessCode", std::move(code)}, {"sections", Json::array({"operations"})}, {"type", "cashier"}};
}

// Each test gets a fresh fake with the shared PKI and a client holding the token "T". fake is
// declared before client, so it is built first and its api_address already exists when the client
// is constructed.
class ClientTest : public ::testing::Test {
 protected:
  FakeBackoffice fake{&pki()};
  BackofficeClient client{fake.api_address(), "T", trusting(pki())};
};

TEST_F(ClientTest, EachOperationSendsItsRequest) {
  fake.set_connect_token("NEW-TOKEN");
  fake.set_dictionaries(fake_backoffice::sample_dictionaries());
  fake.set_listing("agents", {Json{{"id", 1}, {"name", "A"}, {"type", 1}, {"fields", Json::array()}}});
  fake.set_listing("suppliers", {Json{{"id", 2}, {"name", "S"}, {"phones", Json::array()}}});
  fake.set_listing("goods_groups", {Json{{"id", 3}, {"name", "G"}}});
  fake.set_listing("goods", {good(1), good(2), good(3)});
  fake.set_coworkers(Json::array({coworker(5, "4321")}));
  // The handler answers any request on this path, whatever its query, with the given data.
  fake.on("/lk/api/v1/update/check", [](const fake_backoffice::RecordedRequest&) { return Reply::data("ANSWER"); });

  // connect is the only call that returns a token. The fake's value comes back unchanged.
  EXPECT_EQ(run(client.connect("CODE 1", "0001", "Модель-1", "7700000000")), "NEW-TOKEN");
  ASSERT_TRUE(run(client.dictionaries()));
  auto agents = run(client.agents(1, 20));
  ASSERT_TRUE(agents);
  EXPECT_EQ(agents->items.at(0).name, "A");
  EXPECT_EQ(run(client.suppliers(1, 20))->items.at(0).id, 2);
  EXPECT_EQ(run(client.goods_groups(1, 20))->items.at(0).name, "G");
  auto goods = run(client.goods(2, 2));
  ASSERT_TRUE(goods);
  // Page 2 with onpage 2 over three goods holds only good 3, while total still counts all three.
  EXPECT_EQ(goods->page, 2u);
  EXPECT_EQ(goods->total, 3u);
  ASSERT_EQ(goods->items.size(), 1u);
  EXPECT_EQ(goods->items[0], (SyncGood{.id = 3, .name = "Товар 3", .cost = 300}));
  EXPECT_EQ(run(client.coworkers())->at(0).access_code, "4321");
  // The pair {"kind","1c"} becomes the query ?kind=1c. The second argument is sent unchanged as
  // the body.
  EXPECT_EQ(run(client.check_update({{"kind", "1c"}}, "QkFTRTY0")), "ANSWER");

  const auto requests = fake.requests();
  // Eight calls must produce exactly eight requests: no retries and no extra round trips.
  ASSERT_EQ(requests.size(), 8u);
  const struct {
    std::string_view method, target;
  } expected[] = {
      {"POST", "/lk/api/v1/sync/connect"},
      {"GET", "/lk/api/v1/sync/dictionaries?sync_token=T"},
      {"GET", "/lk/api/v1/sync/agents?sync_token=T&start=1&onpage=20"},
      {"GET", "/lk/api/v1/sync/suppliers?sync_token=T&start=1&onpage=20"},
      {"GET", "/lk/api/v1/sync/goods_groups?sync_token=T&start=1&onpage=20"},
      {"GET", "/lk/api/v1/sync/goods?sync_token=T&start=2&onpage=2"},
      {"GET", "/lk/api/v1/sync/access?sync_token=T"},
      {"POST", "/lk/api/v1/update/check?kind=1c"},
  };
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, expected[i].method) << i;
    EXPECT_EQ(requests[i].target, expected[i].target) << i;
    // The connection index equals the request index, so no connection is reused between
    // operations.
    EXPECT_EQ(requests[i].connection, i) << "every request has a connection of its own";
    // The token travels only in the query, never in a header or a cookie.
    EXPECT_FALSE(requests[i].header("Authorization")) << i;
    EXPECT_FALSE(requests[i].header("Cookie")) << i;
    if (requests[i].method == "GET") {
      EXPECT_EQ(requests[i].body, "") << i;
    }
  }
  // connect: a multipart form with the one field "data", its members in their order.
  EXPECT_TRUE(requests[0].header("Content-Type").value_or("").starts_with("multipart/form-data; boundary="));
  // form_data is the value of the "data" field. The JSON keeps the members in the order connect
  // received them.
  EXPECT_EQ(requests[0].form_data,
            R"({"syncCode":"CODE 1","kktNumber":"0001","model":"Модель-1","inn":"7700000000"})");
  // The update check: the text as it is, no Content-Type of the transfer's own.
  EXPECT_EQ(requests[7].body, "QkFTRTY0");
  // With no Content-Type and no Expect header, the body reaches the fake exactly as given, in one
  // round trip.
  EXPECT_FALSE(requests[7].header("Content-Type"));
  EXPECT_FALSE(requests[7].header("Expect"));
}

TEST_F(ClientTest, TheFirstGoodsPageHasItsExactAddress) {
  fake.set_listing("goods", {});
  ASSERT_TRUE(run(client.goods(1, 20)));
  // An empty listing still counts as a successful page, and it costs exactly one request.
  ASSERT_EQ(fake.request_count(), 1u);
  EXPECT_EQ(fake.origin().substr(0, 8), "https://");
  // The target begins with "/", and the origin already ends in one, so substr(1) drops the
  // duplicate. The result is the full address the client asked for.
  EXPECT_EQ(fake.origin() + fake.requests()[0].target.substr(1),
            fake.lk() + "api/v1/sync/goods?sync_token=T&start=1&onpage=20");
}

TEST_F(ClientTest, QueryPairsAreFormEncoded) {
  fake.set_dictionaries(fake_backoffice::sample_dictionaries());
  // Every character here is reserved in a query, or is non-ASCII, or is the escape character
  // itself.
  const std::string token = "a b&c+d=e/Ж?%";
  BackofficeClient odd{fake.api_address(), token, trusting(pki())};
  ASSERT_TRUE(run(odd.dictionaries()));
  const auto request = fake.requests().at(0);
  // Form encoding turns the space into +, and turns &, +, =, /, ? and % into %26, %2B, %3D, %2F,
  // %3F and %25. Ж becomes its two UTF-8 bytes, %D0%96.
  EXPECT_EQ(request.query, "sync_token=a+b%26c%2Bd%3De%2F%D0%96%3F%25");
  // Decoding the query on the fake's side gives back the token character for character.
  EXPECT_EQ(request.query_value("sync_token"), token);
}

TEST(ClientAddress, QueryPairsFollowAnyQueryOfTheAddress) {
  // When the address already has a query, the pairs are added after it with &. An empty pair list
  // leaves the address unchanged, an empty value still yields "a=", and an unparseable address
  // yields nullopt.
  EXPECT_EQ(build_address("https://h.example/x?k=v", {{"sync_token", "T"}, {"start", "1"}}),
            "https://h.example/x?k=v&sync_token=T&start=1");
  EXPECT_EQ(build_address("https://h.example/x", {}), "https://h.example/x");
  EXPECT_EQ(build_address("https://h.example/x", {{"a", ""}}), "https://h.example/x?a=");
  EXPECT_EQ(build_address("not an address", {}), std::nullopt);
}

TEST(ClientAddress, BuiltInAddressesAreHttps) {
  TempDir tmp;
  auto store = store_with(tmp, "");
  ASSERT_TRUE(store);
  // The bool picks the demo address. With no data config, both addresses come from the store's
  // built-in values.
  EXPECT_EQ(BackofficeClient::create(*store, false, "T").api_address(), "https://backoffice.example/lk/api/v1");
  EXPECT_EQ(BackofficeClient::create(*store, true, "T").api_address(), "https://backoffice.example/demo/api/v1");
}

TEST(ClientAddress, DemoCashBoxesReachTheDemoAddresses) {
  FakeBackoffice fake(&pki());
  TempDir tmp;
  // One fake serves both prefixes, so the request paths alone show which address each client used.
  auto store = store_with(tmp, backoffice_section(fake.lk("lk"), fake.lk("demo")));
  ASSERT_TRUE(store);
  fake.set_dictionaries(fake_backoffice::sample_dictionaries(), "demo");
  fake.set_dictionaries(fake_backoffice::sample_dictionaries(), "lk");
  fake.on("/lk/api/v1/update/check", [](const auto&) { return Reply::data("x"); });

  ASSERT_TRUE(run(BackofficeClient::create(*store, true, "T", trusting(pki())).dictionaries()));
  ASSERT_TRUE(run(BackofficeClient::create(*store, false, "T", trusting(pki())).dictionaries()));
  // The update check is made with the production addresses whatever the cash box.
  ASSERT_TRUE(run(BackofficeClient::create(*store, false, std::nullopt, trusting(pki())).check_update({}, "x")));
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, "/demo/api/v1/sync/dictionaries");
  EXPECT_EQ(requests[1].path, "/lk/api/v1/sync/dictionaries");
  // The update check is compared by target, query included. With no pairs there is no "?".
  EXPECT_EQ(requests[2].target, "/lk/api/v1/update/check");
}

TEST(ClientAddress, AnLkWithoutItsFinalSlashIsJoinedAsItIs) {
  FakeBackoffice fake(&pki());
  TempDir tmp;
  auto store = store_with(tmp, backoffice_section(fake.origin() + "lk", fake.origin() + "demo"));
  ASSERT_TRUE(store);
  fake.on("/lkapi/v1/sync/dictionaries",
          [](const auto&) { return Reply::data(fake_backoffice::sample_dictionaries()); });
  auto client = BackofficeClient::create(*store, false, "T", trusting(pki()));
  // The lk value has no final slash, so "api/v1" is appended directly. The client does not add the
  // slash.
  EXPECT_EQ(client.api_address(), fake.origin() + "lkapi/v1");
  ASSERT_TRUE(run(client.dictionaries()));
  EXPECT_EQ(fake.requests().at(0).target, "/lkapi/v1/sync/dictionaries?sync_token=T");
}

TEST(ClientAddress, AConfiguredPlainHttpAddressWorks) {
  // A null PKI makes the fake serve plain http. The client is created without options, so no CA
  // file is involved.
  FakeBackoffice fake(nullptr);
  TempDir tmp;
  auto store = store_with(tmp, backoffice_section(fake.lk("lk"), fake.lk("demo")));
  ASSERT_TRUE(store);
  fake.set_coworkers(Json::array({coworker(1, "1")}));
  auto client = BackofficeClient::create(*store, false, "T");
  EXPECT_TRUE(client.api_address().starts_with("http://127.0.0.1:"));
  auto coworkers = run(client.coworkers());
  // If the call fails, the error's debug form is printed.
  ASSERT_TRUE(coworkers) << coworkers.error();
  EXPECT_EQ(coworkers->size(), 1u);
}

TEST_F(ClientTest, WithoutATokenNothingIsSent) {
  BackofficeClient tokenless{fake.api_address(), std::nullopt, trusting(pki())};
  // Result<void> holds the expected error once. Each operation returns a different Result type, so
  // only error() is compared.
  const Result<void> none = std::unexpected(BackofficeError::TokenNotInitializedError{});
  auto same = [&none](const auto& result) { return !result && result.error() == none.error(); };
  EXPECT_TRUE(same(run(tokenless.dictionaries())));
  EXPECT_TRUE(same(run(tokenless.agents(1, 20))));
  EXPECT_TRUE(same(run(tokenless.suppliers(1, 20))));
  EXPECT_TRUE(same(run(tokenless.goods_groups(1, 20))));
  EXPECT_TRUE(same(run(tokenless.goods(1, 20))));
  EXPECT_TRUE(same(run(tokenless.coworkers())));
  // Every refusal happens before a connection is opened: the fake saw nothing.
  EXPECT_EQ(fake.request_count(), 0u);
  // connect and the update check need none.
  fake.set_connect_token("X");
  // connect needs no token and is sent; it is the one request the fake has counted.
  EXPECT_EQ(run(tokenless.connect("c", "n", "m", "i")), "X");
  EXPECT_EQ(fake.request_count(), 1u);
}

// The answers of the back office the client must tell apart, each over HTTPS.
TEST(ClientAnswers, EdgeListOverHttps) {
  FakeBackoffice fake(&pki());
  const std::string path = sync_path("dictionaries");
  const auto dictionaries = fake_backoffice::sample_dictionaries();
  // cut_short makes the fake stop partway through the body, so the answer is incomplete at the
  // transport level.
  Reply cut = Reply::data(dictionaries);
  cut.cut_short = true;
  Reply late = Reply::data(dictionaries);
  // Four seconds is well past the client's 1500 ms limit set below, so this case always times out.
  late.delay = 4000ms;

  const struct {
    std::string_view name;
    Reply reply;
    // An empty error means success, except for the cut and late replies, which the loop checks
    // separately as transport failures.
    std::optional<BackofficeError> error;  // nothing: success
  } cases[] = {
      {"refusal without error", Reply::raw(400, R"({"success":false})"),
       BackofficeError::BackofficeApiRuntimeError{400, ""}},
      {"refusal with a number", Reply::raw(403, R"({"success":false,"error":5})"),
       BackofficeError::BackofficeApiRuntimeError{403, ""}},
      {"refusal with a text", Reply::refusal(500, "Касса не найдена"),
       BackofficeError::BackofficeApiRuntimeError{500, "Касса не найдена"}},
      {"success as a text", Reply::raw(200, R"({"success":"true","data":{}})"),
       BackofficeError::BackofficeServerRuntimeError{200}},
      {"no data", Reply::raw(200, R"({"success":true})"), BackofficeError::ResponseDeserializationError{}},
      {"html 502", Reply::raw(502, "<html><body>Bad Gateway</body></html>", "text/html"),
       BackofficeError::ResponseDeserializationError{}},
      {"success under 500", Reply::data(dictionaries, 500), std::nullopt},
      {"404 of an unknown route", Reply::refusal(404, "not found"), BackofficeError::BackofficeApiRuntimeError{404, "not found"}},
      {"a body cut short", cut, std::nullopt},
      {"a delay past the time-out", late, std::nullopt},
  };
  // One client serves every case. Each case queues its reply just before the one request that
  // should get it.
  BackofficeClient client{fake.api_address(), "T", trusting(pki(), 1500ms)};
  for (const auto& c : cases) {
    fake.push(path, c.reply);
    const auto result = run(client.dictionaries());
    // The cut and late replies must fail as HttpClientError, not as an answer the client tried to
    // read.
    if (c.reply.cut_short || c.reply.delay.count() > 0) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_TRUE(result.error().get<BackofficeError::HttpClientError>()) << c.name << ": " << result.error();
    } else if (c.error) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(result) << c.name << ": " << result.error();
    }
  }
}

TEST(ClientAnswers, AWindows1251BodyIsDecoded) {
  FakeBackoffice fake(&pki());
  // {"success":true,"data":{"page":1,"onpage":20,"total":1,"items":[{"id":1,"name":"Хлеб"}]}} in windows-1251.
  fake.push(sync_path("goods_groups"),
            Reply::raw(200, "{\"success\":true,\"data\":{\"page\":1,\"onpage\":20,\"total\":1,\"items\":"
                            "[{\"id\":1,\"name\":\"\xD5\xEB\xE5\xE1\"}]}}",
                       "application/json; charset=windows-1251"));
  BackofficeClient client{fake.api_address(), "T", trusting(pki())};
  auto page = run(client.goods_groups(1, 20));
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->items.at(0).name, "Хлеб");
}

TEST(ClientTls, ForeignCertificatesAreRefused) {
  // Each PKI generates its own CA. other_host's certificate is issued for a name that does not
  // match the loopback address the client dials.
  const TestPki other_ca;                           // trusted by nobody here
  const TestPki other_host({"other.example"});     // right CA, wrong names
  const struct {
    std::string_view name;
    const TestPki* server;
    std::optional<std::filesystem::path> trusted;
  } cases[] = {
      {"a server certificate from another CA", &other_ca, pki().ca_file()},
      {"a certificate for another host name", &other_host, other_host.ca_file()},
      {"a test CA unknown to the system store", &pki(), std::nullopt},
  };
  for (const auto& c : cases) {
    FakeBackoffice fake(c.server);
    fake.set_dictionaries(fake_backoffice::sample_dictionaries());
    BackofficeClient client{fake.api_address(), "T", ClientOptions{.timeout = 10s, .ca_file = c.trusted}};
    const auto result = run(client.dictionaries());
    ASSERT_FALSE(result) << c.name;
    EXPECT_TRUE(result.error().get<BackofficeError::HttpClientError>()) << c.name << ": " << result.error();
    // A request count of zero shows the handshake failed before any HTTP request reached the fake.
    EXPECT_EQ(fake.request_count(), 0u) << c.name;
  }
  // The same server is reached once its CA is trusted.
  FakeBackoffice fake(&other_ca);
  fake.set_dictionaries(fake_backoffice::sample_dictionaries());
  // The server that was refused in the first case is accepted once its CA is trusted, so the
  // earlier failure came from trust and not from the server.
  EXPECT_TRUE(run(BackofficeClient(fake.api_address(), "T", trusting(other_ca)).dictionaries()));
}

TEST(ClientTransport, FailuresBeforeAnAnswerAreHttpClientErrors) {
  const std::string cases[] = {
      "https://127.0.0.1:1/lk/api/v1",  // nothing listens there
      "not an address",
      "ftp://127.0.0.1/lk/api/v1",
  };
  for (const auto& address : cases) {
    // Two seconds limits the wait on the closed port. The other two addresses fail before any
    // connection is tried.
    BackofficeClient client{address, "T", trusting(pki(), 2s)};
    const auto result = run(client.dictionaries());
    ASSERT_FALSE(result) << address;
    EXPECT_TRUE(result.error().get<BackofficeError::HttpClientError>()) << address << ": " << result.error();
    // Even when there is no library code, such as for a bad address, the error still carries a
    // text to show.
    EXPECT_FALSE(result.error().text().empty()) << address;
  }
}

// Slow answers wait side by side, and neither the runtime's threads nor the blocking pool of the
// register wait with them.
TEST(ClientTransport, SlowAnswersWaitSideBySide) {
  FakeBackoffice fake(&pki());
  constexpr int kRequests = 12;
  Reply slow = Reply::data(Json::array());
  slow.delay = 600ms;
  // Twelve queued replies of 600 ms each, which would take 7200 ms one after another.
  for (int i = 0; i < kRequests; ++i) fake.push(sync_path("access"), slow);
  const BackofficeClient client{fake.api_address(), "T", trusting(pki())};

  boost::asio::io_context io;
  int answered = 0;
  std::optional<std::chrono::steady_clock::duration> blocking_done;
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < kRequests; ++i) {
    // The completion handler counts only successes. An exception would leave answered short, and
    // the equality check below would fail.
    boost::asio::co_spawn(io, client.coworkers(), [&answered](std::exception_ptr, Result<std::vector<SyncCoworker>> r) {
      if (r) ++answered;
    });
  }
  // The blocking task runs on the same io_context as the twelve waiting requests. Finishing in
  // under 500 ms shows the waits hold neither the io thread nor the blocking pool.
  boost::asio::co_spawn(io, util::run_blocking([] { return 1; }),
                        [&](std::exception_ptr, int) { blocking_done = std::chrono::steady_clock::now() - started; });
  // A single thread runs everything, so the only way the requests can overlap is through
  // asynchronous waits.
  io.run();
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(answered, kRequests);
  EXPECT_LT(elapsed, 4s) << "one after the other would take " << kRequests * 600 << " ms";
  ASSERT_TRUE(blocking_done);
  EXPECT_LT(*blocking_done, 500ms);
}

// Tokens and access codes stay out of every log line and every error text, at trace level.
TEST(ClientSafety, NoTokenOrAccessCodeInLogsOrErrors) {
  const std::string token = "SECRET-TOKEN-7f3a";
  const std::string code = "ACCESS-98765";
  FakeBackoffice fake(&pki());
  // Capturing at trace level means even the most detailed lines are checked for secrets.
  LogCapture log(util::log::Level::trace);
  std::vector<std::string> error_texts;
  // Both the display text and the debug form of each failure are kept, since either could reach a
  // user or a log.
  auto keep = [&error_texts](const auto& result) {
    if (!result) {
      error_texts.push_back(result.error().text());
      error_texts.push_back(result.error().debug_string());
    }
  };

  fake.set_connect_token(token);
  fake.set_coworkers(Json::array({coworker(1, code), coworker(2, code + "-2")}));
  BackofficeClient plain{fake.api_address(), std::nullopt, trusting(pki(), 1500ms)};
  // The connect answer carries the token in its body. It must come back as the result without
  // being logged.
  EXPECT_EQ(run(plain.connect("sync-code", "1", "m", "7700")), token);
  BackofficeClient client{fake.api_address(), token, trusting(pki(), 1500ms)};
  // A successful access list carries both codes, and it too must leave no trace in the log.
  ASSERT_TRUE(run(client.coworkers()));

  // Failures whose bodies carry the secrets, and transfers that fail with the token in the query.
  const std::string access = sync_path("access");
  const std::string body = Json{{"data", {{"sync_token", token}, {"accessCode", code}}}}.dump();
  Reply cut = Reply::data(Json::array({coworker(1, code)}));
  cut.cut_short = true;
  Reply late = Reply::data(Json::array({coworker(1, code)}));
  late.delay = 4000ms;
  // Each of these replies must fail: no envelope, a text "success", a record that will not read,
  // JSON cut off, an HTML page, two refusals, a cut body and a time-out.
  const Reply replies[] = {
      Reply::raw(200, body),                                                        // no "success"
      Reply::raw(200, R"({"success":"true","token":")" + token + "\"}"),             // "success" a text
      Reply::raw(200, R"({"success":true,"data":[{"id":1,"accessCode":")" + code + "\"}]}"),  // broken record
      Reply::raw(200, R"({"success":true,"data":[{"id":1,"accessCode":)" + code),    // broken JSON
      Reply::raw(502, "<html>" + token + code + "</html>", "text/html"),
      Reply::refusal(403, "Нет доступа"),
      Reply::raw(400, R"({"success":false})"),
      cut,
      late,
  };
  for (const auto& reply : replies) {
    fake.push(access, reply);
    keep(run(client.coworkers()));
  }
  // In both of these transport failures the token sits in the request address. In the second it is
  // also in the unparseable address itself.
  keep(run(BackofficeClient("https://127.0.0.1:1/lk/api/v1", token, trusting(pki(), 2s)).coworkers()));
  keep(run(BackofficeClient("not an address " + token, token, trusting(pki(), 2s)).coworkers()));

  // Nine replies plus two transport failures make eleven failures, each adding two texts, for 22
  // in all. Every call therefore failed.
  EXPECT_EQ(error_texts.size(), 2 * (std::size(replies) + 2));
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find(token), std::string::npos) << line;
    EXPECT_EQ(line.find(code), std::string::npos) << line;
  }
  for (const auto& text : error_texts) {
    EXPECT_EQ(text.find(token), std::string::npos) << text;
    EXPECT_EQ(text.find(code), std::string::npos) << text;
  }
  // At least one line with this prefix must exist, so the checks above did not pass merely because
  // nothing was logged.
  EXPECT_FALSE(log.lines("debug [backoffice]").empty()) << "the failures were logged, with lengths only";
}

}  // namespace
}  // namespace backoffice
