// The client against the fake operator, marking system and key server on loopback.

#include "ofd_client/client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include "fake_operator/fake_operator.hpp"
#include "ofd_bodies/bodies.hpp"
#include "util/log_capture.hpp"

namespace ofd_client {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using fake_operator::Behaviour;
using fake_operator::FakeServer;

// Sixteen characters, the full width of the header's drive-number field, so a decoded reply
// carrying it compares equal with no trailing padding spaces.
constexpr const char* kDriveNumber = "9999078900012345";

// The limits are connect, write and read, in that order (see the 200 ms connect and 100 ms read
// limits further down). They are short, so a hung step fails the test quickly instead of waiting
// for the 30 s or 300 s defaults.
ClientOptions quick() { return ClientOptions{2s, 2s, 2s}; }

// Each test drives its clients' coroutines on one io_context through run() and builds requests
// that carry the shared drive number.
class OfdClientTest : public ::testing::Test {
 protected:
  // Runs `task` on the test's io_context until it ends (other work may stay pending); the
  // clients' sockets belong to that context.
  template <class T>
  T run(asio::awaitable<T> task) {
    // use_future carries the coroutine's result, or an exception it throws, into a std::future;
    // get() below returns the result or rethrows the exception.
    auto future = asio::co_spawn(io_, std::move(task), asio::use_future);
    // An io_context stops when it runs out of work or after run_for, and stays stopped until
    // restarted. Without this, run_one would return at once on a later call and the loop would
    // never progress.
    io_.restart();
    while (future.wait_for(0s) != std::future_status::ready) io_.run_one();
    return future.get();
  }

  // The default 4 selects the FFD 1.2 protocol version in the header; 2 gives the 1.05 one.
  OfdMessage operator_message(std::uint32_t document, std::uint8_t ffd_version = 4) {
    OfdMessage m;
    m.fiscal_drive_number = kDriveNumber;
    m.ffd_version = ffd_version;
    // The two body bytes are arbitrary; the receipt the fake returns names the document number.
    m.body = ofd_bodies::operator_message(document, std::vector<std::uint8_t>{0x01, 0x02});
    return m;
  }

  // No ffd_version is set, since only the operator kind reads it; notifications go to the marking
  // system.
  OfdMessage notification(std::uint32_t number) {
    OfdMessage m;
    m.fiscal_drive_number = kDriveNumber;
    m.body = ofd_bodies::notification(number, std::vector<std::uint8_t>{0x03});
    return m;
  }

  // A failed connect is returned as it is, and no exchange is tried. Otherwise the request goes
  // through the exchange method that matches the kind.
  asio::awaitable<Result<OfdMessage>> connect_and_exchange(OfdClient& client, ContainerKind kind, OfdMessage message) {
    auto connected = co_await client.connect();
    if (!connected) co_return std::unexpected(connected.error());
    switch (kind) {
      case ContainerKind::Operator: co_return co_await client.exchange(std::move(message));
      case ContainerKind::MarkingSystem: co_return co_await client.exchange_marking(std::move(message));
      case ContainerKind::KeyServer: co_return co_await client.exchange_keys(std::move(message));
    }
    // Reached only for a kind value outside the three cases.
    co_return std::unexpected(Error::NotConnected{});
  }

  asio::io_context io_;
};

// Port 1 is never contacted, because constructing a client opens no connection.
TEST_F(OfdClientTest, DefaultTimeLimitsAreThoseOfTheOperatorExchange) {
  const OfdClient client("127.0.0.1", 1);
  EXPECT_EQ(client.connect_timeout, 30s);
  EXPECT_EQ(client.write_timeout, 30s);
  EXPECT_EQ(client.read_timeout, 300s);
  EXPECT_FALSE(client.stream);
}

// Without connect() the exchange fails at once, and the fake never even sees a connection.
TEST_F(OfdClientTest, ExchangeWithoutConnectionWritesNothing) {
  FakeServer fake(ContainerKind::Operator);
  OfdClient client("127.0.0.1", fake.port(), quick());
  const auto answer = run(client.exchange(operator_message(1)));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), Error(Error::NotConnected{}));
  EXPECT_EQ(answer.error().text(), "Нет TCP-соединения с ОФД");
  EXPECT_EQ(fake.connections(), 0u);
}

