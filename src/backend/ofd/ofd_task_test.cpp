// The operator exchange task against the register emulator (in-process) and the fake operator on
// loopback: what one pass does with the address, the connection, the drive's messages and the
// operator's answers, and how the task waits, wakes, ends and restarts.

#include "backend/ofd/ofd_task.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "backend/ofd/exchange_test_support.hpp"
#include "backend/ofd/ism_task.hpp"
#include "fake_operator/fake_operator.hpp"
#include "kkt_device/parameters.hpp"

namespace backend::ofd::detail_ofd_task_test {

using namespace backend::ofd::testing;

// Runs one pass to its end on the calling thread with a fresh token that no one cancels, so the
// pass ends only when the drive has no message left, a step fails or it has no address; `options`
// defaults to the tests' short durations.
Result<void> pass(TestDevice& kkt, const ExchangeOptions& options = quick_options()) {
  util::CancellationToken token;
  return run_sync(ofd_exchange_pass(token, kkt.device, options));
}

// The documents of the drive that the operator's receipt confirmed.
std::vector<std::uint32_t> confirmed(const TestDevice& kkt) {
  // Walks the emulator's archive in its own iteration order and keeps the number of each document
  // whose `confirmed` flag the drive set on a receipt.
  std::vector<std::uint32_t> out;
  for (const auto& [number, document] : kkt.state().archive.documents)
    if (document.confirmed) out.push_back(number);
  return out;
}

// The documents the operator received, in order, with the connection each came on.
std::vector<std::pair<std::size_t, std::uint32_t>> documents_sent(const FakeServer& fake) {
  std::vector<std::pair<std::size_t, std::uint32_t>> out;
  // One entry per request the fake recorded, in arrival order, paired with the index of the
  // connection it came on; the first connection is 0.
  for (const auto& request : fake.requests()) {
    const auto message = ofd_bodies::parse_operator_message(request.body);
    // A body that does not parse still takes its place in the list, as document 0, so a count or
    // order check still sees it.
    out.emplace_back(request.connection, message ? message->document : 0);
  }
  return out;
}

// Index of the `occurrence`-th (1-based) appearance of `command`, or `commands.size()` when it
// appears fewer times. Example: {A, B, A} with A and occurrence 2 gives index 2.
std::size_t index_of(const std::vector<std::uint16_t>& commands, std::uint16_t command, int occurrence = 1) {
  for (std::size_t i = 0; i < commands.size(); ++i)
    if (commands[i] == command && --occurrence == 0) return i;
  return commands.size();
}

// `name` becomes the instance's test name; `host` is written as given; `port` says whether the
// fake's real port is written too.
struct AddressCase {
  const char* name;
  std::optional<std::string> host;
  bool port;
};

class OfdPassWithoutAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(OfdPassWithoutAddress, EndsAfterReadingTheParameter) {
  FakeServer fake(ContainerKind::Operator);
  TestDevice kkt(drive_with_documents(1));
  const auto& c = GetParam();
  // With neither part set, nothing is written and the register holds no address parameter at all.
  if (c.host || c.port) {
    // The port is the live fake's, so in PortOnly a connection would reach it; zero connections
    // shows the missing host alone stopped the pass.
    kkt_device::OfdAddress address{c.host, c.port ? std::optional<std::uint32_t>(fake.port()) : std::nullopt};
    ASSERT_TRUE(run_sync(kkt_device::write_ofd_address(kkt.device, address)));
  }
  // The write above issued register commands too; counting them first lets the check below look
  // only at the pass's own commands.
  const auto before = kkt.commands().size();
  LogCapture log(Level::trace);

