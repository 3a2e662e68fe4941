// Every close of a connection lingers: the server stops sending, takes what the client still sends
// for a while, and only then closes, so a client never gets a reset in place of a reply the
// server wrote. Over real loopback sockets, at each point a drain (the service's SIGTERM) can
// meet a request: its body being read, its handler running, its reply being written, its reply
// written and the connection idle, and a reply after which the client's unread bytes wait.

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "http_server/listener.hpp"
#include "http_server/test_support.hpp"

namespace http_server::lingering_close_tests {

using namespace std::chrono_literals;
using testing::RawClient;
using testing::TestServer;

// GET /L/<ms> answers after that many milliseconds with a large body (writing it takes a while);
// GET /L/s answers "small" at once; POST /L/x reads its body and answers its size.
struct Routes {
  std::atomic<int> started{0};
  Service service() {
    return make_service(first_of({group(
        "L",
        [this](std::string command) -> boost::asio::awaitable<Reply> {
          ++started;
          if (command == "s") co_return Reply{200, {{"content-type", "text/plain"}}, "small"};
          boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
          timer.expires_after(std::chrono::milliseconds(command.empty() ? 0 : std::stoi(command)));
          co_await timer.async_wait(boost::asio::use_awaitable);
          co_return Reply{200, {{"content-type", "text/plain"}}, std::string(kBodySize, 'x')};
        },
        [this](std::string, std::string body) -> boost::asio::awaitable<Reply> {
          ++started;
          co_return Reply{200, {{"content-type", "text/plain"}}, std::to_string(body.size())};
        })}));
  }
  static constexpr std::size_t kBodySize = 4 << 20;
};

// Reads until the server's end: what came, and whether it ended in a reset.
struct Read {
  std::string bytes;
  bool reset = false;
};
Read read_to_end(RawClient& client) {
  Read out;
  char chunk[65536];
  for (;;) {
    const auto n = ::recv(client.socket().native_handle(), chunk, sizeof chunk, 0);
    if (n > 0) {
      out.bytes.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    out.reset = n < 0 && errno == ECONNRESET;
    return out;
  }
}

TEST(LingeringClose, ADrainNeverResetsAReplyTheServerWrote) {
  enum class Point { body_being_read, handler_running, reply_being_written, reply_written_idle };
  const struct {
    const char* name;
    Point point;
    bool replied;  // whether the client gets a whole reply (else a clean close)
  } cases[] = {
      {"body being read", Point::body_being_read, false},
      {"handler running, unread bytes behind the request", Point::handler_running, true},
      {"reply being written to a client that reads late", Point::reply_being_written, true},
      {"reply read, connection idle, the client sending on", Point::reply_written_idle, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Routes routes;
    ListenerOptions options;
    options.drain_limit = c.point == Point::reply_being_written ? 1000ms : 100ms;
    TestServer server(routes.service(), options);
    RawClient client(server.port());
    switch (c.point) {
      case Point::body_being_read:
        client.send("POST /L/x HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1000\r\n\r\nsome");
        break;
      case Point::handler_running:
        // A body the GET route never reads: it waits unread in the server's socket.
        client.send("GET /L/300 HTTP/1.1\r\nHost: localhost\r\nContent-Length: 300000\r\n\r\n" + std::string(300000, 'b'));
        while (routes.started.load() == 0) std::this_thread::sleep_for(1ms);
        break;
      case Point::reply_being_written:
        client.send("GET /L/0 HTTP/1.1\r\nHost: localhost\r\nContent-Length: 300000\r\n\r\n" + std::string(300000, 'b'));
        while (routes.started.load() == 0) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(50ms);
        break;
      case Point::reply_written_idle: {
        const std::string small = "HTTP/1.1 200 OK";
        client.send("GET /L/s HTTP/1.1\r\nHost: localhost\r\n\r\n");
        std::string first;
        char chunk[4096];
        while (!first.ends_with("small")) {
          const auto n = ::recv(client.socket().native_handle(), chunk, sizeof chunk, 0);
          ASSERT_GT(n, 0);
          first.append(chunk, static_cast<std::size_t>(n));
        }
        EXPECT_TRUE(first.starts_with(small)) << first;
        break;
      }
    }
    server.token().cancel();
    if (c.point == Point::reply_written_idle) client.send("GET /L/0 HTTP/1.1\r\nHost: localhost\r\n\r\n");
    const auto read = read_to_end(client);
    EXPECT_FALSE(read.reset) << "reset after " << read.bytes.size() << " bytes";
    if (c.replied) {
      EXPECT_TRUE(read.bytes.starts_with("HTTP/1.1 200 OK")) << read.bytes.substr(0, 100);
      EXPECT_GE(read.bytes.size(), Routes::kBodySize);
    }
    EXPECT_TRUE(server.wait_ended(5s));
  }
}

}  // namespace http_server::lingering_close_tests
