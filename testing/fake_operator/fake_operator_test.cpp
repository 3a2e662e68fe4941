/*
 * Tests of the fake peers, run over real loopback sockets with containers built byte by byte, so
 * every check sees what the fake read, recorded and answered. Each FakeServer test builds its own
 * fake, which is why violations name "connection 0" onwards. The helpers build a container header
 * field by field (container), send one container and read one answer (talk), or classify the fate
 * of one operator request by polling its socket (OneRequest). The last tests run the fake as a
 * child program through FakeOperatorProgram, reading its exit codes and its event lines.
 */
#include "fake_operator/fake_operator.hpp"

#include <poll.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>

#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

#include "fake_operator/program.hpp"
#include "ofd_bodies/bodies.hpp"
#include "ofd_client/client.hpp"

namespace fake_operator {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Wraps the drive text as raw bytes and builds the key request body that names it.
Bytes key_request(std::string_view drive) { return ofd_bodies::key_request(Bytes(drive.begin(), drive.end())); }

// A container as the service writes it, for the fields the cases below change.
Bytes container(std::uint32_t signature, std::uint16_t session, std::uint16_t protocol, std::string number,
                const Bytes& body) {
  // The 30-byte header is: signature big-endian (0-3), session version (4-5) and protocol version
  // (6-7) big-endian, the 16-byte space-padded drive number (8-23), the body length low byte first
  // (24-25), the flag byte (26) and three zero bytes, the last two of which the fake treats as the
  // check field.
  Bytes out;
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(signature >> shift));
  out.push_back(static_cast<std::uint8_t>(session >> 8));
  out.push_back(static_cast<std::uint8_t>(session));
  out.push_back(static_cast<std::uint8_t>(protocol >> 8));
  out.push_back(static_cast<std::uint8_t>(protocol));
  // Pads with spaces to 16, or cuts a longer number; an empty number becomes 16 spaces, which the
  // "no number" case expects to be refused.
  number.resize(16, ' ');
  out.insert(out.end(), number.begin(), number.end());
  out.push_back(static_cast<std::uint8_t>(body.size()));
  out.push_back(static_cast<std::uint8_t>(body.size() >> 8));
  // 0x10 marks an empty body (the connection check) and 0x14 any other; the fake reads bytes 26
  // and 27 together, so a wrong byte here shows up as "flags 0010".
  out.push_back(body.empty() ? 0x10 : 0x14);
  out.insert(out.end(), {0x00, 0x00, 0x00});
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// An operator message with the operator signature, session 0x81A2 and a fixed 16-digit drive
// number; protocol 0x0120 is the default, and the cases below accept both it and 0x0105 for
// messages.
Bytes operator_request(std::uint32_t document, std::uint16_t protocol = 0x0120) {
  return container(0x2A08410A, 0x81A2, protocol, "9999078900012345", ofd_bodies::operator_message(document, Bytes{1}));
}

// Writes `bytes` to the fake and reads one answer container (none when `answer` is false).
Bytes talk(const FakeServer& fake, const Bytes& bytes, bool answer = true) {
  // Each call uses its own socket, so each call is a new connection and takes the fake's next
  // script; with `answer` false the socket closes on return without reading.
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::address_v4::loopback(), fake.port()});
  asio::write(socket, asio::buffer(bytes));
  if (!answer) return {};
  Bytes reply(30);
  asio::read(socket, asio::buffer(reply));
  // The body length is bytes 24 and 25, low byte first: 0x08, 0x00 gives an 8-byte body.
  Bytes body(reply[24] | (reply[25] << 8));
  asio::read(socket, asio::buffer(body));
  reply.insert(reply.end(), body.begin(), body.end());
  return reply;
}

