// The online check of a marking code against the register emulator (in-process, its code pending
// since 0xB1) and the fake marking system on loopback: what goes to the drive and to the marking
// system, the verdict in the slot, the shift flags in the database, the failures, the register
// session around 0xB6, and the slot's permit given back once whatever happens.

#include "backend/marking/online_check.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/marking/shift_state.hpp"
#include "backend/test_support.hpp"
#include "fake_operator/fake_operator.hpp"
#include "kkt_device/fs_state.hpp"
#include "kkt_device/test_support.hpp"
#include "ofd_bodies/bodies.hpp"
#include "util/hex.hpp"
#include "util/log_capture.hpp"

namespace backend::marking::detail_online_check_test {

using backend::testing::TestBackend;
using fake_operator::CodeCheckReply;
using fake_operator::ContainerKind;
using fake_operator::FakeServer;
using fake_operator::check_records;
using kkt_device::testing::Bytes;
using kkt_device::testing::Commands;
using kkt_device::testing::count_ending;
using kkt_device::testing::fs_command;
using kkt_device::testing::hex;
using namespace std::chrono_literals;

// Command codes as the emulator records them, made with fs_command from the drive opcodes; tests
// compare the recorded sequence and payloads against these.
constexpr std::uint16_t kFormRequest = fs_command(0xB5);
constexpr std::uint16_t kFsNumber = fs_command(0x31);
constexpr std::uint16_t kCheckAnswer = fs_command(0xB6);
// The drive number the fake marking system is told to expect; the header test below splices it
// into the expected container header byte for byte.
const std::string kDrive = "9999078900012345";
// The code the emulator holds pending, so 0xB5 has a code to form a request for; it also appears
// unchanged in what the fake receives and in the answer passed back with 0xB6.
const Bytes kCode = [] {
  const std::string text = "0104600439931256215Mfx8l";
  return Bytes(text.begin(), text.end());
}();
// The drive's result byte for the pending code (the emulator's default).
constexpr std::uint8_t kResultByte = 0x0F;

// Request data of every kind and their records, in the drive's order.
const CodeRequestData kFullData{1.5, kkt_device::marking::Fraction{1, 2}, 2, 0, 0};
// The 0xB5 payload the drive builds from kFullData, kept as raw bytes and compared unchanged with
// what the drive sent and what the fake received.
const Bytes kFullRecords = hex(
    "D3 07 01 00 02  FF 03 02 00 01 0F  3C 08 01 00 00  0B 05 0A 00 0D 05 01 00 01 0E 05 01 00 02  36 08 01 00 00");

// Builds one check setup per test: a fake marking system, a test backend whose emulator has kCode
// pending, two drives of which only FN-2 (id 2) is current, and a connected session, so flags land
// in row 2 and row 1 shows what must stay untouched.
struct Rig {
  // Without a pending code the drive refuses 0xB5, which is how
  // RegisterFailuresAreTheRegistersErrors makes the first step fail.
  Rig() : tb(pending_code()) {
    ism.expect_drive_number(kDrive);
    tb.exec("INSERT INTO cashbox (id, number) VALUES (1, 'SN-1');"
            "INSERT INTO fiscal_drive (id, cashbox_id, number, current) VALUES (1, 1, 'FN-1', 0), (2, 1, 'FN-2', 1);");
    // merge_shift_flags needs session->current() to succeed;
    // WithoutACurrentDriveTheCheckStillSucceeds swaps in a fresh SessionStore to make it fail.
    tb.backend.session->connect({1, 2});
    // Loose limits for loopback; tests that wait for a timeout lower read_timeout afterwards.
    options.online_check = {2000ms, 2000ms, 2000ms};
  }

  static kkt_emulator::State pending_code() {
    kkt_emulator::State state;
    state.marking.pending_code = kCode;
    return state;
  }

  MarkingSystemAddress address() const { return {"127.0.0.1", ism.port()}; }

  // A new slot, born with its permit taken.
  util::AsyncMutex::Guard new_slot() {
    // Each call replaces the previous slot, so a Rig follows one check at a time; try_lock
    // succeeds on a fresh slot, and the guard it gives is moved into the check, which unlocks it
    // when it ends.
    slot = std::make_shared<ResultSlot>();
    auto permit = slot->permit.try_lock();
    EXPECT_TRUE(permit.has_value());
    return std::move(*permit);
  }

  // Runs the check to completion; data defaults to kFullData.
  Result<void> check(const CodeRequestData& data = kFullData) {
    auto permit = new_slot();
    return TestBackend::run(check_code_online(tb.backend, address(), data, slot, std::move(permit), options));
  }