// One exchange per peer behaviour, each on a fresh fake and client.
TEST_F(OfdClientTest, ExchangeOutcomeFollowsThePeer) {
  struct Case {
    const char* name;
    ContainerKind kind;
    Behaviour behaviour;
    std::variant<std::uint32_t, Error> expected;  // the document or notification the reply names, or the failure
  };
  // OtherDocument expects 1007: the client returns a receipt naming another document unchanged
  // rather than rejecting it.
  const Case cases[] = {
      {"operator answers", ContainerKind::Operator, Behaviour::Answer, 7u},
      {"marking system answers", ContainerKind::MarkingSystem, Behaviour::Answer, 7u},
      {"answer after a delay", ContainerKind::Operator, Behaviour::DelayedAnswer, 7u},
      {"two containers: the first is the reply", ContainerKind::Operator, Behaviour::TwoContainers, 7u},
      {"a receipt for another document is passed on", ContainerKind::Operator, Behaviour::OtherDocument, 1007u},
      {"silent peer", ContainerKind::Operator, Behaviour::NeverAnswer, Error::Timeout{}},
      {"close after the request", ContainerKind::Operator, Behaviour::CloseAfterReading, Error::ConnectionClosed{}},
      {"close after the request, marking", ContainerKind::MarkingSystem, Behaviour::CloseAfterReading,
       Error::ConnectionClosed{}},
      {"half a container", ContainerKind::Operator, Behaviour::HalfContainer,
       Error::io(platform::IoErrorKind::other, "bytes remaining on stream")},
      {"marking client answered by the operator kind", ContainerKind::MarkingSystem, Behaviour::ForeignKind,
       Error::FrameParseError{"Неожиданный заголовок сообщения: 2a08410a (dd80caa1)"}},
      {"operator client answered by the marking kind", ContainerKind::Operator, Behaviour::ForeignKind,
       Error::FrameParseError{"Неожиданный заголовок сообщения: dd80caa1 (2a08410a)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer fake(c.kind);
    fake.script(c.behaviour, 50ms);
    // The 500 ms read limit makes NeverAnswer end with Timeout well inside the two-second bound
    // checked below.
    OfdClient client("127.0.0.1", fake.port(), ClientOptions{2s, 2s, 500ms});
    const auto started = std::chrono::steady_clock::now();
    const auto answer =
        run(connect_and_exchange(client, c.kind, c.kind == ContainerKind::Operator ? operator_message(7) : notification(7)));
    if (const auto* error = std::get_if<Error>(&c.expected)) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), *error) << answer.error();
    } else {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(answer->fiscal_drive_number, kDriveNumber);
      // Decoding never fills ffd_version, whatever version the reply's header holds.
      EXPECT_FALSE(answer->ffd_version);
      if (c.kind == ContainerKind::Operator) {
        EXPECT_EQ(ofd_bodies::parse_operator_receipt(answer->body), std::get<std::uint32_t>(c.expected));
      } else {
        const auto receipt = ofd_bodies::parse_notification_receipt(answer->body);
        ASSERT_TRUE(receipt);
        EXPECT_EQ(receipt->number, std::get<std::uint32_t>(c.expected));
      }
    }
    // Every case, including a failure, must finish within two seconds, so none of them waits on a
    // longer limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_TRUE(client.stream) << "a failed exchange leaves the connection to the caller";
    // Exactly one request reached the fake, even when the peer closed the connection or
    // misbehaved: the client did not resend.
    EXPECT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.violations(), std::vector<std::string>{});
  }
}

TEST_F(OfdClientTest, KeyServerExchange) {
  FakeServer fake(ContainerKind::KeyServer);
  OfdClient client("127.0.0.1", fake.port(), quick());
  OfdMessage request;
  request.fiscal_drive_number = kDriveNumber;
  const std::string drive = kDriveNumber;
  // The key request carries the drive number's bytes, and the fake's answer is expected to return
  // those same bytes with the outcome done.
  request.body = ofd_bodies::key_request(ofd_bodies::Bytes(drive.begin(), drive.end()));
  const auto answer = run(connect_and_exchange(client, ContainerKind::KeyServer, std::move(request)));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(ofd_bodies::parse_key_answer(answer->body),
            (ofd_bodies::KeyAnswer{ofd_bodies::KeyOutcome::done, 0, ofd_bodies::Bytes(drive.begin(), drive.end())}));
  ASSERT_EQ(fake.requests().size(), 1u);
  // Byte 5 is the low byte of the session version, which is written big-endian at offsets 4 and 5.
  EXPECT_EQ(fake.requests()[0].header[5], 0xA1);
  EXPECT_EQ(fake.violations(), std::vector<std::string>{});
}