// Each case gets a fresh fake and one connection; the request is recorded whole even when it
// breaks a rule, and at most one violation is expected.
TEST(FakeOperator, RecordsEveryDepartureFromTheServicesContainers) {
  struct Case {
    const char* name;
    ContainerKind kind;
    Bytes request;
    std::string violation;  // empty: none
  };
  const Bytes notification = ofd_bodies::notification(1, Bytes{});
  const Bytes check_request = ofd_bodies::code_check_request(Bytes{'c'}, check_records({{2003, 1}}));
  auto flags_wrong = operator_request(1);
  // An operator message with a body but the empty-body flag 0x10.
  flags_wrong[26] = 0x10;
  auto check_wrong = operator_request(1);
  // Byte 28 lies in the check field, which must stay zero.
  check_wrong[28] = 0x01;
  const Case cases[] = {
      {"operator message", ContainerKind::Operator, operator_request(1), ""},
      {"connection check", ContainerKind::Operator, container(0x2A08410A, 0x81A2, 0x0105, "1", {}), ""},
      {"notification", ContainerKind::MarkingSystem, container(0xDD80CAA1, 0x82A2, 0x0001, "1", notification), ""},
      {"key request", ContainerKind::KeyServer, container(0xDD80CAA1, 0x82A1, 0x0001, "1", key_request("1")), ""},
      {"code check", ContainerKind::MarkingSystem, container(0xDD80CAA1, 0x82A2, 0x0001, "1", check_request), ""},
      {"key session version", ContainerKind::KeyServer,
       container(0xDD80CAA1, 0x82A2, 0x0001, "1", key_request("1")), "connection 0: session version 82a2"},
      {"key protocol version", ContainerKind::KeyServer,
       container(0xDD80CAA1, 0x82A1, 0x0002, "1", key_request("1")), "connection 0: protocol version 0002"},
      {"key request for another drive", ContainerKind::KeyServer,
       container(0xDD80CAA1, 0x82A1, 0x0001, "1", key_request("2")), "connection 0: key request names drive \"2\""},
      {"code check records cut short", ContainerKind::MarkingSystem,
       container(0xDD80CAA1, 0x82A2, 0x0001, "1", ofd_bodies::code_check_request(Bytes{'c'}, Bytes{0xD3, 0x07, 0x01})),
       "connection 0: code check records cut short"},
      {"foreign signature", ContainerKind::MarkingSystem, container(0x2A08410A, 0x82A2, 0x0001, "1", notification),
       "connection 0: signature 2a08410a"},
      {"session version", ContainerKind::Operator, container(0x2A08410A, 0x81A3, 0x0105, "1", {}),
       "connection 0: session version 81a3"},
      {"flagged session", ContainerKind::MarkingSystem, container(0xDD80CAA1, 0x82FB, 0x0001, "1", notification),
       "connection 0: session version 82fb"},
      {"protocol version", ContainerKind::Operator, container(0x2A08410A, 0x81A2, 0x0106, "1", {}),
       "connection 0: protocol version 0106"},
      {"marking protocol version", ContainerKind::MarkingSystem,
       container(0xDD80CAA1, 0x82A2, 0x0105, "1", notification), "connection 0: protocol version 0105"},
      {"blank inside the number", ContainerKind::Operator, container(0x2A08410A, 0x81A2, 0x0105, "1 2", {}),
       "connection 0: drive number not a space-padded text"},
      {"no number", ContainerKind::Operator, container(0x2A08410A, 0x81A2, 0x0105, "", {}),
       "connection 0: drive number not a space-padded text"},
      {"flags", ContainerKind::Operator, flags_wrong, "connection 0: flags 0010"},
      {"check field", ContainerKind::Operator, check_wrong, "connection 0: check field not zero"},
      {"operator body", ContainerKind::Operator, container(0x2A08410A, 0x81A2, 0x0105, "1", {'X'}),
       "connection 0: body of 1 bytes not from the drive"},
      {"notification body", ContainerKind::MarkingSystem, container(0xDD80CAA1, 0x82A2, 0x0001, "1", {}),
       "connection 0: body of 0 bytes not from the drive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer fake(c.kind);
    // No answer is read, so the test waits for the fake to record the request instead.
    talk(fake, c.request, false);
    ASSERT_TRUE(fake.wait_for_requests(1, 2s));
    const auto violations = fake.violations();
    if (c.violation.empty()) {
      EXPECT_EQ(violations, std::vector<std::string>{});
    } else {
      EXPECT_EQ(violations, std::vector<std::string>{c.violation});
    }
    ASSERT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.requests()[0].container(), c.request);
  }
}

