// The whole route tree behind a real listener on loopback: every edge case of matching, methods,
// the body rule and the rejections, with test handlers in the slots of the groups that other
// modules fill; the "Marking" and "WebSocket" groups are the real ones, over an emulated FFD 1.2
// drive.

#include "service_http/routes.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/beast/websocket.hpp>

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/marking/test_support.hpp"
#include "http_server/test_support.hpp"
#include "platform/named_lock.hpp"
#include "platform/test_namespace.hpp"
#include "rest_api/common.hpp"
#include "service_http/one_c_routes.hpp"
#include "util/log_capture.hpp"

namespace tessel_service::http::testing_routes {

using namespace std::chrono_literals;
using backend::marking::testing::Rig;
using http_server::testing::ClientReply;
using http_server::testing::Http1Client;
using http_server::testing::TestServer;
using util::log::LogCapture;

// kOff answers GET /WebSocket/isSwitchedOn, kNoWebSocket answers getStatus and switch, and
// kSessionClosed answers GET /Marking/getResult, as the rows below expect from the real groups.
const std::string kOff = R"({"status":"ok","response":false})";
const std::string kNoWebSocket = R"({"status":"error","code":1,"reason":"Работа с веб-сокетом не предусмотрена."})";
const std::string kSessionClosed = R"({"status":"error","code":1,"reason":"Сессия регистрации КМ должна быть открыта."})";
// The same text parse_failure_envelope() writes: code 400 inside the envelope, while the HTTP
// status stays 200.
const std::string kParseFailure = R"({"status":"error","code":400,"reason":"Ошибка разбора тела запроса."})";

// What the test handlers were given, in order.
class Calls {
 public:
  // Handlers run on server threads while the test reads on its own thread, so every access takes
  // the mutex.
  void add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    // Swaps in an empty list, so each check sees only the calls its own request caused.
    return std::exchange(calls_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// A body as a call records it: short ones whole, long ones by their size.
std::string shown(const std::string& body) { return body.size() <= 16 ? body : std::to_string(body.size()) + " bytes"; }

// Builds a Group whose handlers record "<name> GET <command>" or "<name> POST <command> <body>"
// and answer with JSON naming the group, so each reply shows which handler ran. `calls` is
// captured by reference and must outlive the server.
rest_api::websocket_routes::Group test_group(Calls& calls, std::string name) {
  return {[&calls, name](std::string command, backend::Backend) -> boost::asio::awaitable<http_server::Reply> {
            calls.add(name + " GET " + command);
            co_return rest_api::common::reply(R"({"handler":")" + name + R"("})");
          },
          [&calls, name](std::string command, std::string body,
                         backend::Backend) -> boost::asio::awaitable<http_server::Reply> {
            calls.add(name + " POST " + command + " " + shown(body));
            co_return rest_api::common::reply(R"({"handler":")" + name + R"("})");
          }};
}

// Records the text and answers with its byte count: {"a":1} gives echo 7 and {} gives echo 2.
one_c_routes::CommandHandler test_one_c(Calls& calls) {
  return [&calls](std::string text) -> boost::asio::awaitable<std::string> {
    calls.add("1C " + shown(text));
    co_return R"({"status":"ok","echo":)" + std::to_string(text.size()) + "}";
  };
}

// The service's routes with test handlers in every slot, served on loopback. The stop route
// cancels `stop_token`, not the server's own token, unless `stop_ends_server`.
struct Served {
  // Members are declared before `server`, so the log capture, rig, calls and both tokens exist
  // when this constructor uses them. fill_slots false also leaves the 1C handler empty, which
  // drops that route.
  explicit Served(bool stop_ends_server = false, bool fill_slots = true)
      : server(tessel_service::http::routes(
                   one_c_routes::routes(stop_ends_server ? server_token : stop_token,
                                        fill_slots ? test_one_c(calls) : one_c_routes::CommandHandler{}),
                   rig.backend, slots(fill_slots)),
               {}, 2, server_token) {}

  // Only the POST half of a test group goes into the Marking slot; GET Marking stays the real
  // handler built from the backend.
  RouteSlots slots(bool fill) {
    RouteSlots s;
    if (!fill) return s;
    s.groups.kkt = test_group(calls, "Kkt");
    s.groups.storage = test_group(calls, "Storage");
    s.post_marking = test_group(calls, "Marking").post;
    return s;
  }

  // Captures at debug level, so the access records ("debug [api] ...") and the 1C request and
  // reply lines can be read back.
  LogCapture log{util::log::Level::debug};
  // rig.backend is the backend the routes are given; the real Marking and WebSocket groups answer
  // from it.
  Rig rig;
  Calls calls;
  util::CancellationToken stop_token;
  util::CancellationToken server_token;
  // Declared last, so it is destroyed first, before the members its handlers refer to.
  TestServer server;
};

// One request as raw bytes and what must come of it.
struct Row {
  std::string request;  // request line and headers without the final blank line; "Host" is added
  std::string body;     // sent after the head
  unsigned status;
  std::string reply;
  // nullopt means the reply must carry no Content-Type header.
  std::optional<std::string> content_type;
  std::string access;  // "METHOD PATH" STATUS as the access record starts
  // The handler calls this request must cause, in order; empty when no handler may run.
  std::vector<std::string> calls;
  // The client shuts its sending side after the bytes, so a body shorter than its Content-Length
  // ends as a partial message.
  bool half_close = false;
};

// Adds a Host the guard accepts and the blank line that ends the head; the row's body is sent
// after it.
std::string head_with_host(const std::string& request) {
  return request + "\r\nHost: localhost:9401\r\n\r\n";
}

// Starts with CRLF, so it is joined straight onto the request line before head_with_host adds the
// rest.
std::string length(std::size_t n) { return "\r\nContent-Length: " + std::to_string(n); }

// Sends each row as raw bytes on a new connection. It checks status, body and content type,
// exactly one new access record, and the handler calls the request caused.
TEST(Routes, EveryEdgeOfTheTree) {
  Served served;
  const std::string kkt = R"({"handler":"Kkt"})";
  const std::string storage = R"({"handler":"Storage"})";
  const std::string marking = R"({"handler":"Marking"})";
  const std::string json = "application/json";
  const std::string text = "text/plain; charset=utf-8";
  // Exactly 1 MiB, the largest body taken: 1048576 bytes gives 200, and one byte more gives 413
  // with no body byte sent.
  const std::string mib(1'048'576, 'm');
  // Path matching is case sensitive and literal: /kkt is 404, get%54ime reaches the handler
  // undecoded, and //Kkt is 404. A query is dropped from both the command and the access record.
  // HEAD gets 405 with no body. A chunked body counts as having no length (411). Every unmatched
  // path is 404 with no body and no content type.
  const std::vector<Row> rows = {
      {"GET /kkt/getTime HTTP/1.1", "", 404, "", std::nullopt, "\"GET /kkt/getTime\" 404", {}},
      {"GET /Kkt HTTP/1.1", "", 200, kkt, json, "\"GET /Kkt\" 200", {"Kkt GET "}},
      {"GET /Kkt/ HTTP/1.1", "", 200, kkt, json, "\"GET /Kkt/\" 200", {"Kkt GET "}},
      {"GET /Kkt/readDocument/12 HTTP/1.1", "", 200, kkt, json, "\"GET /Kkt/readDocument/12\" 200", {"Kkt GET readDocument/12"}},
      {"GET /Kkt/getTime?x=1 HTTP/1.1", "", 200, kkt, json, "\"GET /Kkt/getTime\" 200", {"Kkt GET getTime"}},
      {"GET /Kkt/get%54ime HTTP/1.1", "", 200, kkt, json, "\"GET /Kkt/get%54ime\" 200", {"Kkt GET get%54ime"}},
      {"GET //Kkt/getTime HTTP/1.1", "", 404, "", std::nullopt, "\"GET //Kkt/getTime\" 404", {}},
      {"PUT /Kkt/getTime HTTP/1.1", "", 405, "HTTP method not allowed", text, "\"PUT /Kkt/getTime\" 405", {}},
      {"HEAD /Kkt/getTime HTTP/1.1", "", 405, "", text, "\"HEAD /Kkt/getTime\" 405", {}},
      {"OPTIONS /Storage/readGoods HTTP/1.1", "", 405, "HTTP method not allowed", text, "\"OPTIONS /Storage/readGoods\" 405", {}},
      {"HEAD /Storage/readGoods HTTP/1.1", "", 405, "", text, "\"HEAD /Storage/readGoods\" 405", {}},
      {"POST /Kkt/init HTTP/1.1", "", 411, "A content-length header is required", text, "\"POST /Kkt/init\" 411", {}},
      {"POST /Marking/check HTTP/1.1\r\nTransfer-Encoding: chunked", "3\r\nabc\r\n0\r\n\r\n", 411,
       "A content-length header is required", text, "\"POST /Marking/check\" 411", {}},
      {"POST /WebSocket/switch HTTP/1.1\r\nTransfer-Encoding: chunked", "4\r\ntrue\r\n0\r\n\r\n", 411,
       "A content-length header is required", text, "\"POST /WebSocket/switch\" 411", {}},
      {"POST /Storage/login HTTP/1.1" + length(mib.size()), mib, 200, storage, json, "\"POST /Storage/login\" 200",
       {"Storage POST login 1048576 bytes"}},
      // Only the head goes out: the refusal comes without a body byte.
      {"POST /Storage/login HTTP/1.1" + length(mib.size() + 1), "", 413, "The request payload is too large", text,
       "\"POST /Storage/login\" 413", {}},
      {"POST /Kkt/print HTTP/1.1" + length(2'000'000), "", 413, "The request payload is too large", text,
       "\"POST /Kkt/print\" 413", {}},
      {"POST /Kkt/print HTTP/1.1" + length(10), "abc", 400, "Request body read error: partial message", text,
       "\"POST /Kkt/print\" 400", {}, true},
      {"POST /Kkt/print HTTP/1.1" + length(3), "abc", 200, kkt, json, "\"POST /Kkt/print\" 200", {"Kkt POST print abc"}},
      {"POST /stop/extra HTTP/1.1" + length(0), "", 404, "", std::nullopt, "\"POST /stop/extra\" 404", {}},
      {"POST /stop// HTTP/1.1" + length(0), "", 404, "", std::nullopt, "\"POST /stop//\" 404", {}},
      {"GET /stop HTTP/1.1", "", 405, "HTTP method not allowed", text, "\"GET /stop\" 405", {}},
      {"GET /1c/v3004 HTTP/1.1", "", 405, "HTTP method not allowed", text, "\"GET /1c/v3004\" 405", {}},
      {"POST /1c/v3004 HTTP/1.1", "", 411, "A content-length header is required", text, "\"POST /1c/v3004\" 411", {}},
      {"POST /1c/v3004 HTTP/1.1" + length(7), R"({"a":1})", 200, R"({"status":"ok","echo":7})", json,
       "\"POST /1c/v3004\" 200", {R"(1C {"a":1})"}},
      {"POST /1c/v3004/extra/more HTTP/1.1" + length(2), "{}", 200, R"({"status":"ok","echo":2})", json,
       "\"POST /1c/v3004/extra/more\" 200", {"1C {}"}},
      {"POST /1c/v3004x HTTP/1.1" + length(2), "{}", 404, "", std::nullopt, "\"POST /1c/v3004x\" 404", {}},
      {"POST /1c/v3004 HTTP/1.1" + length(1'048'577), "", 413, "The request payload is too large", text,
       "\"POST /1c/v3004\" 413", {}},
      {"GET /Marking/getResult HTTP/1.1", "", 200, kSessionClosed, json, "\"GET /Marking/getResult\" 200", {}},
      {"GET /Marking/getResult?x=1 HTTP/1.1", "", 200, kSessionClosed, json, "\"GET /Marking/getResult\" 200", {}},
      {"GET /Marking/getResult/ HTTP/1.1", "", 404, "", std::nullopt, "\"GET /Marking/getResult/\" 404", {}},
      {"GET /Marking/ HTTP/1.1", "", 404, "", std::nullopt, "\"GET /Marking/\" 404", {}},
      {"GET /Marking HTTP/1.1", "", 404, "", std::nullopt, "\"GET /Marking\" 404", {}},
      {"GET /marking/getResult HTTP/1.1", "", 404, "", std::nullopt, "\"GET /marking/getResult\" 404", {}},
      {"POST /Marking/check HTTP/1.1" + length(2), "{}", 200, marking, json, "\"POST /Marking/check\" 200",
       {"Marking POST check {}"}},
      {"PUT /Marking/check HTTP/1.1", "", 405, "HTTP method not allowed", text, "\"PUT /Marking/check\" 405", {}},
      {"POST /Marking/check HTTP/1.1" + length(2'000'000), "", 413, "The request payload is too large", text,
       "\"POST /Marking/check\" 413", {}},
      {"GET /nothing HTTP/1.1", "", 404, "", std::nullopt, "\"GET /nothing\" 404", {}},
      {"GET / HTTP/1.1", "", 404, "", std::nullopt, "\"GET /\" 404", {}},
      {"GET /WebSocket/isSwitchedOn HTTP/1.1", "", 200, kOff, json, "\"GET /WebSocket/isSwitchedOn\" 200", {}},
      {"GET /WebSocket/getStatus?full=1 HTTP/1.1", "", 200, kNoWebSocket, json, "\"GET /WebSocket/getStatus\" 200", {}},
      {"GET /WebSocket/getStatus/ HTTP/1.1", "", 404, "", std::nullopt, "\"GET /WebSocket/getStatus/\" 404", {}},
      {"POST /WebSocket/isSwitchedOn HTTP/1.1" + length(1), "x", 404, "", std::nullopt,
       "\"POST /WebSocket/isSwitchedOn\" 404", {}},
      {"POST /WebSocket/switch HTTP/1.1" + length(4), "true", 200, kNoWebSocket, json, "\"POST /WebSocket/switch\" 200", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.request);
    // Access lines are counted before the request, so the check below sees exactly one new record
    // on top of those earlier rows left.
    const auto access_before = served.log.lines("debug [api] ").size();
    Http1Client client(served.server.port());
    client.raw().send(head_with_host(row.request) + row.body);
    if (row.half_close) client.raw().half_close();
    // A HEAD reply carries no body, so read_reply is told the request was HEAD.
    const bool head = row.request.starts_with("HEAD ");
    const ClientReply reply = client.read_reply(head);
    EXPECT_EQ(reply.status, row.status);
    EXPECT_EQ(reply.body, row.reply);
    EXPECT_EQ(reply.header("content-type"), row.content_type);
    const auto access = served.log.lines("debug [api] ");
    // Every request gives exactly one access record, refused ones included, and it is written by
    // the time the reply has been read.
    ASSERT_EQ(access.size(), access_before + 1);
    // The trailing space keeps a status of 200 from also matching a record that reads 2000.
    EXPECT_TRUE(access.back().starts_with("debug [api] " + row.access + " ")) << access.back();
    // Refused rows expect no calls: a handler runs only once the whole body has arrived.
    EXPECT_EQ(served.calls.take(), row.calls);
  }
  // The /stop rows are all refused (404 or 405), so none starts the stop task.
  EXPECT_FALSE(served.stop_token.is_cancelled());
}

// With fill_slots false there are no test handlers and no 1C command. Kkt, Storage and 1C paths
// fall through to 404. POST /Marking is 405, since the Marking group still has its GET handler.
// The real WebSocket route and GET /Marking still answer.
TEST(Routes, EmptySlotsLeaveTheirRowsOut) {
  Served served(false, false);
  struct Case {
    std::string method, target;
    std::optional<std::string> body;
    unsigned status;
  };
  const std::vector<Case> cases = {
      {"GET", "/Kkt/getTime", {}, 404},         {"POST", "/Kkt/print", "{}", 404},
      {"GET", "/Storage/readGoods", {}, 404},   {"POST", "/1c/v3004", "{}", 404},
      {"POST", "/Marking/check", "{}", 405},    {"GET", "/WebSocket/isSwitchedOn", {}, 200},
      {"GET", "/Marking/getResult", {}, 200},
  };
  for (const auto& c : cases) {
    Http1Client client(served.server.port());
    // A bare localhost Host passes the guard.
    EXPECT_EQ(client.request(c.method, c.target, c.body, {{"Host", "localhost"}}).status, c.status) << c.target;
  }
}

TEST(StopRoute, RepliesWithTheLockNameThenCancelsHalfASecondLater) {
  Served served;
  // The bare path and one trailing slash are both the stop route.
  for (const std::string target : {"/stop", "/stop/"}) {
    Http1Client client(served.server.port());
    // A body is ignored.
    const ClientReply reply = client.request("POST", target, std::string("ignored"), {{"Host", "localhost"}});
    EXPECT_EQ(reply.status, 200u);
    // The lock's system-wide name in the name space this test runs under.
    EXPECT_EQ(reply.body, platform::system_wide_name(kInstanceLockName));
    EXPECT_EQ(reply.header("content-type"), std::nullopt);
  }
  // Measured after the second reply. The first stop's timer started earlier, hence the 350 ms
  // bound below, which sits under the 500 ms delay.
  const auto replied = std::chrono::steady_clock::now();
  EXPECT_FALSE(served.stop_token.is_cancelled());
  // Polls every 5 ms for at most 5 s instead of sleeping a fixed time.
  while (!served.stop_token.is_cancelled() && std::chrono::steady_clock::now() - replied < 5s)
    std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(served.stop_token.is_cancelled());
  // Not cancelled early: the delay held for at least most of its length after the replies.
  EXPECT_GE(std::chrono::steady_clock::now() - replied, 350ms);
}

// The reply names the lock as the instance holds it: the bare name without a name space, else
// under the name space the instance had when its routes were built (as start-up took the lock),
// whatever the variable says when the stop comes.
TEST(StopRoute, NamesTheLockInTheInstancesNameSpace) {
  // The process id in the prefix gives each test process a name space of its own.
  const std::string space = "tessel-route-" + std::to_string(::getpid()) + "-";
  struct Case {
    std::optional<std::string> name_space;
    std::string body;
  };
  const Case cases[] = {
      {std::nullopt, "ormix_tessel_service_lock"},
      {space, space + "ormix_tessel_service_lock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    std::optional<Served> served;
    {
      // `instance` lives only while Served is built, so only building the routes sees this name
      // space, as start-up would.
      platform::testing::NameSpaceAs instance(c.name_space);
      served.emplace();
    }
    // Another name space in force when the stop arrives must leave the reply as it was built.
    platform::testing::NameSpaceAs later(space + "later-");
    Http1Client client(served->server.port());
    const ClientReply reply = client.request("POST", "/stop", {}, {{"Host", "127.0.0.1"}, {"Content-Length", "0"}});
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, c.body);
  }
}

TEST(StopRoute, TheServiceStopsAfterTheReplyAndOnceForTwoStops) {
  // stop_ends_server: the stop route cancels the server's own token, so a stop shuts the whole
  // server down.
  Served served(true);
  Http1Client first(served.server.port());
  Http1Client second(served.server.port());
  const ClientReply a = first.request("POST", "/stop", {}, {{"Host", "127.0.0.1"}, {"Content-Length", "0"}});
  // Both stops are answered on separate connections before the shutdown begins.
  const ClientReply b = second.request("POST", "/stop", {}, {{"Host", "127.0.0.1"}, {"Content-Length", "0"}});
  const auto replied = std::chrono::steady_clock::now();
  EXPECT_EQ(a.body, platform::system_wide_name(kInstanceLockName));
  EXPECT_EQ(b.body, platform::system_wide_name(kInstanceLockName));
  // The cancel waits out the delay, so right after the replies the server is still running.
  EXPECT_FALSE(served.server.ended());
  ASSERT_TRUE(served.server.wait_ended(5s));
  EXPECT_GE(std::chrono::steady_clock::now() - replied, 350ms);
  // Two cancels of one token start one graceful shutdown, so the signal line appears exactly once.
  EXPECT_EQ(served.log.lines("debug [http_server] signal received, starting graceful shutdown").size(), 1u);
}

TEST(StopRoute, ARefusedStopLeavesTheServiceRunning) {
  Served served(true);
  // A foreign Origin, a foreign Host and an Origin of "null" are each refused with 403 before the
  // route runs.
  for (const auto& headers : std::vector<std::vector<std::pair<std::string, std::string>>>{
           {{"Host", "localhost"}, {"Origin", "http://evil.example"}, {"Content-Length", "0"}},
           {{"Host", "evil.example"}, {"Content-Length", "0"}},
           {{"Host", "localhost"}, {"Origin", "null"}, {"Content-Length", "0"}}}) {
    Http1Client client(served.server.port());
    const ClientReply reply = client.request("POST", "/stop", {}, headers);
    EXPECT_EQ(reply.status, 403u);
    EXPECT_EQ(reply.body, "Forbidden");
  }
  // Waits past the 500 ms stop delay, so a stop that had started would have cancelled by now.
  std::this_thread::sleep_for(800ms);
  EXPECT_FALSE(served.server_token.is_cancelled());
  EXPECT_FALSE(served.server.ended());
  Http1Client client(served.server.port());
  // The server still answers ordinary requests after the refusals.
  EXPECT_EQ(client.request("GET", "/WebSocket/isSwitchedOn", {}, {{"Host", "localhost"}}).status, 200u);
}

TEST(OneCRoute, ABodyThatIsNotUtf8GetsTheParseFailureEnvelopeUnlogged) {
  Served served;
  Http1Client client(served.server.port());
  // A lone 0xFF byte is not valid UTF-8.
  const ClientReply reply = client.request("POST", "/1c/v3004", std::string("\xFF"), {{"Host", "localhost"}});
  // The parse failure travels inside the envelope; the HTTP status is 200 and the type is JSON.
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.body, kParseFailure);
  EXPECT_EQ(reply.header("content-type"), "application/json");
  EXPECT_TRUE(served.calls.take().empty());
  // The UTF-8 check comes before the debug log, so not even the request is logged.
  EXPECT_TRUE(served.log.texts("tessel_service::http::one_c_routes").empty());
}

TEST(OneCRoute, CustomerDataIsMaskedInBothLogLinesAndGivenWholeToTheCommand) {
  // This capture belongs to the test, and the server is built straight from routes() with empty
  // slots and this echo command.
  LogCapture log(util::log::Level::debug);
  Rig rig;
  std::string received;
  const one_c_routes::CommandHandler echo = [&received](std::string text) -> boost::asio::awaitable<std::string> {
    received = text;
    // The reply also carries customer data, so masking of the reply line can be checked too.
    co_return R"({"status":"ok","response":"<CheckPackage CustomerINN=\"7707083893\"/>"})";
  };
  util::CancellationToken token;
  TestServer server(routes(one_c_routes::routes(token, echo), rig.backend, {}));
  const std::string request = R"({"command":"x","data":"<CheckPackage CustomerInfo=\"Иван Петров\" CustomerINN=\"500100732259\"/>"})";
  Http1Client client(server.port());
  // Segments after v3004 still reach the command.
  const ClientReply reply = client.request("POST", "/1c/v3004/extra", request, {{"Host", "localhost"}});
  EXPECT_EQ(reply.body, R"({"status":"ok","response":"<CheckPackage CustomerINN=\"7707083893\"/>"})");
  // The command gets the text unmasked, byte for byte as sent.
  EXPECT_EQ(received, request);
  const auto lines = log.texts("tessel_service::http::one_c_routes");
  ASSERT_EQ(lines.size(), 2u);
  // Only the customer attribute values become ****; the rest of the text is logged as sent.
  EXPECT_EQ(lines[0], R"(/1c/v3004 {"command":"x","data":"<CheckPackage CustomerInfo=\"****\" CustomerINN=\"****\"/>"})");
  EXPECT_EQ(lines[1], R"(/1c/v3004 -> {"status":"ok","response":"<CheckPackage CustomerINN=\"****\"/>"})");
}