TEST_F(OfdClientTest, SeveralExchangesShareTheConnection) {
  FakeServer fake(ContainerKind::Operator);
  // The first exchange gets a stray second container; the next two get one container each.
  fake.script({{Behaviour::TwoContainers}, {Behaviour::Answer}, {Behaviour::Answer}});
  OfdClient client("127.0.0.1", fake.port(), quick());
  ASSERT_TRUE(run(client.connect()));
  for (std::uint32_t document : {1u, 2u, 3u}) {
    // Document 2 goes with version 2 and the others with 4, so requests 1 and 2 show both protocol
    // versions in header byte 7.
    const auto answer = run(client.exchange(operator_message(document, document == 2 ? 2 : 4)));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(ofd_bodies::parse_operator_receipt(answer->body), document) << "the stray container is dropped";
  }
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 3u);
  // All three requests travelled over connection 0, the only one opened.
  for (const auto& r : requests) EXPECT_EQ(r.connection, 0u);
  EXPECT_EQ(requests[1].header[7], 0x05);  // FFD 1.05
  EXPECT_EQ(requests[2].header[7], 0x20);  // FFD 1.2
  EXPECT_EQ(fake.violations(), std::vector<std::string>{});
}

TEST_F(OfdClientTest, RefusedConnectionIsAnIoError) {
  // unused_port gives a port with no listener, so the connection is refused.
  OfdClient client("127.0.0.1", fake_operator::unused_port(), quick());
  const auto connected = run(client.connect());
  ASSERT_FALSE(connected);
  ASSERT_TRUE(connected.error().get<Error::Io>()) << connected.error();
  // The text is the system's message for the refusal; no stream is kept.
  EXPECT_EQ(connected.error().text(), "Connection refused");
  EXPECT_FALSE(client.stream);
}

TEST_F(OfdClientTest, ConnectGivesUpAtItsTimeLimit) {
  // A listener whose queue is full drops further connection requests: the attempt hangs.
  asio::ip::tcp::acceptor full(io_);
  full.open(asio::ip::tcp::v4());
  full.bind({asio::ip::address_v4::loopback(), 0});
  // A backlog of 0 leaves room for almost no pending connections.
  full.listen(0);
  std::vector<asio::ip::tcp::socket> queued;
  // These two connects fill the queue before the client tries.
  for (int i = 0; i < 2; ++i) {
    queued.emplace_back(io_);
    queued.back().async_connect(full.local_endpoint(), [](boost::system::error_code) {});
  }
  // Gives the two queued connects time to be handled before the client's own attempt.
  io_.run_for(200ms);

  // Only the 200 ms connect limit matters here.
  OfdClient client("127.0.0.1", full.local_endpoint().port(), ClientOptions{200ms, 2s, 2s});
  const auto started = std::chrono::steady_clock::now();
  const auto connected = run(client.connect());
  ASSERT_FALSE(connected);
  EXPECT_EQ(connected.error(), Error(Error::Timeout{})) << connected.error();
  EXPECT_EQ(connected.error().text(), "Таймаут");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  for (auto& s : queued) s.close();
}

TEST_F(OfdClientTest, HostNameGoesThroughTheResolver) {
  FakeServer fake(ContainerKind::Operator);
  // "localhost" is a name, not an address, so connect must resolve it before connecting.
  OfdClient client("localhost", fake.port(), quick());
  const auto answer = run(connect_and_exchange(client, ContainerKind::Operator, operator_message(3)));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(ofd_bodies::parse_operator_receipt(answer->body), 3u);
}