// Dropping the last body byte leaves 8 of the 9 announced bytes; the fake only learns this when
// the connection ends, hence wait_for_closed, and it records no request.
TEST(FakeOperator, ContainerCutShortIsAViolation) {
  FakeServer fake(ContainerKind::Operator);
  auto request = operator_request(1);
  request.pop_back();
  talk(fake, request, false);
  ASSERT_TRUE(fake.wait_for_closed(1, 2s));
  EXPECT_EQ(fake.violations(), std::vector<std::string>{"connection 0: ended inside a body (8 of 9 bytes)"});
  EXPECT_TRUE(fake.requests().empty());
}

TEST(FakeOperator, ExpectedDriveNumber) {
  FakeServer fake(ContainerKind::Operator);
  // operator_request always carries "9999078900012345", so the expected "1234" must be reported
  // with the number that arrived.
  fake.expect_drive_number("1234");
  talk(fake, operator_request(1), false);
  ASSERT_TRUE(fake.wait_for_requests(1, 2s));
  EXPECT_EQ(fake.violations(), std::vector<std::string>{"connection 0: drive number \"9999078900012345\""});
}

TEST(FakeOperator, OperatorReceiptNamesTheMessagesDocument) {
  FakeServer fake(ContainerKind::Operator);
  // Only the first connection is scripted: it is answered for another document (1042 for 42 here),
  // and the next talk is answered rightly.
  fake.script(Behaviour::OtherDocument);
  const auto other = talk(fake, operator_request(42, 0x0105));
  EXPECT_EQ(ofd_bodies::parse_operator_receipt(Bytes(other.begin() + 30, other.end())), 1042u);
  const auto reply = talk(fake, operator_request(42));
  const auto request = operator_request(42);
  // The receipt's header repeats the request's signature, versions and drive number.
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 24), Bytes(request.begin(), request.begin() + 24));
  // An 8-byte body, with the flag byte 0x14 of a non-empty body.
  EXPECT_EQ(Bytes(reply.begin() + 24, reply.begin() + 30), (Bytes{0x08, 0x00, 0x14, 0x00, 0x00, 0x00}));
  EXPECT_EQ(ofd_bodies::parse_operator_receipt(Bytes(reply.begin() + 30, reply.end())), 42u);

  fake.set_check_answer({0x05, 0x06, 0x07});
  // An empty body with protocol 0x0105 is the connection check, answered with the scripted body as
  // it stands.
  const auto check = talk(fake, container(0x2A08410A, 0x81A2, 0x0105, "1", {}));
  EXPECT_EQ(Bytes(check.begin() + 30, check.end()), (Bytes{0x05, 0x06, 0x07}));
  EXPECT_EQ(fake.violations(), std::vector<std::string>{});
}

TEST(FakeOperator, NotificationReceiptCarriesTheScriptedAnswer) {
  FakeServer fake(ContainerKind::MarkingSystem);
  const auto request = container(0xDD80CAA1, 0x82A2, 0x0001, "1", ofd_bodies::notification(9, Bytes{0x01}));
  const auto reply = talk(fake, request);
  const auto receipt = ofd_bodies::parse_notification_receipt(Bytes(reply.begin() + 30, reply.end()));
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->number, 9u);
  EXPECT_EQ(receipt->refusal, 0);
  // With nothing scripted, both answer flags are 0.
  EXPECT_EQ(receipt->records, answer_records(0, 0));
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 8), (Bytes{0xDD, 0x80, 0xCA, 0xA1, 0x82, 0xA2, 0x00, 0x01}));

  fake.set_notification_answer({0, answer_records(1, 1)});
  const auto flagged = talk(fake, request);
  // Records are tag and length low byte first, then the value: 2006 is 0x07D6 and 2111 is 0x083F,
  // each with a length of 1 and the value 1.
  EXPECT_EQ(ofd_bodies::parse_notification_receipt(Bytes(flagged.begin() + 30, flagged.end()))->records,
            (Bytes{0xD6, 0x07, 0x01, 0x00, 0x01, 0x3F, 0x08, 0x01, 0x00, 0x01}));

  // A refusal with no records; the receipt carries the code 5.
  fake.set_notification_answer({5, {}});
  const auto refused = talk(fake, request);
  EXPECT_EQ(ofd_bodies::parse_notification_receipt(Bytes(refused.begin() + 30, refused.end()))->refusal, 5);
  EXPECT_EQ(fake.violations(), std::vector<std::string>{});
}

