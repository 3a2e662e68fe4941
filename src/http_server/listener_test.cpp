// The listener over real loopback sockets: keep-alive, HTTP/2 by prior knowledge, the body rule
// on the wire, TCP_NODELAY, and the bounded drain.

#include "http_server/listener.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "http_server/test_support.hpp"
#include "util/log_capture.hpp"

namespace http_server::listener_tests {

using namespace std::chrono_literals;
using testing::ClientReply;
using testing::Http1Client;
using testing::RawClient;
using testing::TestServer;
using util::log::LogCapture;

// Waits on a timer of the calling coroutine's own executor, so a handler's delay suspends it
// instead of blocking the thread.
boost::asio::awaitable<void> sleep_for(std::chrono::milliseconds duration) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  timer.expires_after(duration);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

// GET /A/<ms> answers after that many milliseconds with the text "slept <ms>"; POST /A/<x> echoes
// its body.
struct TestRoutes {
  // Counted so tests can check whether a request reached a handler at all; rejected requests leave
  // both counters unchanged.
  std::atomic<int> started{0};
  std::atomic<int> posts{0};

  Service service() {
    return make_service(first_of({group(
        "A",
        [this](std::string command) -> boost::asio::awaitable<Reply> {
          ++started;
          // An empty command counts as 0 ms, so GET /A/ answers at once with "slept ".
          const int ms = command.empty() ? 0 : std::stoi(command);
          if (ms > 0) co_await sleep_for(std::chrono::milliseconds(ms));
          co_return Reply{200, {{"content-type", "text/plain"}}, "slept " + command};
        },
        [this](std::string, std::string body) -> boost::asio::awaitable<Reply> {
          ++posts;
          co_return Reply{200, {{"content-type", "application/octet-stream"}}, body};
        })}));
  }
};

// Runs f on the calling thread and returns how long it took, truncated to whole milliseconds.
template <class F>
std::chrono::milliseconds timed(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

TEST(Listener, KeepsConnectionsAliveAndAnswersPipelinedRequestsInOrder) {
  TestRoutes routes;
  TestServer server(routes.service());
  Http1Client client(server.port());
  // Requests with and without a delay share one connection; the absent connection header shows the
  // server keeps it open.
  for (const char* ms : {"0", "5", "0"}) {
    const ClientReply reply = client.request("GET", std::string("/A/") + ms);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, std::string("slept ") + ms);
    EXPECT_EQ(reply.header("content-type"), "text/plain");
    EXPECT_EQ(reply.header("connection"), std::nullopt);
  }
  // Three requests in one write: the 30 ms GET must still be answered first, the POST body is
  // taken by its length of 4, and the unknown path gets a 404 on the same connection.
  client.raw().send(
      "GET /A/30 HTTP/1.1\r\nHost: localhost\r\n\r\n"
      "POST /A/e HTTP/1.1\r\nHost: localhost\r\nContent-Length: 4\r\n\r\nbody"
      "GET /nothing HTTP/1.1\r\nHost: localhost\r\n\r\n");
  EXPECT_EQ(client.read_reply().body, "slept 30");
  EXPECT_EQ(client.read_reply().body, "body");
  EXPECT_EQ(client.read_reply().status, 404u);
  // The connection is still usable after the 404.
  EXPECT_EQ(client.request("GET", "/A/1").status, 200u);
}

TEST(Listener, ServesHttp2ByPriorKnowledgeOnTheSamePort) {
  TestRoutes routes;
  TestServer server(routes.service());
  std::string error;
  // The query is cut off before routing, so the command is "3".
  const ClientReply get = testing::h2_request(server.port(), "GET", "/A/3?x=1", {}, {}, &error);
  ASSERT_EQ(get.status, 200u) << error;
  EXPECT_EQ(get.body, "slept 3");
  EXPECT_EQ(get.header("content-type"), "text/plain");

  // A body of exactly kBodyLimit bytes is taken; one byte more must be refused with 413.
  const std::string big(1'048'576, 'b');
  const ClientReply post = testing::h2_request(server.port(), "POST", "/A/e", big);
  EXPECT_EQ(post.status, 200u);
  EXPECT_EQ(post.body.size(), big.size());

  const ClientReply too_big = testing::h2_request(server.port(), "POST", "/A/e", big + "x");
  EXPECT_EQ(too_big.status, 413u);
  EXPECT_EQ(too_big.body, "The request payload is too large");

  // The group has no HEAD side, so HEAD is method not allowed.
  const ClientReply head = testing::h2_request(server.port(), "HEAD", "/A/1");
  EXPECT_EQ(head.status, 405u);
  EXPECT_EQ(head.body, "");

  // ":authority" is what the guard looks at.
  const ClientReply foreign = testing::h2_request(server.port(), "GET", "/A/1", {}, {"Host: rebind.example"});
  EXPECT_EQ(foreign.status, 403u);
  EXPECT_EQ(foreign.body, "Forbidden");
  const ClientReply foreign_origin =
      testing::h2_request(server.port(), "GET", "/A/1", {}, {"Origin: http://evil.example"});
  EXPECT_EQ(foreign_origin.status, 403u);
  // Only the first GET reached a GET handler: the HEAD and both foreign requests were refused
  // before it. Only the POST of exactly the limit reached the POST handler.
  EXPECT_EQ(routes.started.load(), 1);
  EXPECT_EQ(routes.posts.load(), 1);
}

TEST(Listener, RefusesAnOversizedBodyBeforeReadingItAndClosesTheConnection) {
  TestRoutes routes;
  TestServer server(routes.service());
  Http1Client client(server.port());
  // Only the head is sent: the reply must come without any body byte.
  client.raw().send("POST /A/e HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1048577\r\n\r\n");
  const ClientReply reply = client.read_reply();
  EXPECT_EQ(reply.status, 413u);
  EXPECT_EQ(reply.body, "The request payload is too large");
  EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8");
  // The client has sent only the head, and the reply asks for the connection to close.
  EXPECT_EQ(reply.header("connection"), "close");
  EXPECT_TRUE(client.raw().closed_by_server());
  EXPECT_EQ(routes.posts.load(), 0);
}

TEST(Listener, ContinuesAnExpectingClientOnlyForABodyRoute) {
  TestRoutes routes;
  TestServer server(routes.service());
  Http1Client client(server.port());
  // With a valid Content-Length on a body route, the interim 100 must arrive before any body byte
  // is sent.
  client.raw().send("POST /A/e HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n");
  const ClientReply interim = client.read_reply();
  EXPECT_EQ(interim.status, 100u);
  client.raw().send("abc");
  EXPECT_EQ(client.read_reply().body, "abc");

  Http1Client refused(server.port());
  // A chunked body without Content-Length fails the body rule; the first reply is the 411, not an
  // interim 100.
  refused.raw().send(
      "POST /A/e HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(refused.read_reply().status, 411u);
}

TEST(Listener, AShortBodyThenHalfCloseIsABodyReadError) {
  TestRoutes routes;
  TestServer server(routes.service());
  RawClient client(server.port());
  // The head declares 10 bytes but only 3 follow before the half-close, so the body read fails and
  // the route answers 400 with the connection's description.
  client.send("POST /A/e HTTP/1.1\r\nHost: localhost\r\nContent-Length: 10\r\n\r\nabc");
  client.half_close();
  const std::string reply = client.read_all();
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 400 Bad Request\r\n")) << reply;
  EXPECT_TRUE(reply.ends_with("\r\n\r\nRequest body read error: partial message")) << reply;
  EXPECT_EQ(routes.posts.load(), 0);
}

TEST(Listener, HeadRepliesCarryNoBodyAndKeepTheConnection) {
  TestRoutes routes;
  TestServer server(routes.service());
  Http1Client client(server.port());
  const ClientReply head = client.request("HEAD", "/A/1");
  EXPECT_EQ(head.status, 405u);
  // 23 is the length of "HTTP method not allowed"; the HEAD reply advertises that length but
  // carries no body.
  EXPECT_EQ(head.header("content-length"), "23");
  EXPECT_EQ(client.request("GET", "/A/2").body, "slept 2");
}

TEST(Listener, AnswersAnUnreadableHead400AndCloses) {
  TestRoutes routes;
  TestServer server(routes.service());
  RawClient client(server.port());
  // The Host line lacks its colon, so the head cannot be read and no handler runs.
  client.send("GET /A/1 HTTP/1.1\r\nHost localhost\r\n\r\n");
  const std::string reply = client.read_all();
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 400 Bad Request\r\n")) << reply;
  EXPECT_EQ(routes.started.load(), 0);
}

// The accepted socket of this process whose peer is `client`.
int accepted_socket_of(const boost::asio::ip::tcp::endpoint& client) {
  // Walks this process's descriptors; those that are not connected IPv4 sockets fail getpeername
  // or the family check and are skipped. Only the port is compared, and -1 means no descriptor
  // below 4096 matched.
  for (int fd = 3; fd < 4096; ++fd) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET) continue;
    if (ntohs(peer.sin_port) == client.port()) return fd;
  }
  return -1;
}