TEST_F(OfdClientTest, ReconnectReplacesTheConnectionOnlyOnceTheNewOneStands) {
  FakeServer fake(ContainerKind::Operator);
  OfdClient client("127.0.0.1", fake.port(), quick());
  ASSERT_TRUE(run(client.connect()));
  // A second connect on a connected client opens a new connection and closes the old one, so one
  // closed connection is awaited below.
  ASSERT_TRUE(run(client.connect()));
  ASSERT_TRUE(run(client.exchange(operator_message(1))));
  ASSERT_TRUE(fake.wait_for_closed(1, 2s));

  // Reconnecting to a port with no listener fails, but the stream that already stands is kept.
  client.port = fake_operator::unused_port();
  ASSERT_FALSE(run(client.connect()));
  ASSERT_TRUE(client.stream);
  const auto answer = run(client.exchange(operator_message(2)));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(ofd_bodies::parse_operator_receipt(answer->body), 2u);

  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Both requests went over connection 1, the one opened by the second connect; connection 0
  // carried none.
  EXPECT_EQ(requests[0].connection, 1u);
  EXPECT_EQ(requests[1].connection, 1u);
  EXPECT_EQ(fake.connections(), 2u);
  EXPECT_TRUE(fake.wait_for_closed(1, 2s)) << "the first connection is closed once the second stands";
  // Closing connection 1 brings the count of closed connections to two.
  client.disconnet();
  EXPECT_TRUE(fake.wait_for_closed(2, 2s));
  EXPECT_EQ(fake.violations(), std::vector<std::string>{});
}

TEST_F(OfdClientTest, OverlongBodyIsRefusedBeforeAnyByteIsWritten) {
  FakeServer fake(ContainerKind::Operator);
  OfdClient client("127.0.0.1", fake.port(), quick());
  ASSERT_TRUE(run(client.connect()));
  OfdMessage overlong = operator_message(1);
  // One byte over the 65535 that the header's length field can hold.
  overlong.body.resize(65536);
  const auto sent = run(client.send(ContainerKind::Operator, std::move(overlong)));
  ASSERT_FALSE(sent);
  ASSERT_TRUE(sent.error().get<Error::Io>());
  EXPECT_EQ(sent.error().get<Error::Io>()->source.kind, platform::IoErrorKind::invalid_input);
  EXPECT_EQ(sent.error().text(), "message body longer than 65535 bytes");

  // The stream still starts with the next container: nothing of the refused one went out.
  ASSERT_TRUE(run(client.exchange(operator_message(2))));
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The only request the fake parsed is document 2, so no bytes of the refused body reached the
  // stream.
  EXPECT_EQ(ofd_bodies::parse_operator_message(requests[0].body)->document, 2u);
  EXPECT_EQ(fake.violations(), std::vector<std::string>{});
}