  // The permit is free, and once taken nothing frees it behind its holder's back.
  ::testing::AssertionResult permit_given_back_once() const {
    // The first try_lock succeeds only if the check gave the permit back; while `taken` still
    // holds it, a second try_lock must fail, and success would mean something freed it a second
    // time.
    auto taken = slot->permit.try_lock();
    if (!taken) return ::testing::AssertionFailure() << "the permit is still taken";
    if (slot->permit.try_lock()) return ::testing::AssertionFailure() << "the permit was given back twice";
    return ::testing::AssertionSuccess();
  }

  // One string per row, in column order fiscal_drive_id, tag2112_bit1, tag2112_bit2, tag2113_bit0,
  // tag2113_bit1; "2|1|0|1|0" reads: drive 2 with tag2112_bit1 and tag2113_bit0 set.
  std::vector<std::string> flags() {
    return tb.rows("SELECT fiscal_drive_id, tag2112_bit1, tag2112_bit2, tag2113_bit0, tag2113_bit1 "
                   "FROM marking_shift_state ORDER BY fiscal_drive_id");
  }

  // Declared before tb, so the fake server is built first and destroyed last.
  FakeServer ism{ContainerKind::MarkingSystem};
  TestBackend tb;
  MarkingOptions options;
  std::shared_ptr<ResultSlot> slot;
};

// Matches the capture's "level [target] text" form for the check's log target.
std::string error_line(const std::string& text) { return "error [backend::marking] " + text; }

TEST(OnlineCheck, TheVerdictReachesTheSlotAndTheShiftFlagsTheCurrentDrive) {
  util::log::LogCapture log(util::log::Level::debug);
  Rig rig;
  // Per FlagsOfChecksAddUpUntilTheShiftsReset, 2005 = 0x05 raises tag2112_bit1 and a 2105 value
  // raises tag2113_bit0, so this answer raises both flags.
  const Bytes records = check_records({{2100, 4}, {2102, 1}, {2105, 2}, {2005, 0x05}});
  rig.ism.set_code_check_answer({false, records});
  // Nothing reached the register before the check, so every command recorded afterwards is the
  // check's.
  ASSERT_EQ(rig.tb.kkt.commands(), Commands{});

  const auto checked = rig.check();
  ASSERT_TRUE(checked) << checked.error();

  // The request is formed before the drive number is read, and 0xB6 comes only after the marking
  // system has answered.
  EXPECT_EQ(rig.tb.kkt.commands(), (Commands{kFormRequest, kFsNumber, kCheckAnswer}));
  EXPECT_EQ(rig.tb.kkt.payloads_of(kFormRequest), std::vector<Bytes>{kFullRecords}) << "2003, 1023, 2108, 1291, 2102";
  ASSERT_EQ(rig.ism.code_checks(), (std::vector<ofd_bodies::CodeCheckRequest>{{kCode, kFullRecords}}))
      << "the drive's request, unchanged";
  const auto requests = rig.ism.requests();
  ASSERT_EQ(requests.size(), 1u);
  const Bytes body = ofd_bodies::code_check_request(kCode, kFullRecords);
  EXPECT_EQ(requests[0].body, body);
  // Fixed prefix, drive number, body length low byte first, fixed trailer; a 300-byte body would
  // give the length bytes 2C 01.
  const Bytes header = kkt_device::testing::concat(
      {hex("DD 80 CA A1  82 A2  00 01"), Bytes(kDrive.begin(), kDrive.end()),
       Bytes{static_cast<std::uint8_t>(body.size()), static_cast<std::uint8_t>(body.size() >> 8)},
       hex("14 00  00 00")});
  EXPECT_EQ(Bytes(requests[0].header.begin(), requests[0].header.end()), header);
  // gtest streams the message only on failure, so front() is called only when the list is not
  // empty.
  EXPECT_TRUE(rig.ism.violations().empty()) << rig.ism.violations().front();
  EXPECT_EQ(rig.tb.kkt.payloads_of(kCheckAnswer), std::vector<Bytes>{ofd_bodies::code_check_answer(kCode, false, records)})
      << "the marking system's answer, unchanged";

  // An assertion, since the checks below read the slot.
  ASSERT_TRUE(rig.permit_given_back_once());
  EXPECT_EQ(rig.slot->check_result, (CheckResult{kResultByte, std::nullopt, 4, 1, 2, std::nullopt, 0x05}));
  EXPECT_EQ(rig.flags(), std::vector<std::string>{"2|1|0|1|0"}) << "the current drive's row alone";

  // The answer's data is logged in spaced hex only because the capture records debug lines.
  EXPECT_TRUE(log.contains("debug [backend::marking] code check resp: " + util::to_spaced_hex(records)));
  // The register session ends with 0xB6; the connection to the marking system after it.
  const auto lines = log.lines();
  // The marking connection closes when `client` in check_code_online goes out of scope.
  const auto disconnect = std::ranges::find(lines, "debug [ofd_client] OfdClient::disconnet()");
  ASSERT_NE(disconnect, lines.end());
  // Three closes for the three register commands before the disconnect and no session line after
  // it: the register session is over before the marking connection ends.
  EXPECT_EQ(count_ending({lines.begin(), disconnect}, "[kkt_session] Session::close()"), 3);
  EXPECT_EQ(count_ending({disconnect, lines.end()}, "[kkt_session] Session::"), 0);

  // The next register operation opens the session again.
  ASSERT_TRUE(TestBackend::run(kkt_device::fs_get_number(rig.tb.backend.kkt.device())));
  // A fourth open and a final close show that the check left no register session open.
  EXPECT_EQ(log.lines().back(), "debug [kkt_session] Session::close()");
  EXPECT_EQ(count_ending(log.lines(), "[kkt_session] Session::open()"), 4);
}

// The fake's answer leaves the drive with no data, so read_check_answer fails and the flag merge
// is never reached.
TEST(OnlineCheck, AMarkingSystemWithoutDataGivesNoResult) {
  util::log::LogCapture log(util::log::Level::debug);
  Rig rig;
  rig.ism.set_code_check_answer({true, {}});
  const auto checked = rig.check();
  ASSERT_FALSE(checked);
  ASSERT_NE(checked.error().get<Error::MarkingError2>(), nullptr) << checked.error();
  // The number in the text is kResultByte: 0x0F printed by std::to_string as 15.
  EXPECT_EQ(checked.error().text(), "Ошибка при обработке ответа ИСМ (15).");
  EXPECT_EQ(rig.tb.kkt.commands(), (Commands{kFormRequest, kFsNumber, kCheckAnswer}));
  EXPECT_TRUE(log.contains(error_line("wrong marking response: 15")));
  EXPECT_TRUE(log.contains(error_line("cannot check marking code: Ошибка при обработке ответа ИСМ (15).")));
  // Without data only the error line is logged, never the debug dump.
  EXPECT_TRUE(log.lines("debug [backend::marking] code check resp").empty());
  EXPECT_EQ(rig.slot->check_result, std::nullopt);
  EXPECT_TRUE(rig.permit_given_back_once());
  // No flags were merged, so marking_shift_state stays empty.
  EXPECT_TRUE(rig.flags().empty());
  // Every session opened was also closed, even on this failure path.
  EXPECT_EQ(count_ending(log.lines(), "[kkt_session] Session::open()"),
            count_ending(log.lines(), "[kkt_session] Session::close()"));
}

// 2103 and 2104 are tags read_check_answer does not copy into the result, so the result holds only
// the result byte.
TEST(OnlineCheck, OnlyUnreadTagsGiveTheResultByteAloneAndNoFlag) {
  Rig rig;
  rig.ism.set_code_check_answer({false, check_records({{2103, 1}, {2104, 2}})});
  // Only planned_status is set, which gives the shorter 0xB5 payload checked below.
  const auto checked = rig.check({.planned_status = 1});
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(rig.tb.kkt.payloads_of(kFormRequest), std::vector<Bytes>{hex("D3 07 01 00 01")});
  EXPECT_EQ(rig.slot->check_result, CheckResult{kResultByte});
  EXPECT_TRUE(rig.permit_given_back_once());
  // With neither flag raised, merge_shift_flags returns before writing, so not even an empty row
  // appears.
  EXPECT_EQ(rig.tb.scalar("SELECT count(*) FROM marking_shift_state"), 0) << "nothing written, no row made";
}

// Row 1 is preset but not current, so it must come through every step and the reset unchanged.
TEST(OnlineCheck, FlagsOfChecksAddUpUntilTheShiftsReset) {
  Rig rig;
  rig.tb.exec("INSERT INTO marking_shift_state VALUES (1, 0, 1, 0, 1);");
  const struct {
    const char* what;
    Bytes records;
    std::vector<std::string> after;
  } steps[] = {
      {"2005 = 0x05", check_records({{2005, 0x05}}), {"1|0|1|0|1", "2|1|0|0|0"}},
      {"2105 = 1", check_records({{2005, 0x08}, {2105, 1}}), {"1|0|1|0|1", "2|1|0|1|0"}},
      {"2005 = 0x02, 2105 = 3", check_records({{2005, 0x02}, {2105, 3}}), {"1|0|1|0|1", "2|1|0|1|0"}},
  };
  // Flags only accumulate: step two adds tag2113_bit0 to step one's tag2112_bit1, and step three
  // raises neither, yet clears nothing.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    rig.ism.set_code_check_answer({false, step.records});
    ASSERT_TRUE(rig.check());
    EXPECT_EQ(rig.flags(), step.after);
  }
  // What the shift closing reads, then clears.
  EXPECT_EQ(TestBackend::run(load_shift_state(rig.tb.backend)).value(),
            (MarkingShiftState{.tag2112_bit1 = true, .tag2113_bit0 = true}));
  // The reset clears row 2 only; row 1 keeps its preset values.
  ASSERT_TRUE(TestBackend::run(reset_shift_state(rig.tb.backend)));
  EXPECT_EQ(TestBackend::run(load_shift_state(rig.tb.backend)).value(), MarkingShiftState{});
  EXPECT_EQ(rig.flags(), (std::vector<std::string>{"1|0|1|0|1", "2|0|0|0|0"}));
}