TEST(OneCRoute, NothingIsLoggedOrMaskedAboveDebug) {
  // At info level no debug line is written: neither the 1C lines nor the access records.
  LogCapture log(util::log::Level::info);
  Rig rig;
  Calls calls;
  util::CancellationToken token;
  TestServer server(routes(one_c_routes::routes(token, test_one_c(calls)), rig.backend, {}));
  Http1Client client(server.port());
  // Text that is not JSON still reaches the command; the route checks only for UTF-8.
  EXPECT_EQ(client.request("POST", "/1c/v3004", std::string("not json"), {{"Host", "localhost"}}).status, 200u);
  EXPECT_EQ(calls.take(), std::vector<std::string>{"1C not json"});
  EXPECT_TRUE(log.lines().empty()) << log.text();
}

// Host, Origin and route: the same answers over HTTP/1.1 and HTTP/2.
TEST(Guard, HostOriginAndRouteOverBothProtocols) {
  Served served;
  const std::string port = std::to_string(served.server.port());
  struct Case {
    std::string host;
    std::optional<std::string> origin;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"localhost", std::nullopt, true},
      {"127.0.0.1:" + port, "http://localhost:3000", true},
      {"LocalHost:" + port, "https://127.0.0.1", true},
      {"rebind.example:" + port, std::nullopt, false},
      {"127.0.0.1.nip.io", std::nullopt, false},
      {"localhost", "null", false},
      {"localhost", "https://shop.example", false},
      {"localhost", "http://localhost.shop.example", false},
  };
  struct Route {
    std::string method, target;
    std::optional<std::string> body;
    std::string allowed_body;
    std::vector<std::string> calls;
  };
  const std::vector<Route> routes = {
      {"GET", "/WebSocket/isSwitchedOn", {}, kOff, {}},
      {"POST", "/1c/v3004", "{}", R"({"status":"ok","echo":2})", {"1C {}"}},
      {"GET", "/Kkt/getTime", {}, R"({"handler":"Kkt"})", {"Kkt GET getTime"}},
      {"POST", "/Marking/check", "{}", R"({"handler":"Marking"})", {"Marking POST check {}"}},
  };
  for (const auto& route : routes) {
    for (const auto& c : cases) {
      // Each route and header pair goes once over HTTP/1.1 and once over HTTP/2, and both must
      // give the same answer.
      for (const bool h2 : {false, true}) {
        SCOPED_TRACE(route.target + " Host " + c.host + " Origin " + c.origin.value_or("-") + (h2 ? " h2" : " h1"));
        ClientReply reply;
        if (h2) {
          std::vector<std::string> headers{"Host: " + c.host};
          if (c.origin) headers.push_back("Origin: " + *c.origin);
          reply = http_server::testing::h2_request(served.server.port(), route.method, route.target, route.body, headers);
        } else {
          std::vector<std::pair<std::string, std::string>> headers{{"Host", c.host}};
          if (c.origin) headers.emplace_back("Origin", *c.origin);
          Http1Client client(served.server.port());
          reply = client.request(route.method, route.target, route.body, headers);
        }
        // A refusal is 403 with body "Forbidden", and no handler is called.
        EXPECT_EQ(reply.status, c.allowed ? 200u : 403u);
        EXPECT_EQ(reply.body, c.allowed ? route.allowed_body : "Forbidden");
        EXPECT_EQ(served.calls.take(), c.allowed ? route.calls : std::vector<std::string>{});
      }
    }
  }
}