  EXPECT_TRUE(pass(kkt));
  auto commands = kkt.commands();
  commands.erase(commands.begin(), commands.begin() + static_cast<std::ptrdiff_t>(before));
  // The pass did read the parameter before ending, rather than ending without looking.
  EXPECT_FALSE(commands.empty());
  EXPECT_TRUE(std::ranges::all_of(commands, [](auto c) { return c == kReadParameter; }));
  EXPECT_EQ(fake.connections(), 0u);
  // An incomplete address is not an error or a warning: nothing is logged under the task's target.
  EXPECT_TRUE(log.texts("backend::ofd").empty());
  EXPECT_FALSE(log.contains("debug [ofd_client] OfdClient::connect()"));  // not even tried
}

INSTANTIATE_TEST_SUITE_P(Cases, OfdPassWithoutAddress,
                         ::testing::Values(AddressCase{"NoParameter", std::nullopt, false},
                                           AddressCase{"HostOnly", "127.0.0.1", false},
                                           AddressCase{"PortOnly", std::nullopt, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// If fake.port() were 40000, the register would hold 105536; cut to 16 bits that would be 40000
// again and would reach the fake, so zero connections shows the value was not cut.
TEST(OfdPass, PortAboveTheTcpRangeIsNoPortAndIsNamedInAWarning) {
  // The register keeps up to four bytes of port: 65536 + p must never become p.
  FakeServer fake(ContainerKind::Operator);
  auto state = drive_with_documents(1);
  const std::uint32_t port = 65536u + fake.port();
  point_ofd_at(state, port);
  TestDevice kkt(state);
  LogCapture log(Level::trace);

  // Two passes: the warning comes again on each pass, not once per task.
  EXPECT_TRUE(pass(kkt));
  EXPECT_TRUE(pass(kkt));
  EXPECT_EQ(fake.connections(), 0u);
  EXPECT_FALSE(log.contains("debug [ofd_client] OfdClient::connect()"));  // not even tried
  // No drive number read and no transport status sent: the pass ended right after reading the
  // address.
  EXPECT_TRUE(std::ranges::all_of(kkt.commands(), [](auto c) { return c == kReadParameter; }));
  const auto warning =
      "ofd address port " + std::to_string(port) + " is above 65535; the address is taken as having no port";
  EXPECT_EQ(log.texts("backend::ofd"), (std::vector<std::string>{warning, warning}));  // one per pass
  EXPECT_EQ(log.lines("warning").size(), 2u);
  EXPECT_TRUE(confirmed(kkt).empty());
}

TEST(OfdPass, UnreachableOperatorIsOneDebugLineAndTheDriveIsNotTold) {
  auto state = drive_with_documents(1);
  // The address names the port given by fake_operator::unused_port(), so the connect fails.
  point_ofd_at(state, fake_operator::unused_port());
  TestDevice kkt(state);
  LogCapture log(Level::trace);

  EXPECT_TRUE(pass(kkt));
  const auto lines = log.lines("debug [backend::ofd] ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("debug [backend::ofd] cannot connect to ofd: ")) << lines[0];
  // Something must follow the prefix: the client's error text is not empty.
  EXPECT_GT(lines[0].size(), std::string("debug [backend::ofd] cannot connect to ofd: ").size());
  EXPECT_EQ(log.texts("backend::ofd").size(), 1u);
  // Only parameter reads: after a failed connect the drive is neither asked for its number nor
  // told that the transport is down.
  EXPECT_TRUE(std::ranges::all_of(kkt.commands(), [](auto c) { return c == kReadParameter; }));
}

TEST(OfdPass, EmptyDriveStillConnectsAndEndsWithTransportDown) {
  FakeServer fake(ContainerKind::Operator);
  // The drive points at the fake and holds zero documents.
  TestDevice kkt(documents_for(fake, 0));
  LogCapture log(Level::trace);

  EXPECT_TRUE(pass(kkt));
  EXPECT_TRUE(eventually([&] { return fake.connections() == 1; }));  // the fake may accept late
  EXPECT_TRUE(fake.requests().empty());
  const auto commands = kkt.commands();
  // The drive's number is read once, before the drive is asked for a message.
  EXPECT_EQ(count_of(commands, kFsNumber), 1);
  // The exchange status is how the pass learns the drive has no message; no message is begun.
  EXPECT_GE(count_of(commands, kExchangeStatus), 1);
  EXPECT_EQ(count_of(commands, kMessageBegin), 0);
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back(), kTransportStatus);
  // The last command's payload is a single zero byte, the same payload every pass ends with in
  // these tests.
  EXPECT_EQ(kkt.payloads_of(kTransportStatus).back(), Bytes{0});
  // An empty drive is a normal pass, not an error.
  EXPECT_TRUE(log.lines("info").empty());
}

TEST(OfdPass, TwoMessagesGoInOrderOverOneConnectionEachAnsweredBeforeTheNext) {
  FakeServer fake(ContainerKind::Operator);
  // The fake then checks the drive number in each request and records any mismatch as a violation.
  fake.expect_drive_number(kDriveNumber);
  TestDevice kkt(documents_for(fake, 2));

  EXPECT_TRUE(pass(kkt));
  using Sent = std::vector<std::pair<std::size_t, std::uint32_t>>;
  // Both documents came on connection 0, document 1 before document 2.
  EXPECT_EQ(documents_sent(fake), (Sent{{0, 1}, {0, 2}}));
  EXPECT_EQ(confirmed(kkt), (std::vector<std::uint32_t>{1, 2}));
  const auto commands = kkt.commands();
  // The drive gets the first receipt before it begins the second message, so each answer is handed
  // back before the next message is read.
  EXPECT_LT(index_of(commands, kOperatorReceipt, 1), index_of(commands, kMessageBegin, 2));
  EXPECT_EQ(count_of(commands, kOperatorReceipt), 2);
  EXPECT_EQ(commands.back(), kTransportStatus);
  EXPECT_EQ(kkt.payloads_of(kTransportStatus).back(), Bytes{0});
  // gtest builds the streamed message only when the check fails, so front() is called only when
  // there is a violation.
  EXPECT_TRUE(fake.violations().empty()) << fake.violations().front();
}

TEST(OfdPass, ProtocolVersionFollowsTheDrivesFormatVersion) {
  // Each pair is the drive's format version and the two header bytes the fake must receive for it.
  const std::vector<std::pair<std::uint8_t, Bytes>> cases{{2, {0x01, 0x05}}, {4, {0x01, 0x20}}};
  for (const auto& [ffd, version] : cases) {
    SCOPED_TRACE(int(ffd));
    FakeServer fake(ContainerKind::Operator);
    TestDevice kkt(documents_for(fake, 1, ffd));
    EXPECT_TRUE(pass(kkt));
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Bytes 6 and 7 of the container header are compared with the pair listed for the drive's
    // format version.
    EXPECT_EQ(Bytes(requests[0].header.begin() + 6, requests[0].header.begin() + 8), version);
    EXPECT_TRUE(fake.violations().empty());
  }
}

// `behaviour` scripts the fake's answer to the first message; `text` is the exact error text
// expected after "ofd task error: ".
struct FailedExchange {
  const char* name;
  Behaviour behaviour;
  std::string text;
};

class OfdPassFailedExchange : public ::testing::TestWithParam<FailedExchange> {};

TEST_P(OfdPassFailedExchange, StopsTheLoopClosesAndResetsTheTransport) {
  FakeServer fake(ContainerKind::Operator);
  fake.script(GetParam().behaviour);
  TestDevice kkt(documents_for(fake, 2));
  LogCapture log(Level::trace);

  EXPECT_TRUE(pass(kkt, quick_options(std::chrono::hours(1), 200ms)));
  // The pass still returns success: a failed exchange inside the message loop is logged once at
  // info level, not returned.
  EXPECT_EQ(log.lines("info"), (std::vector<std::string>{"info [backend::ofd] ofd task error: " + GetParam().text}));
  EXPECT_TRUE(log.contains("debug [ofd_client] OfdClient::disconnet()"));
  EXPECT_EQ(fake.requests().size(), 1u);  // the loop stopped at the first message
  EXPECT_EQ(count_of(kkt.commands(), kOperatorReceipt), 0);
  // The transport-down command still comes last, after the failure, and no receipt reached the
  // drive, so the document stays for a later pass.
  EXPECT_EQ(kkt.commands().back(), kTransportStatus);
  EXPECT_EQ(kkt.payloads_of(kTransportStatus).back(), Bytes{0});
  EXPECT_TRUE(confirmed(kkt).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OfdPassFailedExchange,
    ::testing::Values(FailedExchange{"Silent", Behaviour::NeverAnswer, "Таймаут"},
                      FailedExchange{"Closed", Behaviour::CloseAfterReading, "Соединение с ОФД закрыто"},
                      FailedExchange{"HalfContainer", Behaviour::HalfContainer, "bytes remaining on stream"},
                      FailedExchange{"ForeignKind", Behaviour::ForeignKind,
                                     "Неожиданный заголовок сообщения: dd80caa1 (2a08410a)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OfdPass, EmptyAnswerOfTheDriveToTheReceiptStopsTheLoop) {
  FakeServer fake(ContainerKind::Operator);
  TestDevice kkt(documents_for(fake, 2));
  // The injected reply fault makes the drive's answer to the receipt command empty, the case the
  // test names.
  kkt.emulator.inject_for(kOperatorReceipt, {kkt_emulator::FaultKind::reply, 0, {}, false, {0, 0, 0, {}}});
  LogCapture log(Level::trace);

  EXPECT_TRUE(pass(kkt));
  EXPECT_EQ(log.lines("info"),
            (std::vector<std::string>{"info [backend::ofd] ofd task error: Ответ ККТ имеет неожиданный размер"}));
  EXPECT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(count_of(kkt.commands(), kMessageBegin), 1);  // no next message read
  EXPECT_EQ(kkt.payloads_of(kTransportStatus).back(), Bytes{0});
}

TEST(OfdPass, ARefusedReceiptLeavesTheDocumentForTheNextPass) {
  // A receipt for another document: the drive refuses it, and the next pass sends the message
  // again; the drive confirms it once.
  FakeServer fake(ContainerKind::Operator);
  // The fake's receipt names a document other than the one it was sent.
  fake.script(Behaviour::OtherDocument);
  TestDevice kkt(documents_for(fake, 1));
  LogCapture log(Level::trace);

  EXPECT_TRUE(pass(kkt));
  // The refusal is logged once at info level and the pass still succeeds.
  EXPECT_EQ(log.lines("info").size(), 1u);
  EXPECT_TRUE(confirmed(kkt).empty());
  EXPECT_TRUE(pass(kkt));
  // The second pass offers the same message again and the drive now confirms it, so the refusal
  // had left it in the drive.
  EXPECT_EQ(confirmed(kkt), (std::vector<std::uint32_t>{1}));
  using Sent = std::vector<std::pair<std::size_t, std::uint32_t>>;
  // Each pass opens its own connection (0, then 1) and both carry document 1.
  EXPECT_EQ(documents_sent(fake), (Sent{{0, 1}, {1, 1}}));
}

// ---- The task ---------------------------------------------------------------------------------

TEST(OfdTask, CancellationDuringTheWaitForAnAnswerEndsAtOnceAndResetsTheTransport) {
  FakeServer fake(ContainerKind::Operator);
  fake.script(Behaviour::NeverAnswer);
  TestDevice kkt(documents_for(fake, 1));
  LogCapture log(Level::trace);
  Runtime rt;
  util::Notify wake;
  // With an hour between passes, only the wake-up below can start a pass.
  rt.spawn(run_ofd_task(rt.token, wake, kkt.device, quick_options(std::chrono::hours(1), 300s)));

  ASSERT_TRUE(wake_when_waiting(wake));
  // The message is now out and the fake will never answer it.
  ASSERT_TRUE(fake.wait_for_requests(1, 5s));
  const auto cancelled_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(rt.stop());
  // Stopping takes under two seconds although the answer never comes: cancellation cuts the wait
  // short.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 2s);
  // The supervisor's line for a normal end.
  EXPECT_TRUE(log.contains("debug [backend::ofd] ofd task cancelled"));
  EXPECT_TRUE(log.contains("debug [ofd_client] OfdClient::disconnet()"));
  // Cancellation is not logged as an error.
  EXPECT_TRUE(log.lines("info").empty());
  EXPECT_EQ(kkt.payloads_of(kTransportStatus).back(), Bytes{0});
  EXPECT_EQ(count_of(kkt.commands(), kOperatorReceipt), 0);
}

TEST(OfdTask, AlreadyCancelledTokenEndsAtOnceWithoutALine) {
  TestDevice kkt(drive_with_documents(1));
  LogCapture log(Level::trace);
  util::CancellationToken token;
  token.cancel();
  // With the token already cancelled, the supervisor returns before starting the task: no log line
  // and no register command.
  run_sync(run_ofd_task(token, util::Notify(), kkt.device, quick_options(1ms)));
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(kkt.commands().empty());
}

TEST(OfdTask, PassesComeOneIntervalApartAndAPanicRestartsWithAWait) {
  // The first read of the address throws inside the register: the task ends abnormally, the
  // supervisor restarts it, and the restarted task waits a whole interval before its pass.
  constexpr auto kInterval = 300ms;
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> reads;
  auto table = kkt_emulator::CommandTable::standard();
  auto read_parameter = *table.find(kReadParameter);
  // The replacement wraps the standard handler and records the time of each read under the mutex,
  // since the emulator and the test thread both touch `reads`.
  table.add(kReadParameter, [&, read_parameter](kkt_emulator::CommandContext& ctx) {
    bool first = false;
    {
      std::lock_guard lock(mutex);
      reads.push_back(std::chrono::steady_clock::now());
      first = reads.size() == 1;
    }
    // Only the first read throws; from then on reads go to the standard handler.
    if (first) throw std::runtime_error("emulated internal failure");
    return read_parameter(ctx);
  });
  TestDevice kkt(drive_with_documents(1), table);
  LogCapture log(Level::trace);
  Runtime rt;
  const auto started = std::chrono::steady_clock::now();
  rt.spawn(run_ofd_task(rt.token, util::Notify(), kkt.device, quick_options(kInterval)));

  // The second read is the first pass of the restarted task.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return reads.size() >= 2;
  }));
  ASSERT_TRUE(rt.stop());
  {
    std::lock_guard lock(mutex);
    // The first pass waited a whole interval from the start.
    EXPECT_GE(reads[0] - started, kInterval);
    // The restart waited a whole interval again instead of passing at once.
    EXPECT_GE(reads[1] - reads[0], kInterval);
  }
  // Exactly one warning: the restarted task did not end abnormally again.
  EXPECT_EQ(log.lines("warning [backend::ofd] "),
            (std::vector<std::string>{"warning [backend::ofd] ofd task paniking: emulated internal failure"}));
  EXPECT_TRUE(log.contains("debug [backend::ofd] ofd task cancelled"));
}

TEST(OfdTask, AnyDocumentWakesItAndAWakeUpDuringAPassStartsTheNextPassAtOnce) {
  FakeServer fake(ContainerKind::Operator);
  // A 300 ms answer delay keeps the first pass running long enough for the second wake-up to land
  // inside it.
  fake.script({{Behaviour::DelayedAnswer, 300ms}});
  TestDevice kkt(documents_for(fake, 1));
  TestStorage db;
  Runtime rt;
  auto tasks = start(rt.executor(), rt.token, kkt.device, db.storage(), quick_options());  // passes an hour apart
  const auto ofd_notify = tasks.ofd_notify;
  const auto ism_notify = tasks.ism_notify;
  rt.adopt(std::move(tasks));

  // Both tasks are waiting on their signals before the first document is announced.
  ASSERT_TRUE(eventually([&] { return ofd_notify.waiters() == 1 && ism_notify.waiters() == 1; }));
  // An FFD 1.05 document wakes only the operator task.
  kkt.device.notify_document_registered(false);  // an FFD 1.05 document
  ASSERT_TRUE(fake.wait_for_requests(1, 5s));
  EXPECT_EQ(fake.connections(), 1u);
  kkt.device.notify_document_registered(false);  // during the pass: kept for the next one
  ASSERT_TRUE(eventually([&] { return confirmed(kkt).size() == 1 && fake.connections() == 2; }, 5s))
      << "the second pass follows the first at once, not an interval later";
  // Waiting another 300 ms shows no third pass follows.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(fake.connections(), 2u) << "one kept wake-up, one pass";
  // The second pass found nothing left to send, so the document is confirmed once.
  EXPECT_EQ(confirmed(kkt), std::vector<std::uint32_t>{1});
  // The marking-system task slept through both: it never asked the drive anything.
  EXPECT_EQ(count_of(kkt.commands(), kFsValidity), 0);
  // The marking-system task is still waiting on its signal.
  EXPECT_EQ(ism_notify.waiters(), 1u);
  EXPECT_TRUE(rt.stop());
}

TEST(ExchangeOptions, DefaultsAreTheServicesDurations) {
  const ExchangeOptions options;
  // The service's durations: 30 s between passes, 30 s to connect, 30 s to write, 300 s to read.
  EXPECT_EQ(options.pass_interval, std::chrono::seconds(30));
  EXPECT_EQ(options.client.connect_timeout, std::chrono::seconds(30));
  EXPECT_EQ(options.client.write_timeout, std::chrono::seconds(30));
  EXPECT_EQ(options.client.read_timeout, std::chrono::seconds(300));
}

}  // namespace backend::ofd::detail_ofd_task_test