TEST(FakeOperator, CodeCheckAnswerNamesTheRequestsCode) {
  FakeServer fake(ContainerKind::MarkingSystem);
  const Bytes code{'0', '1', 0x1D, '9'};
  const Bytes records = check_records({{2003, 2}, {2108, 0}});
  const auto request = container(0xDD80CAA1, 0x82A2, 0x0001, "1", ofd_bodies::code_check_request(code, records));
  // Skips the 30-byte header and decodes the code check answer from the body.
  const auto answer_of = [](const Bytes& reply) {
    return ofd_bodies::parse_code_check_answer(Bytes(reply.begin() + 30, reply.end()));
  };
  EXPECT_EQ(answer_of(talk(fake, request)),
            (ofd_bodies::CodeCheckAnswer{code, false, check_records({{2005, 0x0F}, {2105, 0}})}));

  Bytes scripted = check_records({{2100, 4}, {2005, 0x05}});
  ofd_bodies::append_record(scripted, 2101, Bytes{'0', '1'});
  // The designated initializer leaves no_data false, so the answer carries exactly the scripted
  // records.
  fake.set_code_check_answer({.records = scripted});
  EXPECT_EQ(answer_of(talk(fake, request)), (ofd_bodies::CodeCheckAnswer{code, false, scripted}));
  // no_data drops the records: the answer carries the code, the flag and nothing else.
  fake.set_code_check_answer({.no_data = true});
  EXPECT_EQ(answer_of(talk(fake, request)), (ofd_bodies::CodeCheckAnswer{code, true, {}}));
  // The next connection gets an answer for the request's code with '0' appended.
  fake.script(Behaviour::OtherDocument);
  Bytes other = code;
  other.push_back('0');
  EXPECT_EQ(answer_of(talk(fake, request))->code, other);

  // All four requests are kept, decoded the same way, including the one answered for another code.
  EXPECT_EQ(fake.code_checks(), std::vector<ofd_bodies::CodeCheckRequest>(4, {code, records}));
  EXPECT_EQ(fake.violations(), std::vector<std::string>{});
}

TEST(FakeOperator, KeyServerAnswersEachConnectionWithTheNextOutcome) {
  FakeServer fake(ContainerKind::KeyServer);
  fake.set_key_outcomes({KeyOutcome::more(), KeyOutcome::refused(5)});
  const std::string drive = "9999078900012345";
  const auto request = container(0xDD80CAA1, 0x82A1, 0x0001, drive, key_request(drive));
  const Bytes named(drive.begin(), drive.end());
  using Answer = ofd_bodies::KeyAnswer;
  using Outcome = ofd_bodies::KeyOutcome;
  // Two scripted outcomes, then "done" for every later connection, each naming the request's
  // drive.
  for (const auto& expected : {Answer{Outcome::more, 0, named}, Answer{Outcome::refused, 5, named},
                               Answer{Outcome::done, 0, named}, Answer{Outcome::done, 0, named}}) {
    const auto reply = talk(fake, request);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 8), (Bytes{0xDD, 0x80, 0xCA, 0xA1, 0x82, 0xA1, 0x00, 0x01}));
    EXPECT_EQ(ofd_bodies::parse_key_answer(Bytes(reply.begin() + 30, reply.end())), expected);
  }
  // Each talk is its own connection, so four were accepted.
  EXPECT_EQ(fake.connections(), 4u);
  EXPECT_EQ(fake.violations(), std::vector<std::string>{});

  // Two requests on one connection: the second is recorded as a violation, and still answered.
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::address_v4::loopback(), fake.port()});
  for (int i = 0; i < 2; ++i) {
    asio::write(socket, asio::buffer(request));
    // Reads exactly one answer: 30 header bytes and a body of 6 bytes plus the 16-character drive
    // name.
    Bytes reply(30 + 6 + drive.size());
    asio::read(socket, asio::buffer(reply));
  }
  // Four connections came before this one, so it is numbered 4; its second container is still
  // answered, as the second read shows.
  EXPECT_EQ(fake.violations(), std::vector<std::string>{"connection 4: a second container"});
  EXPECT_EQ(fake.connections(), 5u);
}