TEST(Listener, SetsTcpNoDelayOnAcceptedSockets) {
  TestRoutes routes;
  TestServer server(routes.service());
  Http1Client client(server.port());
  ASSERT_EQ(client.request("GET", "/A/0").status, 200u);  // accepted and served by now
  // The server's side of this connection is the socket whose peer is the client's local endpoint.
  const int fd = accepted_socket_of(client.raw().socket().local_endpoint());
  ASSERT_GE(fd, 0);
  int flag = 0;
  socklen_t length = sizeof flag;
  ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &flag, &length), 0);
  EXPECT_NE(flag, 0);
}

TEST(Listener, CancelledBeforeTheFirstAcceptServesNothing) {
  LogCapture log(util::log::Level::debug);
  boost::asio::io_context io;
  // Port 0 lets the system pick a free port, which is read back from local_endpoint.
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const auto port = acceptor.local_endpoint().port();
  RawClient waiting(port, 5s);  // in the backlog before the listener runs
  util::CancellationToken token;
  // Cancelled before serve runs, so the loop never awaits an accept; the waiting connection is
  // taken by the drain's non-blocking accepts and then closed.
  token.cancel();
  TestRoutes routes;
  auto ended = boost::asio::co_spawn(io, serve(std::move(acceptor), routes.service(), token), boost::asio::use_future);
  // run_for bounds the test if serve never ends.
  io.run_for(5s);
  ASSERT_EQ(ended.wait_for(0s), std::future_status::ready);
  ended.get();
  EXPECT_TRUE(waiting.closed_by_server());
  EXPECT_TRUE(log.contains("debug [http_server] signal received, starting graceful shutdown"));
  // After serve ends the acceptor is closed, so a new connect must fail.
  EXPECT_THROW(RawClient late(port, 1s), boost::system::system_error);
  EXPECT_EQ(routes.started.load(), 0);
}

