// The Host/Origin guard and the loopback rule of /stop.

#include "http_server/guard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace http_server::guard_tests {

// The refused list covers edges of both parts: a trailing dot or a space makes the name differ
// from both local names, and "localhost:0" passes because the port is only bounded from above.
TEST(Guard, LocalHosts) {
  const std::vector<std::string> allowed = {"127.0.0.1",      "localhost",       "LOCALHOST",     "LocalHost:9401",
                                            "127.0.0.1:9401", "127.0.0.1:65535", "localhost:0"};
  const std::vector<std::string> refused = {
      "",           "example.com",   "127.0.0.2",      "127.0.0.1.",   "localhost.",       "[::1]",      "::1",
      "0.0.0.0",    "localhost:",    "localhost:abc",  "localhost:65536", "localhost:123456", "localhost:1:2",
      "localhost ", " localhost",    "evil.localhost", "localhost.evil",  "127.0.0.1:-1",     "127.0.0.1:+1"};
  for (const auto& h : allowed) EXPECT_TRUE(local_host(h)) << h;
  for (const auto& h : refused) EXPECT_FALSE(local_host(h)) << h;
}

TEST(Guard, LocalOrigins) {
  const std::vector<std::string> allowed = {"http://127.0.0.1", "http://localhost:9401", "https://localhost",
                                            "HTTP://LOCALHOST", "https://127.0.0.1:443"};
  const std::vector<std::string> refused = {"null",
                                            "",
                                            "http://",
                                            "http://example.com",
                                            "http://localhost/",
                                            "http://localhost:9401/path",
                                            "ftp://localhost",
                                            "file://",
                                            "localhost",
                                            "http://127.0.0.1.nip.io",
                                            "http://user@localhost",
                                            "chrome-extension://abc"};
  for (const auto& o : allowed) EXPECT_TRUE(local_origin(o)) << o;
  for (const auto& o : refused) EXPECT_FALSE(local_origin(o)) << o;
}

// Every request is a POST with its target set directly, and the peer defaults to loopback, so only
// the cases that pass a peer test the /stop peer rule.
Request make(std::string target, std::vector<Header> headers, std::string peer = "127.0.0.1") {
  Request r;
  r.method = "POST";
  r.target = std::move(target);
  r.headers = std::move(headers);
  r.peer = boost::asio::ip::make_address(peer);
  return r;
}

// Each case names what it shows; the EXPECT message prints that name, so a failing case is
// identified without a debugger.
TEST(Guard, Requests) {
  struct Case {
    std::string name;
    Request request;
    bool allowed;
  };
  // h2 has no Host header at all, only an authority, and passes, so request.host() takes the
  // authority. h2_foreign carries a local Host but a foreign authority and is refused, so the
  // authority wins when both are present.
  Request h2 = make("/Kkt/getTime", {});
  h2.authority = "localhost:9401";
  Request h2_foreign = make("/Kkt/getTime", {{"host", "localhost"}});
  h2_foreign.authority = "evil.example";
  const std::vector<Case> cases = {
      {"plain local host", make("/Kkt/getTime", {{"Host", "127.0.0.1:9401"}}), true},
      {"no host", make("/Kkt/getTime", {}), false},
      {"two hosts", make("/Kkt/getTime", {{"Host", "localhost"}, {"Host", "localhost"}}), false},
      {"foreign host", make("/Kkt/getTime", {{"Host", "rebind.example:9401"}}), false},
      {"local origin", make("/x", {{"Host", "localhost"}, {"Origin", "http://localhost:3000"}}), true},
      {"foreign origin", make("/x", {{"Host", "localhost"}, {"Origin", "https://shop.example"}}), false},
      {"null origin", make("/x", {{"Host", "localhost"}, {"Origin", "null"}}), false},
      {"two origins",
       make("/x", {{"Host", "localhost"}, {"Origin", "http://localhost"}, {"origin", "http://localhost"}}), false},
      {"http/2 authority", h2, true},
      {"http/2 authority decides", h2_foreign, false},
      {"stop from loopback", make("/stop", {{"Host", "localhost"}}, "127.0.0.1"), true},
      {"stop from 127.8.9.10", make("/stop/", {{"Host", "localhost"}}, "127.8.9.10"), true},
      {"stop from ::1", make("/stop", {{"Host", "localhost"}}, "::1"), true},
      {"stop from mapped loopback", make("/stop", {{"Host", "localhost"}}, "::ffff:127.0.0.1"), true},
      {"stop from elsewhere", make("/stop", {{"Host", "localhost"}}, "192.168.1.5"), false},
      {"stop from mapped elsewhere", make("/stop?x", {{"Host", "localhost"}}, "::ffff:10.0.0.1"), false},
      {"other routes from elsewhere", make("/stopx", {{"Host", "localhost"}}, "192.168.1.5"), true},
  };
  // request_allowed must give exactly the expected answer for every case, in both directions.
  for (const auto& c : cases) EXPECT_EQ(request_allowed(c.request), c.allowed) << c.name;
}

// The header list is compared whole, so an added or reordered header fails the test as well as a
// changed value.
TEST(Guard, ForbiddenReply) {
  const Reply reply = forbidden_reply();
  EXPECT_EQ(reply.status, 403u);
  EXPECT_EQ(reply.body, "Forbidden");
  EXPECT_EQ(reply.headers, (std::vector<Header>{{"content-type", "text/plain; charset=utf-8"}}));
}

}  // namespace http_server::guard_tests