TEST(OnlineCheck, WithoutACurrentDriveTheCheckStillSucceeds) {
  util::log::LogCapture log(util::log::Level::debug);
  Rig rig;
  TestBackend& tb = rig.tb;
  Backend unconnected = tb.backend;
  // Only the session is replaced; a fresh SessionStore has no current drive, so session->current()
  // fails inside merge_shift_flags.
  unconnected.session = std::make_shared<SessionStore>();
  rig.ism.set_code_check_answer({false, check_records({{2005, 0x00}})});

  auto permit = rig.new_slot();
  const auto checked = TestBackend::run(
      check_code_online(unconnected, rig.address(), kFullData, rig.slot, std::move(permit), rig.options));
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(rig.slot->check_result, (CheckResult{kResultByte, std::nullopt, std::nullopt, std::nullopt,
                                                 std::nullopt, std::nullopt, 0x00}));
  // The merge failure is logged, while the check itself logs no failure and returns success.
  EXPECT_TRUE(log.contains(error_line("cannot update shift state: Требуется подключение к кассе.")));
  EXPECT_TRUE(log.lines("error [backend::marking] cannot check").empty());
  EXPECT_TRUE(rig.permit_given_back_once());
  EXPECT_TRUE(rig.flags().empty());
}

TEST(OnlineCheck, ADatabaseFailureCostsTheFlagsNotTheCheck) {
  util::log::LogCapture log(util::log::Level::debug);
  Rig rig;
  // Any insert into marking_shift_state now fails, and the first merge for drive 2 must insert its
  // row.
  rig.tb.exec("CREATE TRIGGER no_flags BEFORE INSERT ON marking_shift_state BEGIN SELECT RAISE(FAIL, 'locked'); END;");
  rig.ism.set_code_check_answer({false, check_records({{2105, 1}})});
  ASSERT_TRUE(rig.check());
  // The verdict still reaches the slot although the flags were lost.
  EXPECT_EQ(rig.slot->check_result->processing_code, 1);
  EXPECT_EQ(log.lines("error [backend::marking] cannot update shift state: ").size(), 1u) << log.text();
  EXPECT_TRUE(rig.permit_given_back_once());
}

