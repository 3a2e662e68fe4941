// The route machinery without a connection: path segments, the body rule, groups and the
// combination of rejections.

#include "http_server/routing.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace http_server::routing_tests {

// Runs one coroutine to completion on a fresh io_context. io.run() returns once no work is left,
// and future.get() then yields the value or rethrows what the coroutine threw.
template <class T>
T run(boost::asio::awaitable<T> operation) {
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(io, std::move(operation), boost::asio::use_future);
  io.run();
  return future.get();
}

// A body that is given whole, or a failed read.
class StringBody final : public BodyReader {
 public:
  explicit StringBody(std::expected<std::string, std::string> body) : body_(std::move(body)) {}
  // Hands back the same stored result on every call and ignores the length. It counts calls in
  // reads and keeps the last requested length, so tests can check whether take_body read at all
  // and with what length.
  boost::asio::awaitable<std::expected<std::string, std::string>> read(std::uint64_t length) override {
    ++reads;
    last_length = length;
    co_return body_;
  }
  int reads = 0;
  std::uint64_t last_length = 0;

 private:
  std::expected<std::string, std::string> body_;
};

// Builds a request with no body reader; tests that reach take_body set request.body themselves.
Request make_request(std::string method, std::string target, std::vector<Header> headers = {}) {
  Request r;
  r.method = std::move(method);
  r.target = std::move(target);
  r.headers = std::move(headers);
  return r;
}

using Kind = Rejection::Kind;

// Ranking the table expects: not_found loses to everything and method_not_allowed loses to each
// body rejection. Among body rejections the higher status wins (400 read error < 411 < 413). Of
// two with the same kind and status the later one survives, as r1 and r2 in both orders show.
TEST(Rejections, CombineByKindThenStatusThenOrder) {
  const Rejection nf = Rejection::not_found(), mna = Rejection::method_not_allowed(),
                  len = Rejection::length_required(), big = Rejection::payload_too_large(),
                  r1 = Rejection::body_read_error("first"), r2 = Rejection::body_read_error("second");
  struct Case {
    Rejection earlier, later, survivor;
  };
  const std::vector<Case> cases = {
      {nf, mna, mna}, {mna, nf, mna}, {nf, nf, nf},    {mna, big, big}, {big, mna, big},
      {mna, r1, r1},  {nf, len, len}, {len, big, big}, {big, len, big}, {r1, len, len},
      {len, r1, len}, {r1, r2, r2},   {r2, r1, r1},    {mna, mna, mna},
  };
  for (const auto& c : cases) {
    // The trace names the pair by status only, so the r1/r2 cases both print "400 then 400".
    SCOPED_TRACE(std::to_string(c.earlier.status()) + " then " + std::to_string(c.later.status()));
    EXPECT_EQ(combine(c.earlier, c.later), c.survivor);
  }
}

TEST(Rejections, Replies) {
  struct Case {
    Rejection rejection;
    unsigned status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {Rejection::method_not_allowed(), 405, "HTTP method not allowed"},
      {Rejection::length_required(), 411, "A content-length header is required"},
      {Rejection::payload_too_large(), 413, "The request payload is too large"},
      {Rejection::body_read_error("partial message"), 400, "Request body read error: partial message"},
  };
  for (const auto& c : cases) {
    const Reply reply = rejection_reply(c.rejection);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
    EXPECT_EQ(reply.headers, (std::vector<Header>{{"content-type", "text/plain; charset=utf-8"}}));
  }
  // Not found is the one rejection expected to give no headers and an empty body, unlike the
  // text/plain replies above.
  const Reply not_found = rejection_reply(Rejection::not_found());
  EXPECT_EQ(not_found.status, 404u);
  EXPECT_TRUE(not_found.headers.empty());
  EXPECT_TRUE(not_found.body.empty());
}