TEST(Listener, DrainClosesIdleConnectionsAtOnce) {
  TestRoutes routes;
  TestServer server(routes.service());
  Http1Client idle(server.port());
  ASSERT_EQ(idle.request("GET", "/A/0").status, 200u);
  RawClient silent(server.port());  // connected, never sent a byte
  // Under 2 s shows that neither connection held the drain for the default 10 s drain_limit.
  const auto took = timed([&] { EXPECT_TRUE(server.stop()); });
  EXPECT_LT(took, 2s);
  EXPECT_TRUE(idle.raw().closed_by_server());
  EXPECT_TRUE(silent.closed_by_server());
}

TEST(Listener, DrainAnswersARunningHandlerPastTheLimit) {
  TestRoutes routes;
  ListenerOptions options;
  options.drain_limit = 100ms;
  TestServer server(routes.service(), options);
  Http1Client client(server.port());
  // The request runs on another thread so this one can cancel while the 600 ms handler sleeps.
  auto reply = std::async(std::launch::async, [&] { return client.request("GET", "/A/600"); });
  while (routes.started.load() == 0) std::this_thread::sleep_for(1ms);
  // Cancelled only after the handler has started; the drain must wait for it beyond the 100 ms
  // limit and send its reply with connection: close.
  server.token().cancel();
  const ClientReply answered = reply.get();
  EXPECT_EQ(answered.status, 200u);
  EXPECT_EQ(answered.body, "slept 600");
  EXPECT_EQ(answered.header("connection"), "close");
  EXPECT_TRUE(server.wait_ended(5s));
}