TEST(FakeOperator, EachConnectionTakesTheNextScript) {
  FakeServer fake(ContainerKind::Operator);
  // Both steps apply to this one connection: its first request is answered and its second closes
  // it.
  fake.script({{Behaviour::Answer}, {Behaviour::CloseAfterReading}});
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::address_v4::loopback(), fake.port()});
  asio::write(socket, asio::buffer(operator_request(1)));
  // 38 bytes: the 30-byte header and an 8-byte receipt.
  Bytes reply(38);
  asio::read(socket, asio::buffer(reply));
  asio::write(socket, asio::buffer(operator_request(2)));
  boost::system::error_code ec;
  std::uint8_t byte = 0;
  // CloseAfterReading shows up as end of file, with nothing written first.
  asio::read(socket, asio::buffer(&byte, 1), ec);
  EXPECT_EQ(ec, asio::error::eof);
  // The next connection has no script left: answered.
  const auto next = talk(fake, operator_request(3));
  EXPECT_EQ(ofd_bodies::parse_operator_receipt(Bytes(next.begin() + 30, next.end())), 3u);
  EXPECT_EQ(fake.violations(), std::vector<std::string>{});
}

TEST(FakeOperator, ParsesConnectionFaults) {
  EXPECT_EQ(parse_connection_faults("drop=0.2,stall=0.1,half=0.05"), (ConnectionFaults{0.2, 0.1, 0.05}));
  EXPECT_EQ(parse_connection_faults("half=1"), (ConnectionFaults{0, 0, 1}));
  EXPECT_EQ(parse_connection_faults("stall=0,drop=0.5"), (ConnectionFaults{0.5, 0, 0}));
  // Rejected: empty text, a key with no value, bad or out-of-range numbers, chances adding up to
  // more than 1, unknown keys, a trailing comma and any separator but a comma.
  for (const auto* bad : {"", "drop", "drop=", "drop=x", "drop=-0.1", "drop=1.5", "drop=0.6,stall=0.6", "lose=0.1",
                          "drop=0.1,", "drop=0.1;stall=0.1"}) {
    EXPECT_FALSE(parse_connection_faults(bad)) << bad;
  }
}

// One connection of a client that sends one operator request.
class OneRequest {
 public:
  // The request is written at once, so the fake may read and act on it before fate() is called.
  OneRequest(std::uint16_t port, std::uint32_t document) : document_(document) {
    socket_.connect({asio::ip::address_v4::loopback(), port});
    asio::write(socket_, asio::buffer(operator_request(document)));
  }