TEST(PathCursor, SegmentsAndTheRest) {
  struct Case {
    std::string path;
    std::vector<std::string> segments;
    std::optional<std::string> rest;  // absent: a segment did not match
  };
  // The table expects segments to match exactly and case-sensitively, as a whole segment ("Kktx"
  // fails), and only after a leading slash, not after an empty segment ("//Kkt"). rest drops the
  // one separating slash and keeps everything after it as written, so "/stop//" leaves "/" and
  // percent escapes stay undecoded.
  const std::vector<Case> cases = {
      {"/Kkt/getTime", {"Kkt"}, "getTime"},
      {"/Kkt", {"Kkt"}, ""},
      {"/Kkt/", {"Kkt"}, ""},
      {"/Kkt/readDocument/12", {"Kkt"}, "readDocument/12"},
      {"/Kkt/get%54ime", {"Kkt"}, "get%54ime"},
      {"/kkt/getTime", {"Kkt"}, std::nullopt},
      {"//Kkt/getTime", {"Kkt"}, std::nullopt},
      {"/Kktx/getTime", {"Kkt"}, std::nullopt},
      {"Kkt/getTime", {"Kkt"}, std::nullopt},
      {"/1c/v3004", {"1c", "v3004"}, ""},
      {"/1c/v3004/extra", {"1c", "v3004"}, "extra"},
      {"/1c", {"1c", "v3004"}, std::nullopt},
      {"/1c/v3004x", {"1c", "v3004"}, std::nullopt},
      {"/stop//", {"stop"}, "/"},
      {"/WebSocket/getStatus/", {"WebSocket"}, "getStatus/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::optional<PathCursor> at = PathCursor(c.path);
    // Once a segment fails the cursor stays empty and the later segments are skipped.
    for (const auto& s : c.segments)
      if (at) at = at->segment(s);
    ASSERT_EQ(at.has_value(), c.rest.has_value());
    if (at) {
      EXPECT_EQ(at->rest(), *c.rest);
    }
  }
}

// path() is expected to cut the target at the first '?' and give "/" when nothing is left. It does
// not decode "%3F", so an escaped question mark stays in the path.
TEST(RequestPath, QueryCutAndEmptyPath) {
  EXPECT_EQ(make_request("GET", "/Kkt/getTime?x=1").path(), "/Kkt/getTime");
  EXPECT_EQ(make_request("GET", "/Kkt/getTime?").path(), "/Kkt/getTime");
  EXPECT_EQ(make_request("GET", "?x=1").path(), "/");
  EXPECT_EQ(make_request("GET", "/a/b%3F?c?d").path(), "/a/b%3F");
}

TEST(TakeBody, LengthRulesBeforeAnyRead) {
  struct Case {
    std::vector<Header> headers;
    std::optional<Rejection> rejection;
  };
  // Content-Length must be one header of plain decimal digits that fits in 64 bits, with its name
  // matched case-insensitively; a second copy is refused even with the same value. Values above
  // 1048576 that parse are too large, so 2^64-1 gives 413 while a 23-digit value that overflows
  // gives 411.
  const std::vector<Case> cases = {
      {{}, Rejection::length_required()},
      {{{"Transfer-Encoding", "chunked"}}, Rejection::length_required()},
      {{{"Content-Length", ""}}, Rejection::length_required()},
      {{{"Content-Length", "-1"}}, Rejection::length_required()},
      {{{"Content-Length", "+5"}}, Rejection::length_required()},
      {{{"Content-Length", "5 "}}, Rejection::length_required()},
      {{{"Content-Length", "0x10"}}, Rejection::length_required()},
      {{{"Content-Length", "99999999999999999999999"}}, Rejection::length_required()},
      {{{"Content-Length", "3"}, {"content-length", "3"}}, Rejection::length_required()},
      {{{"Content-Length", "1048577"}}, Rejection::payload_too_large()},
      {{{"content-length", "18446744073709551615"}}, Rejection::payload_too_large()},
      {{{"CONTENT-LENGTH", "1048576"}}, std::nullopt},
      {{{"Content-Length", "3"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers.empty() ? "no header" : c.headers.front().name + ": " + c.headers.front().value);
    StringBody body(std::string("abc"));
    Request request = make_request("POST", "/x", c.headers);
    request.body = &body;
    // take_body is a coroutine, so run() drives it to completion on its own io_context.
    const auto taken = run(take_body(request));
    if (c.rejection) {
      ASSERT_FALSE(taken);
      EXPECT_EQ(taken.error(), *c.rejection);
      // Each length rejection must be decided from the headers alone, before the reader is
      // touched.
      EXPECT_EQ(body.reads, 0);
    } else {
      ASSERT_TRUE(taken);
      EXPECT_EQ(*taken, "abc");
      EXPECT_EQ(body.reads, 1);
    }
  }
}

TEST(TakeBody, AFailedReadIsABodyReadErrorAndZeroLengthReadsNothing) {
  StringBody failing(std::unexpected(std::string("partial message")));
  Request request = make_request("POST", "/x", {{"Content-Length", "10"}});
  request.body = &failing;
  // A failed read keeps the reader's message inside body_read_error, and the reader is asked for
  // exactly the declared length.
  EXPECT_EQ(run(take_body(request)), std::unexpected(Rejection::body_read_error("partial message")));
  EXPECT_EQ(failing.last_length, 10u);

  StringBody unread(std::string("never"));
  Request empty = make_request("POST", "/x", {{"Content-Length", "0"}});
  empty.body = &unread;
  // A zero length yields an empty body without calling the reader at all.
  EXPECT_EQ(run(take_body(empty)), std::string());
  EXPECT_EQ(unread.reads, 0);
}

// Records what the handlers of a group were given.
struct Calls {
  std::vector<std::string> seen;
  // The handlers capture this, so the Calls object must outlive every route built from them; each
  // reply carries the tag as its body.
  GetHandler get(std::string tag) {
    return [this, tag](std::string command) -> boost::asio::awaitable<Reply> {
      seen.push_back(tag + " GET " + command);
      co_return Reply{200, {}, tag};
    };
  }
  PostHandler post(std::string tag) {
    return [this, tag](std::string command, std::string body) -> boost::asio::awaitable<Reply> {
      seen.push_back(tag + " POST " + command + " " + body);
      co_return Reply{200, {}, tag};
    };
  }
};

// Routes from the start of the request's path, the same entry point the service uses.
Routed route(const Route& tree, Request& request) { return run(tree(request, PathCursor(request.path()))); }

TEST(Groups, MethodAndBodyRulesAndTheirCombination) {
  Calls calls;
  // B has only a POST handler, C only a GET handler and D neither, which shows how missing
  // handlers turn into rejections.
  const Route tree = first_of({group("A", calls.get("a"), calls.post("a")), group("B", {}, calls.post("b")),
                               group("C", calls.get("c"), {}), group("D", {}, {})});
  struct Case {
    std::string method, target;
    std::vector<Header> headers;
    std::string body;
    std::variant<std::string, Rejection> outcome;  // the call seen, or the rejection
  };
  // The command is the path rest after the group name, empty for "/A", with no query. Methods
  // match exactly, so HEAD, PUT and lowercase "get" give 405, and a POST's length is checked
  // before its handler runs. A method with no handler gives 405, unless the group has no handlers
  // at all: that gives 404, like an unknown or wrong-case group name.
  const std::vector<Case> cases = {
      {"GET", "/A/cmd?x=1", {}, "", "a GET cmd"},
      {"GET", "/A", {}, "", "a GET "},
      {"POST", "/A/x/y", {{"Content-Length", "2"}}, "hi", "a POST x/y hi"},
      {"PUT", "/A/x", {{"Content-Length", "2"}}, "hi", Rejection::method_not_allowed()},
      {"HEAD", "/A/x", {}, "", Rejection::method_not_allowed()},
      {"get", "/A/x", {}, "", Rejection::method_not_allowed()},
      {"POST", "/A/x", {}, "", Rejection::length_required()},
      {"POST", "/A/x", {{"Content-Length", "2000000"}}, "", Rejection::payload_too_large()},
      {"GET", "/B/x", {}, "", Rejection::method_not_allowed()},
      {"POST", "/B/x", {{"Content-Length", "1"}}, "z", "b POST x z"},
      {"POST", "/C/x", {{"Content-Length", "1"}}, "z", Rejection::method_not_allowed()},
      {"GET", "/D/x", {}, "", Rejection::not_found()},
      {"GET", "/a/x", {}, "", Rejection::not_found()},
      {"GET", "/", {}, "", Rejection::not_found()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    // The record is cleared per case, so the expected single call is compared against this request
    // alone.
    calls.seen.clear();
    StringBody body(c.body);
    Request request = make_request(c.method, c.target, c.headers);
    request.body = &body;
    const auto routed = route(tree, request);
    if (const auto* call = std::get_if<std::string>(&c.outcome)) {
      ASSERT_TRUE(routed);
      EXPECT_EQ(calls.seen, std::vector<std::string>{*call});
    } else {
      ASSERT_FALSE(routed);
      EXPECT_EQ(routed.error(), std::get<Rejection>(c.outcome));
      // A rejected request must not reach any handler.
      EXPECT_TRUE(calls.seen.empty());
    }
  }
}

TEST(Groups, TheFirstAlternativeThatAnswersWins) {
  Calls calls;
  // Two alternatives claim the same group and only the first is expected to run; first_of with no
  // alternatives rejects with not_found.
  const Route tree = first_of({group("A", calls.get("first"), {}), group("A", calls.get("second"), {})});
  Request request = make_request("GET", "/A/x");
  ASSERT_TRUE(route(tree, request));
  EXPECT_EQ(calls.seen, std::vector<std::string>{"first GET x"});
  EXPECT_EQ(route(first_of({}), request), std::unexpected(Rejection::not_found()));
}

}  // namespace http_server::routing_tests