TEST_F(OfdClientTest, CancelledExchangeStopsAtOnceAndKeepsTheConnection) {
  using namespace asio::experimental::awaitable_operators;
  FakeServer fake(ContainerKind::Operator);
  fake.script(Behaviour::NeverAnswer);
  // With a 30 s read limit, only the cancellation can end the exchange within the two-second
  // bound.
  OfdClient client("127.0.0.1", fake.port(), ClientOptions{2s, 2s, 30s});
  ASSERT_TRUE(run(client.connect()));
  const auto started = std::chrono::steady_clock::now();
  // The awaitable operator || resumes with whichever side finishes first and cancels the other;
  // the variant index says which side won.
  const auto outcome = run([&]() -> asio::awaitable<std::variant<Result<OfdMessage>, std::tuple<boost::system::error_code>>> {
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer cancel(executor, 100ms);
    co_return co_await (client.exchange(operator_message(1)) || cancel.async_wait(asio::as_tuple(asio::use_awaitable)));
  }());
  // Index 1 means the 100 ms timer won, so the exchange was cancelled.
  EXPECT_EQ(outcome.index(), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_TRUE(client.stream);
  // The request had been written before the cancellation.
  EXPECT_TRUE(fake.wait_for_requests(1, 2s));
}

TEST_F(OfdClientTest, EveryClientLogsItsDisconnectAtTheEndOfItsLife) {
  FakeServer fake(ContainerKind::Operator);
  // Capturing at debug level records the client's connect and disconnect lines.
  util::log::LogCapture log(util::log::Level::debug);
  {
    OfdClient client("127.0.0.1", fake.port(), quick());
    ASSERT_TRUE(run(client.connect()));
    client.disconnet();
    EXPECT_FALSE(client.stream);
  }
  // disconnet is logged twice: once by the explicit call and once more when the client is
  // destroyed.
  EXPECT_EQ(log.texts("ofd_client"), (std::vector<std::string>{"OfdClient::connect()", "OfdClient connected",
                                                                "OfdClient::disconnet()", "OfdClient::disconnet()"}));
}

TEST_F(OfdClientTest, ClientWhoseConnectFailedStillLogsItsDisconnect) {
  util::log::LogCapture log(util::log::Level::debug);
  {
    OfdClient client("127.0.0.1", fake_operator::unused_port(), quick());
    ASSERT_FALSE(run(client.connect()));
  }
  // The destructor logs disconnet even though no connection was ever made.
  EXPECT_EQ(log.texts("ofd_client"), (std::vector<std::string>{"OfdClient::connect()", "OfdClient::disconnet()"}));
}

TEST_F(OfdClientTest, MovedFromClientLogsNothing) {
  util::log::LogCapture log(util::log::Level::debug);
  {
    OfdClient first("127.0.0.1", 1, quick());
    // Only `second` logs at the end of the scope; the moved-from `first` logs nothing.
    OfdClient second(std::move(first));
  }
  EXPECT_EQ(log.texts("ofd_client"), std::vector<std::string>{"OfdClient::disconnet()"});
}

TEST_F(OfdClientTest, CheckConnectionSendsTheEmptyContainerAndLogsTheAnswer) {
  FakeServer fake(ContainerKind::Operator);
  // These two bytes come back as the reply body and appear in hex in the log line checked below.
  fake.set_check_answer({0x01, 0xAB});
  fake.expect_drive_number(kDriveNumber);
  util::log::LogCapture log(util::log::Level::debug);
  OfdClient client("127.0.0.1", fake.port(), quick());
  ASSERT_TRUE(run(client.connect()));
  const auto checked = run(client.check_connection(kDriveNumber));
  ASSERT_TRUE(checked) << checked.error();

  // These are the same thirty bytes the codec test expects for an empty operator message with this
  // drive number: a header whose length field is zero, with no body.
  const std::vector<std::uint8_t> expected{0x2A, 0x08, 0x41, 0x0A, 0x81, 0xA2, 0x01, 0x05, '9', '9', '9', '9', '0',
                                           '7',  '8',  '9',  '0',  '0',  '0',  '1',  '2',  '3',  '4',  '5', 0x00,
                                           0x00, 0x10, 0x00, 0x00, 0x00};
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].container(), expected);
  // The line shows the reply's drive number, its body length and its bytes.
  EXPECT_TRUE(log.contains("debug [ofd_client] check_connection() response: 9999078900012345, 2 bytes 01 ab"));
  EXPECT_EQ(fake.violations(), std::vector<std::string>{});
}

TEST_F(OfdClientTest, CheckConnectionReturnsAndLogsTheFailure) {
  FakeServer fake(ContainerKind::Operator);
  fake.script(Behaviour::NeverAnswer);
  util::log::LogCapture log(util::log::Level::debug);
  OfdClient client("127.0.0.1", fake.port(), ClientOptions{2s, 2s, 100ms});
  ASSERT_TRUE(run(client.connect()));
  // A two-character drive number is padded to 16 bytes, so the container is still 30 bytes long.
  const auto checked = run(client.check_connection("12"));
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), Error(Error::Timeout{}));
  // The failure is logged at debug level and also returned to the caller.
  EXPECT_TRUE(log.contains("debug [ofd_client] check_connection() error response: Таймаут"));
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(fake.requests()[0].container().size(), 30u);
}

TEST_F(OfdClientTest, CheckConnectionLogsNothingAboveDebug) {
  FakeServer fake(ContainerKind::Operator);
  util::log::LogCapture log(util::log::Level::info);
  OfdClient client("127.0.0.1", fake.port(), quick());
  ASSERT_TRUE(run(client.connect()));
  ASSERT_TRUE(run(client.check_connection(kDriveNumber)));
  // At info level nothing is captured, since check_connection logs only at debug.
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace ofd_client
