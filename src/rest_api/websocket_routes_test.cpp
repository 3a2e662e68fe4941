// The "WebSocket" group: its answers, its 404s and its log lines.

#include "rest_api/websocket_routes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/test_support.hpp"
#include "util/log_capture.hpp"

namespace rest_api::websocket_routes::testing_websocket {

using backend::testing::TestBackend;
using util::log::LogCapture;

// Expected envelopes: the refusal is a business error with code 1, and an unreadable body is code
// 20.
const std::string kOff = R"({"status":"ok","response":false})";
const std::string kRefused = R"({"status":"error","code":1,"reason":"Работа с веб-сокетом не предусмотрена."})";
const std::string kUnreadable = R"({"status":"error","code":20,"reason":"Ошибка десериализации"})";

// One request, with the status, body, group log lines and deserialization log line it must
// produce.
struct Case {
  std::string method, command, body;
  unsigned status;
  std::string reply;                     // the body; empty for a 404
  std::vector<std::string> group_lines;  // the lines under the group's target
  // Whether rest_api::common must log exactly one deserialization debug line for this request.
  bool deserialization_error = false;
};

TEST(WebSocketGroup, CommandsAndTheirLogLines) {
  TestBackend tb;
  // GET 404s log nothing, while POST 404s log only the request line. A boolean with surrounding
  // whitespace is accepted, but an empty body, a number, a quoted string, upper case, trailing
  // text and an invalid byte are all refused as unreadable.
  const std::vector<Case> cases = {
      {"GET", "isSwitchedOn", "", 200, kOff, {"GET /WebSocket/isSwitchedOn -> " + kOff}},
      {"GET", "getStatus", "", 200, kRefused, {"GET /WebSocket/getStatus -> " + kRefused}},
      {"GET", "IsSwitchedOn", "", 404, "", {}},
      {"GET", "getStatus/", "", 404, "", {}},
      {"GET", "switch", "", 404, "", {}},
      {"GET", "", "", 404, "", {}},
      {"POST", "switch", "true", 200, kRefused, {"POST /WebSocket/switch true", "POST /WebSocket/switch -> " + kRefused}},
      {"POST",
       "switch",
       " false\n",
       200,
       kRefused,
       {"POST /WebSocket/switch  false\n", "POST /WebSocket/switch -> " + kRefused}},
      {"POST", "switch", "", 200, kUnreadable, {"POST /WebSocket/switch ", "POST /WebSocket/switch -> " + kUnreadable}, true},
      {"POST", "switch", "1", 200, kUnreadable, {"POST /WebSocket/switch 1", "POST /WebSocket/switch -> " + kUnreadable}, true},
      {"POST",
       "switch",
       "\"true\"",
       200,
       kUnreadable,
       {"POST /WebSocket/switch \"true\"", "POST /WebSocket/switch -> " + kUnreadable},
       true},
      {"POST", "switch", "TRUE", 200, kUnreadable, {"POST /WebSocket/switch TRUE", "POST /WebSocket/switch -> " + kUnreadable}, true},
      {"POST", "switch", "truex", 200, kUnreadable, {"POST /WebSocket/switch truex", "POST /WebSocket/switch -> " + kUnreadable}, true},
      {"POST",
       "switch",
       "tr\xFFue",
       200,
       kUnreadable,
       {"POST /WebSocket/switch tr\xEF\xBF\xBDue", "POST /WebSocket/switch -> " + kUnreadable},
       true},
      {"POST", "isSwitchedOn", "x", 404, "", {"POST /WebSocket/isSwitchedOn x"}},
      {"POST", "switch/", "true", 404, "", {"POST /WebSocket/switch/ true"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.command + " " + c.body);
    // A fresh capture for each case keeps one case's lines out of the next case's checks.
    LogCapture log(util::log::Level::debug);
    const http_server::Reply reply = c.method == "GET" ? TestBackend::run(get_websocket(c.command, tb.backend))
                                                       : TestBackend::run(post_websocket(c.command, c.body, tb.backend));
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.reply);
    if (c.status == 200) {
      // A 200 reply carries exactly one header, the JSON content type; a 404 carries none.
      EXPECT_EQ(reply.headers, (std::vector<http_server::Header>{{"content-type", "application/json"}}));
    } else {
      EXPECT_TRUE(reply.headers.empty());
    }
    EXPECT_EQ(log.texts("rest_api::websocket_routes"), c.group_lines);
    // Counts the lines that rest_api::common writes when a body does not parse as a boolean.
    EXPECT_EQ(log.lines("debug [rest_api::common] deserialization error: ").size(), c.deserialization_error ? 1u : 0u);
  }
}

// The refusal's error-level line comes from backend::response, not from the group's own debug
// lines.
TEST(WebSocketGroup, RefusalsAreLoggedAsErrorsByTheEnvelopeWriter) {
  TestBackend tb;
  LogCapture log(util::log::Level::debug);
  TestBackend::run(get_websocket("getStatus", tb.backend));
  EXPECT_TRUE(log.contains("error [backend::response] Работа с веб-сокетом не предусмотрена.")) << log.text();
}

// All of the group's own lines are debug, so at info level the capture holds none of them.
TEST(WebSocketGroup, NothingIsLoggedAboveDebug) {
  TestBackend tb;
  LogCapture log(util::log::Level::info);
  TestBackend::run(post_websocket("switch", "true", tb.backend));
  EXPECT_TRUE(log.texts("rest_api::websocket_routes").empty());
}

}  // namespace rest_api::websocket_routes::testing_websocket