// Runs `check` on an io_context of its own; while the fake has the request and the check waits
// for its answer, takes the register device's lock and runs a register operation. Gives whether
// that operation ended while the check was still waiting, and the check's result.
struct Probe {
  // True when a register operation finished while the check was still waiting for the marking
  // system.
  bool register_free_meanwhile = false;
  // True when the slot's permit was still taken while the check was waiting.
  bool slot_busy_meanwhile = false;
  // Set by the check's completion handler; empty means the check had not finished yet.
  std::optional<Result<void>> checked;
};

// Polls every 10 ms until done or the limit has passed, so 3000 ms allows at most 300 waits; it
// returns either way, and the caller must look for itself.
boost::asio::awaitable<void> wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  for (auto waited = 0ms; !done() && waited < limit; waited += 10ms) {
    timer.expires_after(10ms);
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
}

// Both coroutines share one single-threaded context, and run() returns once both have finished.
Probe probe_while_waiting(Rig& rig) {
  Probe probe;
  boost::asio::io_context context;
  auto permit = rig.new_slot();
  boost::asio::co_spawn(
      context, check_code_online(rig.tb.backend, rig.address(), kFullData, rig.slot, std::move(permit), rig.options),
      [&probe](std::exception_ptr, Result<void> result) { probe.checked = std::move(result); });
  auto probing = [](Rig& rig, Probe& probe) -> boost::asio::awaitable<void> {
    // The fake has the request, so the check is now suspended awaiting the reply.
    co_await wait_until([&] { return rig.ism.requests().size() == 1; }, 3000ms);
    probe.slot_busy_meanwhile = !rig.slot->permit.try_lock().has_value();
    const auto number = co_await kkt_device::fs_get_number(rig.tb.backend.kkt.device());
    // The register operation counts only if it ended before the check had completed.
    probe.register_free_meanwhile = number.has_value() && !probe.checked;
  };
  boost::asio::co_spawn(context, probing(rig, probe), boost::asio::detached);
  context.run();
  return probe;
}

