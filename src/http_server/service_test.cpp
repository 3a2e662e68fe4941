// The request service: elapsed-time text, access log record, guard and rejection replies.

#include "http_server/service.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <stdexcept>
#include <string>
#include <vector>

#include "util/log_capture.hpp"

namespace http_server::service_tests {

using namespace std::chrono_literals;
using util::log::LogCapture;

// The request is taken by value and the coroutine refers to it by reference. That reference stays
// valid because io.run() finishes the coroutine before this function returns.
Reply serve_one(const Service& service, Request request) {
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<Reply> { co_return co_await service(request); }, boost::asio::use_future);
  io.run();
  return future.get();
}

// Defaults to a loopback peer and a Host of localhost; the cases that expect routing rely on the
// guard accepting this pair.
Request local(std::string method, std::string target, std::vector<Header> headers = {{"Host", "localhost"}}) {
  Request r;
  r.method = std::move(method);
  r.target = std::move(target);
  r.headers = std::move(headers);
  r.peer = boost::asio::ip::make_address("127.0.0.1");
  return r;
}

TEST(ElapsedText, UnitsAndDecimals) {
  struct Case {
    std::chrono::nanoseconds elapsed;
    std::string text;
  };
  // Each case checks a unit boundary or the trimming of trailing zeros: 999999ns stays in µs as
  // 999.999µs, and 1000000001ns keeps all nine decimals.
  const std::vector<Case> cases = {
      {2500us, "2.5ms"},       {740us, "740µs"},     {1000512us, "1.000512s"}, {999ns, "999ns"},
      {1s, "1s"},              {0ns, "0ns"},         {1500us, "1.5ms"},        {1us, "1µs"},
      {1001ns, "1.001µs"},     {1ms, "1ms"},         {999999ns, "999.999µs"},  {61s, "61s"},
      {1000000001ns, "1.000000001s"}, {1234567ns, "1.234567ms"}, {120ms, "120ms"},
  };
  for (const auto& c : cases) EXPECT_EQ(elapsed_text(c.elapsed), c.text) << c.elapsed.count();
}

TEST(AccessText, MethodPathStatusElapsed) {
  EXPECT_EQ(access_text("GET", "/Kkt/getTime", 200, 1500us), "\"GET /Kkt/getTime\" 200 1.5ms");
}

// A tree with one answering route and one that throws.
Route test_tree(int& calls) {
  // The handler counts its calls through a reference, so `calls` must outlive the service built on
  // this tree. The "throw" command shows that an exception from a route becomes a 500.
  return first_of({group(
      "A",
      [&calls](std::string command) -> boost::asio::awaitable<Reply> {
        ++calls;
        if (command == "throw") throw std::runtime_error("boom");
        co_return Reply{200, {{"content-type", "application/json"}}, "{}"};
      },
      {})});
}

TEST(Service, AnswersRoutesAndRejectionsWithOneAccessRecordEach) {
  int calls = 0;
  const Service service = make_service(test_tree(calls));
  LogCapture log(util::log::Level::debug);
  struct Case {
    Request request;
    unsigned status;
    std::string body;
    std::string access_prefix;
  };
  // The access line shows the path without its query, and "/" for a query-only target. Only the
  // prefix is compared because the elapsed part varies.
  const std::vector<Case> cases = {
      {local("GET", "/A/x?q=1"), 200, "{}", "debug [api] \"GET /A/x\" 200 "},
      {local("GET", "/nothing"), 404, "", "debug [api] \"GET /nothing\" 404 "},
      {local("PUT", "/A/x"), 405, "HTTP method not allowed", "debug [api] \"PUT /A/x\" 405 "},
      {local("GET", "?only=query"), 404, "", "debug [api] \"GET /\" 404 "},
      {local("GET", "/A/throw"), 500, "", "debug [api] \"GET /A/throw\" 500 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.method + " " + c.request.target);
    // Counting lines before and after each request checks that exactly one access record is added
    // per request.
    const auto before = log.lines("debug [api]").size();
    const Reply reply = serve_one(service, c.request);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
    const auto access = log.lines("debug [api]");
    ASSERT_EQ(access.size(), before + 1);
    EXPECT_TRUE(access.back().starts_with(c.access_prefix)) << access.back();
  }
  // Only /A/x and /A/throw reach the handler: PUT is rejected by method and /nothing matches no
  // group.
  EXPECT_EQ(calls, 2);
}

TEST(Service, ARefusedRequestIsAnswered403AndRoutedNowhere) {
  int calls = 0;
  const Service service = make_service(test_tree(calls));
  LogCapture log(util::log::Level::debug);
  // Adding Origin "null" to otherwise local headers makes the guard refuse the request.
  const Reply reply = serve_one(service, local("GET", "/A/x", {{"Host", "localhost"}, {"Origin", "null"}}));
  EXPECT_EQ(reply.status, 403u);
  EXPECT_EQ(reply.body, "Forbidden");
  EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(calls, 0);
  const auto access = log.lines("debug [api]");
  ASSERT_EQ(access.size(), 1u);
  EXPECT_TRUE(access[0].starts_with("debug [api] \"GET /A/x\" 403 ")) << access[0];
}

TEST(Service, NoAccessRecordAboveDebug) {
  int calls = 0;
  const Service service = make_service(test_tree(calls));
  LogCapture log(util::log::Level::info);
  EXPECT_EQ(serve_one(service, local("GET", "/A/x")).status, 200u);
  // At info level no lines at all are expected, so this path writes nothing above debug.
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace http_server::service_tests