TEST(Listener, DrainAnswersARunningHttp2Stream) {
  TestRoutes routes;
  ListenerOptions options;
  options.drain_limit = 100ms;
  TestServer server(routes.service(), options);
  // The HTTP/2 request runs on another thread so this one can cancel while its 500 ms handler
  // sleeps.
  auto reply = std::async(std::launch::async, [&] { return testing::h2_request(server.port(), "GET", "/A/500"); });
  while (routes.started.load() == 0) std::this_thread::sleep_for(1ms);
  // The stream's handler has started, so the drain must let it finish past the 100 ms limit.
  server.token().cancel();
  const ClientReply answered = reply.get();
  EXPECT_EQ(answered.status, 200u);
  EXPECT_EQ(answered.body, "slept 500");
  EXPECT_TRUE(server.wait_ended(5s));
}

TEST(Listener, AHalfSentHeadHoldsTheDrainOnlyForTheLimit) {
  TestRoutes routes;
  ListenerOptions options;
  options.drain_limit = 300ms;
  TestServer server(routes.service(), options);
  RawClient head(server.port());
  // Stops partway through the head: a request being read.
  head.send("GET /A/1 HTTP/1.1\r\nHo");
  RawClient body(server.port());
  // Declares 100 bytes but sends 4: a body being read.
  body.send("POST /A/e HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100\r\n\r\nsome");
  // HTTP/2: a stream whose request never ends (HEADERS without END_STREAM: GET http /).
  RawClient h2(server.port());
  using namespace std::string_literals;
  h2.send("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"s + "\0\0\0\x04\0\0\0\0\0"s + "\0\0\x03\x01\x04\0\0\0\x01\x82\x86\x84"s);
  std::this_thread::sleep_for(100ms);  // every connection has been read from
  const auto took = timed([&] { EXPECT_TRUE(server.stop()); });
  // The lower bound, just under the 300 ms limit, shows the drain waited on these stalled reads;
  // the upper bound shows it did not wait far beyond the limit.
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 3s);
  // None of the three requests was complete, so no handler ran.
  EXPECT_EQ(routes.started.load(), 0);
}

// No descriptor left for accepting: the failure is logged once per pause, not in a busy loop, and
// the waiting connection is served once descriptors are free again.
TEST(Listener, PausesAfterAnAcceptFailure) {
  // Captures debug and higher so the accept error lines can be counted.
  LogCapture log(util::log::Level::debug);
  TestRoutes routes;
  ListenerOptions options;
  options.accept_pause = 200ms;
  TestServer server(routes.service(), options);
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  // dup returns the lowest free descriptor; closing it again leaves that number as the next one to
  // be handed out.
  const int lowest_free = ::dup(0);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  // Room for exactly one more descriptor: the client's socket.
  rlimit tight = original;
  // One above that number: the client's socket takes the last allowed descriptor, so the server's
  // accept has none left and fails.
  tight.rlim_cur = static_cast<rlim_t>(lowest_free) + 1;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server.port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The connection completes in the system's backlog even though the server cannot accept it yet.
  const int connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // With a 200 ms pause, one second allows about five failed accepts; the bounds of 2 to 8 leave
  // room for timing.
  std::this_thread::sleep_for(1s);
  // Restoring the limit lets the first accept after a pause succeed, so the waiting connection
  // gets served.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
  // Checked only after the limit is restored, so a failing assertion does not leave the limit
  // tight.
  ASSERT_GE(client, 0);
  ASSERT_EQ(connected, 0);
  const auto failures = log.lines("error [http_server] accept error: ").size();
  EXPECT_GE(failures, 2u);
  EXPECT_LE(failures, 8u);
  const std::string request = "GET /A/7 HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
  // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the test process.
  ASSERT_EQ(::send(client, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::string reply;
  char chunk[1024];
  // Reads until the server closes, as Connection: close asks.
  for (ssize_t n; (n = ::recv(client, chunk, sizeof chunk, 0)) > 0;) reply.append(chunk, static_cast<std::size_t>(n));
  ::close(client);
  EXPECT_TRUE(reply.ends_with("slept 7")) << reply;
}

}  // namespace http_server::listener_tests