  // What became of the request: answered, cut off ("drop"), left hanging for `wait` ("stall"),
  // or answered with half a container.
  std::string fate(std::chrono::milliseconds wait = 300ms) {
    // Gathers what arrives until the connection ends, 38 bytes are in, or `wait` passes with
    // nothing new.
    Bytes got;
    std::array<std::uint8_t, 256> chunk{};
    for (;;) {
      pollfd p{socket_.native_handle(), POLLIN, 0};
      // Both a timeout (0) and a poll error (negative) count as a stall.
      if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return got.empty() ? "stall" : "stalled midway";
      boost::system::error_code ec;
      const auto n = socket_.read_some(asio::buffer(chunk), ec);
      if (ec) break;
      got.insert(got.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
      // A whole receipt: "answer" only when it names this request's document.
      if (got.size() == 38) {
        return ofd_bodies::parse_operator_receipt(Bytes(got.begin() + 30, got.end())) == document_ ? "answer" : "wrong";
      }
    }
    if (got.empty()) return "drop";
    // 19 bytes is the first half of a 38-byte receipt, as HalfContainer writes it.
    return got.size() == 19 ? "half" : "cut at " + std::to_string(got.size());
  }

 private:
  std::uint32_t document_;
  asio::io_context io_;
  asio::ip::tcp::socket socket_{io_};
};

std::string first_request_fate(std::uint16_t port, std::uint32_t document) {
  // The temporary client closes its connection once its fate is known.
  return OneRequest(port, document).fate();
}

TEST(FakeOperator, SeededConnectionFaultsMisbehaveOnTheFirstRequest) {
  // Every connection the same way, as the chances say.
  for (const auto* kind : {"drop", "stall", "half"}) {
    FakeServer fake(ContainerKind::Operator);
    // A chance of 1 makes every connection without a script misbehave the same way.
    fake.set_connection_faults(*parse_connection_faults(std::string(kind) + "=1"), 7);
    EXPECT_EQ(first_request_fate(fake.port(), 1), kind);
    EXPECT_EQ(first_request_fate(fake.port(), 2), kind);
    // Drawn faults are the fake's own doing, never violations.
    EXPECT_EQ(fake.violations(), std::vector<std::string>{});
  }

  // Mixed chances: a seed replays the same fates, connection by connection, and an observer hears
  // of each container with its fate before the client sees it.
  auto fates = [](std::uint64_t seed) {
    FakeServer fake(ContainerKind::Operator);
    // Three chances of 0.25 leave 0.25 for a plain answer.
    fake.set_connection_faults({0.25, 0.25, 0.25}, seed);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> heard;
    // Runs on the server's thread, so `heard` is shared under the mutex.
    fake.on_container([&](const Request& request, Behaviour behaviour) {
      std::lock_guard lock(mutex);
      heard.push_back(std::to_string(request.connection) + " " + std::string(behaviour_name(behaviour)));
      changed.notify_all();
    });
    std::vector<std::string> seen;
    for (std::uint32_t i = 0; i < 24; ++i) {
      OneRequest client(fake.port(), i);
      std::unique_lock lock(mutex);
      // Waits for the fake to hear container i; on a timeout the loop stops and the comparison
      // below fails.
      if (!changed.wait_for(lock, 10s, [&] { return heard.size() > i; })) break;
      const bool stalled = heard[i].ends_with(" stall");
      lock.unlock();
      // Only a stall is told by time; no answer is waited for long when none is due.
      seen.push_back(std::to_string(i) + " " + client.fate(stalled ? 50ms : 10s));
    }
    std::lock_guard lock(mutex);
    // behaviour_name gives the same words fate() returns, so each line heard must match the line
    // seen.
    EXPECT_EQ(heard, seen);
    return seen;
  };
  const auto first = fates(42);
  EXPECT_EQ(fates(42), first);
  // Another seed draws another sequence over the 24 connections.
  EXPECT_NE(fates(43), first);
  // With seed 42, each fate turns up at least once among the 24 connections.
  for (const auto* fate : {" answer", " drop", " stall", " half"}) {
    EXPECT_TRUE(std::ranges::any_of(first, [&](const std::string& s) { return s.ends_with(fate); })) << fate;
  }
}

TEST(FakeOperator, ScriptsWinOverDrawnFaultsAndLaterRequestsAreAnswered) {
  FakeServer fake(ContainerKind::Operator);
  fake.set_connection_faults({1, 0, 0}, 1);
  // The script takes the first connection over the drop chance of 1; the second, unscripted,
  // drops.
  fake.script(Behaviour::Answer);
  EXPECT_EQ(first_request_fate(fake.port(), 1), "answer");
  EXPECT_EQ(first_request_fate(fake.port(), 2), "drop");

  // A stall chance of 1 only hangs the first request; the second on the same connection is
  // answered, naming document 4.
  fake.set_connection_faults({0, 1, 0}, 1);
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::address_v4::loopback(), fake.port()});
  asio::write(socket, asio::buffer(operator_request(3)));  // stalled
  asio::write(socket, asio::buffer(operator_request(4)));
  Bytes reply(38);
  asio::read(socket, asio::buffer(reply));
  EXPECT_EQ(ofd_bodies::parse_operator_receipt(Bytes(reply.begin() + 30, reply.end())), 4u);
}

template <class T>
T run(asio::awaitable<T> task) {
  asio::io_context io;
  auto future = asio::co_spawn(io, std::move(task), asio::use_future);
  io.run();
  return future.get();
}

asio::awaitable<ofd_client::Result<ofd_client::OfdMessage>> client_exchange(std::uint16_t port, int kind) {
  // Drives the real client against one fake; a failed connect is returned as the error.
  ofd_client::OfdClient client("127.0.0.1", port, ofd_client::ClientOptions{2s, 2s, 2s});
  if (auto connected = co_await client.connect(); !connected) co_return std::unexpected(connected.error());
  ofd_client::OfdMessage request;
  request.fiscal_drive_number = "1";
  // Kind 0 takes the operator exchange, kind 1 the marking exchange and any other the key
  // exchange, each with its own body.
  switch (kind) {
    case 0:
      request.body = ofd_bodies::operator_message(5, Bytes{});
      co_return co_await client.exchange(std::move(request));
    case 1:
      request.body = ofd_bodies::notification(5, Bytes{});
      co_return co_await client.exchange_marking(std::move(request));
    default:
      request.body = ofd_bodies::key_request(Bytes{'1'});
      co_return co_await client.exchange_keys(std::move(request));
  }
}