TEST(OnlineCheck, ASilentMarkingSystemTimesOutWithoutTheRegister) {
  util::log::LogCapture log(util::log::Level::debug);
  Rig rig;
  // The check gives up after 1.5 s of silence, well after the probe's register operation.
  rig.options.online_check.read_timeout = 1500ms;
  rig.ism.script(fake_operator::Behaviour::NeverAnswer);

  const auto probe = probe_while_waiting(rig);
  EXPECT_TRUE(probe.slot_busy_meanwhile);
  EXPECT_TRUE(probe.register_free_meanwhile) << "the device lock is not held while the marking system is awaited";
  ASSERT_TRUE(probe.checked.has_value());
  ASSERT_FALSE(*probe.checked);
  ASSERT_NE(probe.checked->error().get<Error::MarkingError2>(), nullptr) << probe.checked->error();
  EXPECT_EQ(probe.checked->error().text(), "Таймаут");
  EXPECT_TRUE(log.contains(error_line("cannot check marking code: Таймаут")));
  EXPECT_EQ(kkt_device::testing::count_of(rig.tb.kkt.commands(), kCheckAnswer), 0) << "no answer for the drive";
  // The second 0x31 is the probe's, run while the check waited; 0xB6 never runs.
  EXPECT_EQ(rig.tb.kkt.commands(), (Commands{kFormRequest, kFsNumber, kFsNumber}));
  EXPECT_EQ(rig.slot->check_result, std::nullopt);
  EXPECT_TRUE(rig.permit_given_back_once());
}

TEST(OnlineCheck, AnUnreachableMarkingSystemIsAMarkingError) {
  util::log::LogCapture log(util::log::Level::debug);
  Rig rig;
  auto permit = rig.new_slot();
  // Nothing listens on this port, so connect fails after the register has already formed the
  // request and given the drive number.
  const auto checked = TestBackend::run(check_code_online(rig.tb.backend, {"127.0.0.1", fake_operator::unused_port()},
                                                          kFullData, rig.slot, std::move(permit), rig.options));
  ASSERT_FALSE(checked);
  ASSERT_NE(checked.error().get<Error::MarkingError2>(), nullptr) << checked.error();
  // The client's error text becomes the MarkingError2 text unchanged.
  EXPECT_EQ(checked.error().text(), "Connection refused") << "the client's own text";
  EXPECT_TRUE(log.contains(error_line("cannot check marking code: Connection refused")));
  EXPECT_EQ(rig.tb.kkt.commands(), (Commands{kFormRequest, kFsNumber}));
  EXPECT_TRUE(rig.permit_given_back_once());
}

