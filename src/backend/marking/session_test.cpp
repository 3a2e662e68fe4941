// The code registration session against the register emulator (in-process): opening, closing
// and the entry checks, the timer that closes a forgotten session, and the request state that a
// code's slot tells.

#include "backend/marking/session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "backend/marking/codes.hpp"
#include "backend/marking/test_support.hpp"
#include "kkt_device/test_support.hpp"
#include "util/log_capture.hpp"

namespace backend::marking::detail_session_test {

using namespace std::chrono_literals;
using kkt_device::testing::count_of;
using testing::kCheckCode;
using testing::kClearTable;
using testing::kConfirmCode;
using testing::kFfdVersion;
using testing::quick_options;
using testing::Rig;

using Kind = RequestState::Kind;
using Clock = std::chrono::steady_clock;

// The text the session's steps give when it is not open, held as a string for comparisons.
const std::string kNotOpen(kSessionNotOpen);

// Gives the MarkingError's text, or a marked debug string for any other error, so a wrong error
// kind fails the comparison visibly instead of dereferencing null.
std::string marking_text(const Error& error) {
  const auto* marking = error.get<Error::MarkingError>();
  return marking ? std::string(marking->text) : "not a MarkingError: " + error.debug_string();
}

// A confirmed code in the session's table (offline: the drive checks it, nobody else).
void confirm_one(Rig& rig, const std::string& uid, const std::string& code) {
  // With the rig's drive offline, no online check is involved between the request and the
  // confirmation.
  const auto requested = rig.request(testing::request_for(uid, code));
  ASSERT_TRUE(requested) << requested.error();
  const auto confirmed = rig.confirm(uid, true);
  ASSERT_TRUE(confirmed) << confirmed.error();
}

// Runs open, reopen, close and a second close against one rig, checking the drive commands each
// sends and what the session keeps.
TEST(MarkingSession, OpenAndCloseClearTheDriveTableAndTheSession) {
  util::log::LogCapture log;
  Rig rig;
  EXPECT_FALSE(rig.session().is_open());
  EXPECT_EQ(marking_text(rig.session().request_state().error()), kNotOpen);

  ASSERT_TRUE(rig.open());
  // Opening queries the FFD version and then clears the drive's code table, in that order.
  EXPECT_EQ(rig.new_commands(), (std::vector<std::uint16_t>{kFfdVersion, kClearTable}));
  EXPECT_TRUE(rig.session().is_open());
  EXPECT_EQ(rig.session().request_state().value(), RequestState{});
  ASSERT_NO_FATAL_FAILURE(confirm_one(rig, "u1", testing::kEan13));
  EXPECT_EQ(rig.session().checked_codes().size(), 1u);

  // Reopening empties the session and keeps it open.
  ASSERT_TRUE(rig.open());
  EXPECT_TRUE(rig.session().is_open());
  EXPECT_TRUE(rig.session().checked_codes().empty());

  ASSERT_NO_FATAL_FAILURE(confirm_one(rig, "u2", testing::kEan13));
  // A current request made straight on the session, with no drive command, so close must drop it
  // as well.
  ASSERT_TRUE(rig.session().begin_request("u3", testing::bytes_of(testing::kShortCode)));
  // Discards the commands so far so the next comparison sees only those of the close.
  rig.new_commands();
  ASSERT_TRUE(rig.close());
  EXPECT_EQ(rig.new_commands(), (std::vector<std::uint16_t>{kFfdVersion, kClearTable}));
  EXPECT_FALSE(rig.session().is_open());
  EXPECT_TRUE(rig.session().checked_codes().empty());
  EXPECT_EQ(rig.session().current_request(), std::nullopt);

  // Closing a closed session succeeds and still clears the drive's table.
  ASSERT_TRUE(rig.close());
  EXPECT_EQ(rig.new_commands(), (std::vector<std::uint16_t>{kFfdVersion, kClearTable}));
  EXPECT_EQ(log.lines("trace [backend::marking] marking session timer started").size(), 1u)
      << "the reopen kept the first open's timer";
  // The timer hears its stop on the runtime's thread, after the close has returned.
  EXPECT_TRUE(testing::eventually(
      [&] { return log.lines("trace [backend::marking] marking session timer stopped").size() == 1u; }));
}

TEST(MarkingSession, DemoModeRefusesEveryOperationAndSendsNothing) {
  Rig rig;
  rig.backend.session->set_demo_mode(true);
  const auto expect_demo = [](const Error& error) {
    const auto* business = error.get<Error::BusinessError>();
    ASSERT_NE(business, nullptr) << error;
    EXPECT_EQ(business->text, "Операция не допустима в демо-режиме.");
    EXPECT_EQ(error.to_reply().code, 1u);
  };
  expect_demo(rig.open().error());
  expect_demo(rig.close().error());
  expect_demo(rig.request(testing::request_for("u1", testing::kEan13)).error());
  expect_demo(rig.result().error());
  expect_demo(rig.confirm("u1", true).error());
  // The demo check comes before any drive command, even the version query.
  EXPECT_TRUE(rig.commands().empty());
  EXPECT_FALSE(rig.session().is_open());
}

TEST(MarkingSession, AnFfd105DriveGetsOnlyTheVersionQuery) {
  Rig rig(kkt_device::testing::fiscal_state(2, true, 1, kkt_device::testing::registration_with(false, true)));
  const auto wrong_ffd = [](const Error& error) { return error.get<Error::WrongFiscalStorageFfd>() != nullptr; };
  EXPECT_TRUE(wrong_ffd(rig.open().error()));
  EXPECT_TRUE(wrong_ffd(rig.close().error()));
  EXPECT_TRUE(wrong_ffd(rig.request(testing::request_for("u1", testing::kEan13)).error()));
  EXPECT_TRUE(wrong_ffd(rig.result().error()));
  EXPECT_TRUE(wrong_ffd(rig.confirm("u1", true).error()));
  // Each of the five operations sends just the version query and stops at the wrong FFD.
  EXPECT_EQ(rig.commands(), std::vector<std::uint16_t>(5, kFfdVersion));
  EXPECT_FALSE(rig.session().is_open());
}

// Open and close change the session only after the drive's table is cleared, so a refused clearing
// leaves the open state, the table and the current request as they were.
TEST(MarkingSession, AFailedTableClearingLeavesTheSessionAsItWas) {
  Rig rig;
  ASSERT_TRUE(rig.open());
  ASSERT_NO_FATAL_FAILURE(confirm_one(rig, "u1", testing::kEan13));
  const auto requested = rig.request(testing::request_for("u2", testing::kShortCode));
  ASSERT_TRUE(requested) << requested.error();
  const auto table = rig.session().checked_codes();

  for (const bool opening : {true, false}) {
    // The reply fault for the clearing command is injected anew for each pass.
    rig.t.kkt.emulator.inject_for(kClearTable, {kkt_emulator::FaultKind::reply, 0, {}, false, {0, 0, 0x02, {}}});
    const auto failed = opening ? rig.open() : rig.close();
    ASSERT_FALSE(failed);
    // The failure is reported as the drive's DeviceError, not as a marking error.
    EXPECT_NE(failed.error().get<kkt_device::DeviceError>(), nullptr) << failed.error();
    EXPECT_TRUE(rig.session().is_open());
    EXPECT_EQ(rig.session().checked_codes(), table);
    ASSERT_TRUE(rig.session().current_request());
    EXPECT_EQ(rig.session().current_request()->uid, "u2");
  }
}

TEST(MarkingSession, RequestStateFollowsTheSlotsPermit) {
  Rig rig;
  ASSERT_TRUE(rig.open());
  auto begun = rig.session().begin_request("u1", {0x41});
  ASSERT_TRUE(begun) << begun.error();
  auto& [slot, permit] = *begun;
  // begin_request hands back the slot's permit still taken, which a reader sees as a check in
  // progress.
  EXPECT_EQ(rig.session().request_state().value(), (RequestState{Kind::InProgress, "u1", std::nullopt}));
  // While the check runs, a confirmation is refused as well.
  EXPECT_EQ(marking_text(rig.confirm("u1", true).error()), "Запрос КМ выполняется.");

  // Giving the permit back without writing a result reads as a check that finished with none.
  permit.unlock();
  EXPECT_EQ(rig.session().request_state().value(), (RequestState{Kind::FinishedWithoutResult, "u1", std::nullopt}));

  // A result written by the permit's holder is read once the permit is back.
  auto again = slot->permit.try_lock();
  ASSERT_TRUE(again);
  slot->check_result = CheckResult{.result_byte = 0x0F, .request_result = 0x02};
  // Readers only try the permit, so a result written while it is held stays unseen and the state
  // is still in progress.
  EXPECT_EQ(rig.session().request_state().value().kind, Kind::InProgress);
  again->unlock();
  EXPECT_EQ(rig.session().request_state().value(), (RequestState{Kind::Done, "u1", slot->check_result}));

  // Dropping the request leaves the slot to its other holders.
  rig.session().clear_request();
  EXPECT_EQ(rig.session().request_state().value(), RequestState{});
  EXPECT_TRUE(slot->check_result);
}

TEST(MarkingSession, CheckedCodesIsACopy) {
  Rig rig;
  ASSERT_TRUE(rig.open());
  ASSERT_NO_FATAL_FAILURE(confirm_one(rig, "u1", testing::kEan13));
  // The copy is taken under the session's lock and can then be changed freely without touching the
  // session's table.
  auto copy = rig.session().checked_codes();
  ASSERT_EQ(copy.size(), 1u);
  copy.clear();
  EXPECT_EQ(rig.session().checked_codes().size(), 1u);
}

// The timer's periods: the session lives `kLifetime` from the open that started its timer.
constexpr auto kLifetime = 1500ms;

TEST(MarkingSessionTimer, ExpiryClearsTheSessionAndLaterRequestsFail) {
  util::log::LogCapture log;
  // quick_options shortens the session's lifetime to kLifetime so that expiry happens within the
  // test.
  Rig rig(testing::ffd12_drive(true), quick_options(kLifetime));
  ASSERT_TRUE(rig.open());
  ASSERT_NO_FATAL_FAILURE(confirm_one(rig, "u1", testing::kEan13));
  ASSERT_TRUE(rig.request(testing::request_for("u2", testing::kShortCode)));

  // Expiry runs on the rig's runtime, so the test polls for the closed session.
  ASSERT_TRUE(testing::eventually([&] { return !rig.session().is_open(); }));
  EXPECT_TRUE(rig.session().checked_codes().empty());
  EXPECT_EQ(rig.session().current_request(), std::nullopt);
  EXPECT_TRUE(log.contains("debug [backend::marking] marking session expired"));

  rig.new_commands();
  // After expiry each step fails with the not-open text.
  EXPECT_EQ(marking_text(rig.request(testing::request_for("u3", testing::kShortCode)).error()), kNotOpen);
  EXPECT_EQ(rig.new_commands(), (std::vector<std::uint16_t>{kFfdVersion})) << "the session is checked first";
  EXPECT_EQ(marking_text(rig.result().error()), kNotOpen);
  EXPECT_EQ(marking_text(rig.confirm("u2", true).error()), kNotOpen);
}

TEST(MarkingSessionTimer, ReopeningKeepsTheFirstOpensPeriod) {
  util::log::LogCapture log;
  Rig rig(testing::ffd12_drive(true), quick_options(kLifetime));
  const auto opened = Clock::now();
  ASSERT_TRUE(rig.open());
  // The reopen comes at 0.6 of the period, while the first timer is still running.
  std::this_thread::sleep_until(opened + kLifetime * 6 / 10);
  ASSERT_TRUE(rig.open());
  ASSERT_TRUE(rig.session().is_open());

  // A restarted period would end at 1.6 periods after the first open.
  ASSERT_TRUE(testing::eventually([&] { return !rig.session().is_open(); }, kLifetime));
  // Ending before 1.45 periods shows that the first open's period held, leaving a margin below the
  // 1.6 that a restart would give.
  EXPECT_LT(Clock::now() - opened, kLifetime * 145 / 100);
  EXPECT_EQ(log.lines("trace [backend::marking] marking session timer started").size(), 1u);
}

TEST(MarkingSessionTimer, CloseThenOpenStartsANewPeriod) {
  util::log::LogCapture log;
  Rig rig(testing::ffd12_drive(true), quick_options(kLifetime));
  const auto first = Clock::now();
  ASSERT_TRUE(rig.open());
  std::this_thread::sleep_until(first + kLifetime * 6 / 10);
  ASSERT_TRUE(rig.close());
  // Waiting for the stop trace ensures the first timer has ended, so the reopen starts a new one.
  ASSERT_TRUE(testing::eventually(
      [&] { return log.contains("trace [backend::marking] marking session timer stopped"); }));
  const auto second = Clock::now();
  ASSERT_TRUE(rig.open());

  // The first timer's period is over; the session lives on under the second one.
  std::this_thread::sleep_until(first + kLifetime * 12 / 10);
  // At 1.2 periods the first timer would have expired the session; because it was stopped, only
  // the second timer counts.
  EXPECT_TRUE(rig.session().is_open());
  ASSERT_TRUE(testing::eventually([&] { return !rig.session().is_open(); }));
  // The expiry comes a full period after the second open, not after the first.
  EXPECT_GE(Clock::now() - second, kLifetime);
  EXPECT_EQ(log.lines("trace [backend::marking] marking session timer started").size(), 2u);
  EXPECT_EQ(log.lines("debug [backend::marking] marking session expired").size(), 1u);
}

TEST(MarkingSessionTimer, AStopSentBeforeTheTimerWaitsIsStillHeard) {
  auto [sender, receiver] = codes::TimerChannel::make();
  EXPECT_TRUE(receiver.fed_by(*sender));
  // The stop is sent and the sender dropped before anyone receives, so the message waits in the
  // channel and is heard instead of Closed.
  sender->send_stop();
  sender.reset();
  EXPECT_EQ(backend::testing::TestBackend::run(receiver.receive()), codes::TimerMessage::Stop);

  auto [other, closed] = codes::TimerChannel::make();
  // A receiver is fed only by its own channel's sender, which is what expire relies on to ignore
  // old timers.
  EXPECT_FALSE(closed.fed_by(*std::get<0>(codes::TimerChannel::make())));
  other.reset();
  // With the sender dropped and no stop sent, the receiver hears Closed.
  EXPECT_EQ(backend::testing::TestBackend::run(closed.receive()), codes::TimerMessage::Closed);
}

TEST(MarkingSessionTimer, AnExpiredTimerOfAClosedAndReopenedSessionClearsNothing) {
  Rig rig(testing::ffd12_drive(true), quick_options(kLifetime));
  auto [sender, stale] = codes::TimerChannel::make();
  ASSERT_TRUE(rig.open());
  // The stale receiver's channel is not the session's timer channel, so expire returns without
  // closing anything.
  rig.session().expire(stale);
  EXPECT_TRUE(rig.session().is_open()) << "the session's timer is another one";
}

}  // namespace backend::marking::detail_session_test