TEST(FakeOperatorProgram, ServesEachKindUntilTerminated) {
  // "0,1,2" starts one server per kind; ports() maps each kind to its port.
  testing::FakeOperatorProgram program("0,1,2");
  ASSERT_EQ(program.ports().size(), 3u);
  for (const auto& [kind, port] : program.ports()) {
    SCOPED_TRACE(kind);
    const auto answer = run(client_exchange(port, kind));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_FALSE(answer->body.empty());
  }
  // A run with no violations ends with exit code 0.
  EXPECT_EQ(program.stop(), 0);
}

TEST(FakeOperatorProgram, ExitsWithOneAfterAViolation) {
  testing::FakeOperatorProgram program("1");
  ASSERT_EQ(program.ports().size(), 1u);
  ASSERT_TRUE(program.ports().contains(1));
  // A key request is no notification.
  const Bytes request = container(0xDD80CAA1, 0x82A2, 0x0001, "1", {'K', 'E', 'Y'});
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::address_v4::loopback(), program.ports().at(1)});
  asio::write(socket, asio::buffer(request));
  Bytes reply(30);
  asio::read(socket, asio::buffer(reply));
  // After a violation the program exits with 1, here on SIGINT.
  EXPECT_EQ(program.stop(SIGINT), 1);
}

TEST(FakeOperatorProgram, FaultsFromTheCommandLineAndALinePerContainer) {
  testing::FakeOperatorProgram program("0,1", {"--faults", "drop=1", "--seed", "9"});
  ASSERT_EQ(program.ports().size(), 2u);
  EXPECT_EQ(first_request_fate(program.ports().at(0), 17), "drop");
  // The event line gives the kind, the connection number, the drive number without padding, the
  // document number and the behaviour name.
  EXPECT_EQ(program.read_line(), "container 0 0 9999078900012345 17 drop\n");
  EXPECT_EQ(first_request_fate(program.ports().at(0), 18), "drop");
  EXPECT_EQ(program.read_line(), "container 0 1 9999078900012345 18 drop\n");
  // A notification to the marking system's server, dropped as well.
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::address_v4::loopback(), program.ports().at(1)});
  asio::write(socket, asio::buffer(container(0xDD80CAA1, 0x82A2, 0x0001, "77", ofd_bodies::notification(5, Bytes{}))));
  // The marking system's server counts its own connections from 0; the line names drive "77" and
  // notification 5.
  EXPECT_EQ(program.read_line(), "container 1 0 77 5 drop\n");
  // Dropped connections are no violations, so the exit code stays 0.
  EXPECT_EQ(program.stop(), 0);

  testing::FakeOperatorProgram answering("0");
  // Without --faults every connection is answered.
  EXPECT_EQ(first_request_fate(answering.ports().at(0), 5), "answer");
  EXPECT_EQ(answering.read_line(), "container 0 0 9999078900012345 5 answer\n");
  EXPECT_EQ(answering.stop(), 0);
}

TEST(FakeOperatorProgram, RefusesBadFaults) {
  // An out-of-range chance, --faults or --seed without a value, and a seed that is no number.
  for (const auto& extra : std::vector<std::vector<std::string>>{{"--faults", "drop=2"},
                                                                 {"--faults"},
                                                                 {"--seed", "x"},
                                                                 {"--faults", "drop=0.1", "--seed"}}) {
    test_programs::ChildProgram program([&] {
      // FAKE_OPERATOR_PROGRAM names the program to start with these arguments.
      std::vector<std::string> args{FAKE_OPERATOR_PROGRAM, "--kinds", "0"};
      args.insert(args.end(), extra.begin(), extra.end());
      return args;
    }());
    // Each of these command lines must end with exit code 2.
    EXPECT_EQ(program.wait(), 2);
  }
}

}  // namespace
}  // namespace fake_operator