// A WebSocket handshake is a plain GET to the tree: never upgraded, no frame ever comes.
TEST(WebSocketHandshake, IsDeclinedAndAnsweredAsAPlainRequest) {
  Served served;
  namespace websocket = boost::beast::websocket;
  struct Case {
    std::string target;
    std::optional<std::string> origin;
    unsigned status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"/WebSocket/isSwitchedOn", std::nullopt, 200, kOff},
      {"/", std::nullopt, 404, ""},
      {"/WebSocket/isSwitchedOn", "http://evil.example", 403, "Forbidden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // A fresh io_context and socket for each case; the handshake below runs synchronously.
    boost::asio::io_context io;
    websocket::stream<boost::asio::ip::tcp::socket> ws(io);
    ws.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), served.server.port()});
    if (c.origin) {
      ws.set_option(websocket::stream_base::decorator(
          [origin = *c.origin](websocket::request_type& request) { request.set(boost::beast::http::field::origin, origin); }));
    }
    websocket::response_type response;
    boost::system::error_code ec;
    // The server answers the upgrade request like any GET. The handshake fails with
    // upgrade_declined, and the response holds the ordinary status and body.
    ws.handshake(response, "localhost", c.target, ec);
    EXPECT_EQ(ec, websocket::error::upgrade_declined);
    EXPECT_EQ(response.result_int(), c.status);
    EXPECT_EQ(response.body(), c.body);
    // Nothing follows the reply: no frame, and the connection stays an HTTP one.
    const timeval tv{0, 300'000};
    ::setsockopt(ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char byte;
    // With the 300 ms receive timeout set above, -1 from recv means no byte followed the reply
    // within that time.
    EXPECT_EQ(::recv(ws.next_layer().native_handle(), &byte, 1, 0), -1);
  }
}

}  // namespace tessel_service::http::testing_routes