TEST(OnlineCheck, RegisterFailuresAreTheRegistersErrors) {
  util::log::LogCapture log(util::log::Level::debug);
  {  // the drive refuses to form the request: nothing goes to the marking system
    Rig rig;
    // No pending code, so 0xB5 fails with a DeviceError before any connection to the marking
    // system.
    rig.tb.kkt.emulator.edit([](kkt_emulator::State& s) { s.marking.pending_code.reset(); });
    const auto checked = rig.check();
    ASSERT_FALSE(checked);
    ASSERT_NE(checked.error().get<kkt_device::DeviceError>(), nullptr) << checked.error();
    EXPECT_EQ(rig.ism.connections(), 0u);
    EXPECT_TRUE(rig.permit_given_back_once());
  }
  {  // no register connection configured
    Rig rig;
    // The very first register step fails, so the marking system is never contacted.
    rig.tb.kkt.disconnect();
    const auto checked = rig.check();
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().text(), "Требуется настройка подключения к ККТ.");
    EXPECT_EQ(rig.ism.connections(), 0u);
    EXPECT_TRUE(rig.permit_given_back_once());
  }
  {  // the register refuses the answer: the session is closed all the same
    Rig rig;
    // The drive refuses the 0xB6 answer; the check fails with the register's error.
    rig.tb.kkt.emulator.inject_for(kCheckAnswer, {kkt_emulator::FaultKind::reply, 0, {}, false, {0, 0x03, 0, {}}});
    const int closed = count_ending(log.lines(), "[kkt_session] Session::close()");
    const auto checked = rig.check();
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().text(),
              "ККТ не поддерживает работу с маркированными товарами. Требуется обновить прошивку.");
    EXPECT_TRUE(log.contains(error_line("cannot check marking code: " + checked.error().text())));
    // Three closes, as on success: the session still ends after the refused 0xB6.
    EXPECT_EQ(count_ending(log.lines(), "[kkt_session] Session::close()"), closed + 3);
    EXPECT_EQ(rig.slot->check_result, std::nullopt);
    EXPECT_TRUE(rig.permit_given_back_once());
    const int opened = count_ending(log.lines(), "[kkt_session] Session::open()");
    ASSERT_TRUE(TestBackend::run(kkt_device::fs_get_number(rig.tb.backend.kkt.device())));
    EXPECT_EQ(count_ending(log.lines(), "[kkt_session] Session::open()"), opened + 1) << "the next operation reopens";
  }
}

TEST(OnlineCheck, AWaitedCheckUnderTheRegisterLockCompletes) {
  Rig rig;
  auto permit = rig.new_slot();
  auto under_lock = [](Rig& rig, util::AsyncMutex::Guard permit) -> boost::asio::awaitable<Result<void>> {
    // The caller holds the register lock for the whole check; the check must still complete, or
    // TestBackend::run would not return.
    auto held = co_await rig.tb.backend.lock_kkt();
    co_return co_await check_code_online(rig.tb.backend, rig.address(), kFullData, rig.slot, std::move(permit),
                                         rig.options);
  };
  const auto checked = TestBackend::run(under_lock(rig, std::move(permit)));
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_TRUE(rig.slot->check_result.has_value());
}

TEST(OnlineCheck, ASpawnedCheckOutlivesItsStarterAndAnAbandonedOneGivesThePermitBack) {
  {
    Rig rig;
    auto permit = rig.new_slot();
    {
      boost::asio::io_context context;
      boost::asio::co_spawn(context,
                            spawn_online_check(rig.tb.backend, rig.address(), kFullData, rig.slot, std::move(permit),
                                               rig.options),
                            boost::asio::detached);
      // co_spawn does not run the coroutine before context.run, so the permit is still taken here.
      EXPECT_FALSE(rig.slot->permit.try_lock()) << "in progress";
      context.run();
    }
    // The context's scope has ended, yet the slot holds the result: the spawned check ran to its
    // end.
    EXPECT_TRUE(rig.slot->check_result.has_value());
    EXPECT_TRUE(rig.permit_given_back_once());
  }
  {  // the runtime goes away while the marking system is awaited
    Rig rig;
    // The read timeout is longer than the test waits, so the check is still suspended when the
    // context goes away.
    rig.options.online_check.read_timeout = 30s;
    rig.ism.script(fake_operator::Behaviour::NeverAnswer);
    auto permit = rig.new_slot();
    {
      boost::asio::io_context context;
      boost::asio::co_spawn(context,
                            spawn_online_check(rig.tb.backend, rig.address(), kFullData, rig.slot, std::move(permit),
                                               rig.options),
                            boost::asio::detached);
      const auto limit = std::chrono::steady_clock::now() + 5s;
      while (rig.ism.requests().empty() && std::chrono::steady_clock::now() < limit) context.run_for(20ms);
      ASSERT_EQ(rig.ism.requests().size(), 1u);
      EXPECT_FALSE(rig.slot->permit.try_lock());
    }
    // Destroying the context destroys the suspended check, and its destruction gives the permit
    // back without a result.
    EXPECT_EQ(rig.slot->check_result, std::nullopt);
    EXPECT_TRUE(rig.permit_given_back_once());
  }
}

}  // namespace backend::marking::detail_online_check_test
