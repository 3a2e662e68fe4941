// The marking-system task against the register emulator (in-process), a real database file and
// the fake marking system on loopback: when a pass stays silent, how notifications travel and are
// answered, which shift flags reach the database, and how the task wakes, ends and restarts.

#include "backend/ofd/ism_task.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "backend/ofd/exchange_test_support.hpp"
#include "fake_operator/fake_operator.hpp"
#include "kkt_device/ffd4/sample_documents.hpp"

namespace backend::ofd::detail_ism_task_test {

using namespace backend::ofd::testing;

// The command that reads the drive's FFD versions. The tests count it to tell how many passes
// reached the version check.
constexpr std::uint16_t kFfdVersions = fs_command(0x3A);
constexpr std::uint16_t kRegistrationTotals = fs_command(0x43);

// The fake marking system, a database knowing the emulated drive, and a register whose drive
// holds `notifications` notifications and points at the fake.
struct Rig {
  // `fake` is declared before `kkt`, so its port already exists when the initializer list builds
  // the register state from it.
  explicit Rig(int notifications = 1, std::function<void(kkt_emulator::State&)> change = {})
      : kkt(prepared(notifications, change, fake.port())) {
    db.add_drive();
  }

  // `change` runs after the address is set, so a case can override the address or empty the queue.
  static kkt_emulator::State prepared(int notifications, const std::function<void(kkt_emulator::State&)>& change,
                                      std::uint16_t port) {
    auto state = drive_with_notifications(notifications);
    point_ism_at(state, port);
    if (change) change(state);
    return state;
  }

  // Each call uses a fresh token that is never cancelled and runs the pass to completion on the
  // calling thread.
  Result<void> pass(const ExchangeOptions& options = quick_options()) {
    util::CancellationToken token;
    return run_sync(ism_exchange_pass(token, kkt.device, db.storage(), options));
  }
  // The commands of the notification exchange the drive received, in order.
  std::vector<std::uint16_t> exchange_commands() const {
    // The filter keeps only status reads, read begins, read cancels and receipts, so the other
    // register steps don't disturb the expected sequences.
    std::vector<std::uint16_t> out;
    for (auto c : kkt.commands())
      if (c == kMarkingStatus || c == kNotificationBegin || c == kNotificationCancel || c == kNotificationReceipt)
        out.push_back(c);
    return out;
  }
  // The number of notifications still held in the drive's queue.
  std::size_t pending() const { return kkt.state().marking.notifications.size(); }

  FakeServer fake{ContainerKind::MarkingSystem};
  TestStorage db;
  TestDevice kkt;
};

// ---- Passes that never reach the marking system --------------------------------------------------

struct SilentCase {
  const char* name;
  std::function<void(Rig&)> arrange;
  // The check that ended the pass shows up as the last command it sent to the register.
  std::uint16_t last_command;  // the pass's last command to the register
  std::size_t pending = 1;     // notifications left in the drive
};

class IsmPassSilent : public ::testing::TestWithParam<SilentCase> {};

// Each case breaks exactly one precondition and expects success, no connection attempt, no lines
// under backend::ofd, and an untouched queue.
TEST_P(IsmPassSilent, EndsWithoutConnectingOrLogging) {
  Rig rig;
  GetParam().arrange(rig);
  // The count is taken after arrange, because the autonomous case talks to the register while
  // arranging.
  const auto before = rig.kkt.commands().size();
  LogCapture log(Level::trace);

  EXPECT_TRUE(rig.pass());
  const auto commands = rig.kkt.commands();
  // The pass must have sent at least one command of its own, not just found the register idle.
  ASSERT_GT(commands.size(), before);
  EXPECT_EQ(commands.back(), GetParam().last_command);
  EXPECT_EQ(rig.fake.connections(), 0u);
  EXPECT_TRUE(log.texts("backend::ofd").empty());
  EXPECT_FALSE(log.contains("debug [ofd_client] OfdClient::connect()"));  // not even tried
  EXPECT_EQ(rig.pending(), GetParam().pending);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsmPassSilent,
    ::testing::Values(
        SilentCase{"Ffd105Drive",
                   [](Rig& rig) { rig.kkt.emulator.edit([](auto& s) { s.fs_docs.ffd_current = 2; }); }, kFfdVersions},
        SilentCase{"AutonomousRegister",
                   [](Rig& rig) {
                     auto report = kkt_device::testing::shop_registration_report();  // offline mode
                     auto registration = kkt_device::testing::marking_registration();
                     rig.kkt.emulator.edit([](auto& s) { s.fs.life_phase = 1; });  // ready for registration
                     ASSERT_TRUE(run_sync(kkt_device::testing::register_and_open_shift(rig.kkt.device, report,
                                                                                        registration)));
                   },
                   kRegistrationTotals},
        SilentCase{"DriveUnknownToTheDatabase", [](Rig& rig) { rig.db.exec("DELETE FROM fiscal_drive"); }, kFsNumber},
        SilentCase{"NoAddress",
                   [](Rig& rig) {
                     rig.kkt.emulator.edit([](auto& s) { s.parameters.erase(kkt_emulator::kIsmAddressParameter); });
                   },
                   kReadParameter},
        SilentCase{"NoNotification",
                   [](Rig& rig) { rig.kkt.emulator.edit([](auto& s) { s.marking.notifications.clear(); }); },
                   kMarkingStatus, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// With offlineMode false, the same registration passes the autonomous check and the single
// notification goes out.
TEST(IsmPass, RegisteredWithTheOperatorItTalksToTheMarkingSystem) {
  // The counterpart of the autonomous case: the same registration with the operator.
  Rig rig;
  rig.kkt.emulator.edit([](auto& s) { s.fs.life_phase = 1; });  // ready for registration
  auto report = kkt_device::testing::shop_registration_report();
  report.offlineMode = false;
  ASSERT_TRUE(run_sync(kkt_device::testing::register_and_open_shift(rig.kkt.device, report,
                                                                    kkt_device::testing::marking_registration())));
  EXPECT_TRUE(rig.pass());
  EXPECT_EQ(rig.fake.requests().size(), 1u);
  EXPECT_EQ(rig.pending(), 0u);
}

TEST(IsmPass, PortAboveTheTcpRangeIsNoPortAndIsNamedInAWarning) {
  FakeServer fake(ContainerKind::MarkingSystem);
  // This port is above 65535, and its lower 16 bits equal the fake's port (for example, 40000
  // becomes 105536). A parser that truncated the port would reach the fake, so zero connections
  // shows that it does not.
  const std::uint32_t port = 65536u + fake.port();
  Rig rig(1, [&](auto& s) { point_ism_at(s, port); });
  LogCapture log(Level::trace);

  EXPECT_TRUE(rig.pass());
  EXPECT_EQ(fake.connections(), 0u);
  EXPECT_FALSE(log.contains("debug [ofd_client] OfdClient::connect()"));  // not even tried
  // The pass ends at the address step, before the marking status is read.
  EXPECT_EQ(count_of(rig.kkt.commands(), kMarkingStatus), 0);
  EXPECT_EQ(log.texts("backend::ofd"),
            (std::vector<std::string>{"ofd marking address port " + std::to_string(port) +
                                      " is above 65535; the address is taken as having no port"}));
  EXPECT_EQ(log.lines("warning").size(), 1u);
}

TEST(IsmPass, UnreachableMarkingSystemIsOneInfoLineAndTheDriveIsNotTold) {
  // No server listens on this port, so the connection fails after the status read has already
  // counted one pending notification.
  Rig rig(1, [](auto& s) { point_ism_at(s, fake_operator::unused_port()); });
  LogCapture log(Level::trace);

  EXPECT_TRUE(rig.pass());
  const auto lines = log.lines("info [backend::ofd] ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("info [backend::ofd] cannot connect to ofd marking: ")) << lines[0];
  // Only the pass's first status read reaches the drive. No read begins and no receipt follows.
  EXPECT_EQ(rig.exchange_commands(), (std::vector<std::uint16_t>{kMarkingStatus}));
  EXPECT_EQ(rig.pending(), 1u);
}

// ---- The notification loop ------------------------------------------------------------------------

TEST(IsmPass, TwoNotificationsGoInOrderOverOneConnectionWithTheStatusReadBeforeEach) {
  Rig rig(2);
  rig.fake.expect_drive_number(kDriveNumber);
  LogCapture log(Level::trace);

  EXPECT_TRUE(rig.pass());
  const auto requests = rig.fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Both requests arrive on the first connection (index 0) and carry notifications 1 and 2 in
  // order.
  for (std::uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(requests[i].connection, 0u);
    const auto sent = ofd_bodies::parse_notification(requests[i].body);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->number, i + 1);
  }
  // The first status read comes from ism_exchange_pass. Each turn then adds a status read, a begin
  // and a receipt, and a final status read finds the queue empty.
  EXPECT_EQ(rig.exchange_commands(),
            (std::vector<std::uint16_t>{kMarkingStatus, kMarkingStatus, kNotificationBegin, kNotificationReceipt,
                                        kMarkingStatus, kNotificationBegin, kNotificationReceipt, kMarkingStatus}));
  EXPECT_EQ(rig.pending(), 0u);
  // The fake records a violation for any request whose drive number differs from the expected one.
  EXPECT_TRUE(rig.fake.violations().empty()) << rig.fake.violations().front();
  // The drive's answer to each receipt, in hex: records 2006 and 2111, both 0.
  EXPECT_EQ(log.lines("debug [backend::ofd] notification resp: "),
            (std::vector<std::string>(2, "debug [backend::ofd] notification resp: d6 07 01 00 00 3f 08 01 00 00")));
  EXPECT_TRUE(log.contains("debug [ofd_client] OfdClient::disconnet()"));
  EXPECT_TRUE(rig.db.shift_flags().empty());
}

TEST(IsmPass, AReadInProgressIsCancelledBeforeTheNextRead) {
  // The drive starts with a read already begun, which makes the first turn's status report a
  // nonzero exchange state.
  Rig rig(2, [](auto& s) { s.marking.notification_read_begun = true; });

  EXPECT_TRUE(rig.pass());
  // The cancel appears only in the first turn, because the reads that follow are each closed by
  // their receipt.
  EXPECT_EQ(rig.exchange_commands(),
            (std::vector<std::uint16_t>{kMarkingStatus, kMarkingStatus, kNotificationCancel, kNotificationBegin,
                                        kNotificationReceipt, kMarkingStatus, kNotificationBegin, kNotificationReceipt,
                                        kMarkingStatus}));
  EXPECT_EQ(rig.pending(), 0u);
}

TEST(IsmPass, AnEmptyNotificationTravelsAsABareHeader) {
  Rig rig(1, [](auto& s) { s.marking.notifications.front().bytes.clear(); });

  (void)rig.pass();  // the fake cannot name an empty notification in its receipt
  const auto requests = rig.fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The container consists of the header alone, with no body bytes after it.
  EXPECT_EQ(requests[0].container().size(), 30u);
  EXPECT_EQ(Bytes(requests[0].header.begin() + 24, requests[0].header.end()), (Bytes{0x00, 0x00, 0x10, 0x00, 0x00, 0x00}));
}

TEST(IsmPass, SilentMarkingSystemFailsThePassWithTimeoutAndNoReceipt) {
  Rig rig(1);
  rig.fake.script(Behaviour::NeverAnswer);
  LogCapture log(Level::trace);

  // A read timeout of 200 ms lets the never-answering fake fail the exchange quickly instead of
  // after the default 5 s.
  const auto result = rig.pass(quick_options(std::chrono::hours(1), 200ms));
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().get<Error::BusinessError2>(), nullptr);
  // This is the client's own error text for a timeout, passed through unchanged by the
  // BusinessError2 wrap.
  EXPECT_EQ(result.error().text(), "Таймаут");
  EXPECT_EQ(count_of(rig.kkt.commands(), kNotificationReceipt), 0);
  EXPECT_TRUE(log.contains("debug [ofd_client] OfdClient::disconnet()"));
  EXPECT_EQ(rig.pending(), 1u);
}

TEST(IsmPass, RefusedNotificationIsNeitherLoggedNorStoredAndTheLoopGoesOn) {
  Rig rig(2);
  // The drive accepts both receipts (two 0xBF commands, empty queue), but its answers carry no
  // data. So there is no debug line and no shift-flag row.
  rig.fake.set_notification_answer({5, fake_operator::answer_records(1, 1)});
  LogCapture log(Level::trace);

  EXPECT_TRUE(rig.pass());
  EXPECT_EQ(rig.pending(), 0u);
  EXPECT_EQ(count_of(rig.kkt.commands(), kNotificationReceipt), 2);
  EXPECT_TRUE(log.lines("debug [backend::ofd] notification resp: ").empty());
  EXPECT_TRUE(rig.db.shift_flags().empty());
}

// ---- Shift flags -------------------------------------------------------------------------------

Bytes record(std::uint16_t tag, Bytes value) {
  Bytes out;
  ofd_bodies::append_record(out, tag, value);
  return out;
}

struct FlagsCase {
  const char* name;
  Bytes records;                      // the drive's answer to the receipt
  // The row is read as tag2112_bit1|tag2112_bit2|tag2113_bit0|tag2113_bit1. In the cases below, a
  // 2006 record sets the second field and a 2111 record sets the fourth.
  std::vector<std::string> expected;  // the drive's row afterwards; none: no database job ran
};

class IsmShiftFlags : public ::testing::TestWithParam<FlagsCase> {};

// The fake answers each notification with status 0 and the case's records, which the drive passes
// back in its answer to the receipt.
TEST_P(IsmShiftFlags, AreMergedFromTheDrivesAnswer) {
  Rig rig(1);
  rig.fake.set_notification_answer({0, GetParam().records});
  EXPECT_TRUE(rig.pass());
  EXPECT_EQ(rig.db.shift_flags(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsmShiftFlags,
    ::testing::Values(FlagsCase{"Tag2006", fake_operator::answer_records(1, 0), {"0|1|0|0"}},
                      FlagsCase{"Tag2111", fake_operator::answer_records(0, 1), {"0|0|0|1"}},
                      FlagsCase{"Both", fake_operator::answer_records(1, 1), {"0|1|0|1"}},
                      FlagsCase{"Neither", fake_operator::answer_records(0, 0), {}},
                      FlagsCase{"TwoByteValue", record(2111, {0x01, 0x00}), {"0|0|0|1"}},
                      FlagsCase{"ThreeByteValueReadsAsZero", record(2006, {0x01, 0x00, 0x00}), {}},
                      FlagsCase{"OtherTagsOnly", record(1000, {0x01}), {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IsmShiftFlags, AMergeKeepsTheFlagsAlreadySet) {
  Rig rig(1);
  // A row for drive 1 already exists. After the merge, its first and third fields are still set
  // and the second is added, which gives 1|1|1|0.
  rig.db.exec("INSERT INTO marking_shift_state VALUES (1, 1, 0, 1, 0)");
  rig.fake.set_notification_answer({0, fake_operator::answer_records(1, 0)});
  EXPECT_TRUE(rig.pass());
  EXPECT_EQ(rig.db.shift_flags(), (std::vector<std::string>{"1|1|1|0"}));
}

TEST(IsmShiftFlags, AFailedMergeIsLoggedAndTheLoopGoesOn) {
  Rig rig(2);
  // The trigger aborts every insert, so each of the two notifications produces one failed merge
  // while the queue still empties.
  rig.db.exec("CREATE TRIGGER refuse_flags BEFORE INSERT ON marking_shift_state "
              "BEGIN SELECT RAISE(ABORT, 'flags refused'); END;");
  rig.fake.set_notification_answer({0, fake_operator::answer_records(1, 0)});
  LogCapture log(Level::trace);

  EXPECT_TRUE(rig.pass());
  EXPECT_EQ(rig.pending(), 0u);
  const auto errors = log.lines("error [backend::ofd] cannot update shift state: ");
  // One error line per notification shows that the loop continued after the first failed merge.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("flags refused"), std::string::npos) << errors[0];
  EXPECT_TRUE(rig.db.shift_flags().empty());
}

// ---- The task ----------------------------------------------------------------------------------

TEST(IsmTask, SilentMarkingSystemIsLoggedAsTheTasksError) {
  Rig rig(1);
  rig.fake.script(Behaviour::NeverAnswer);
  LogCapture log(Level::trace);
  Runtime rt;
  util::Notify wake;
  // The task is started through supervise, as in production, with a 200 ms read timeout.
  rt.spawn(run_ism_task(rt.token, wake, rig.kkt.device, rig.db.storage(), quick_options(std::chrono::hours(1), 200ms)));

  // The pass interval is an hour, so the task's first pass runs only after this wake-up.
  ASSERT_TRUE(wake_when_waiting(wake));
  ASSERT_TRUE(eventually([&] { return log.contains("info [backend::ofd] marking task error: Таймаут"); }));
  ASSERT_TRUE(rt.stop());
  EXPECT_TRUE(log.contains("debug [backend::ofd] ism task cancelled"));
  EXPECT_EQ(rig.pending(), 1u);
}

TEST(IsmTask, CancellationDuringTheWaitForAReplyEndsAtOnce) {
  Rig rig(1);
  rig.fake.script(Behaviour::NeverAnswer);
  LogCapture log(Level::trace);
  Runtime rt;
  util::Notify wake;
  // A 300 s read timeout means only cancellation can end the wait for the reply.
  rt.spawn(run_ism_task(rt.token, wake, rig.kkt.device, rig.db.storage(), quick_options(std::chrono::hours(1), 300s)));

  ASSERT_TRUE(wake_when_waiting(wake));
  ASSERT_TRUE(rig.fake.wait_for_requests(1, 5s));
  const auto cancelled_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(rt.stop());
  // Stopping within 2 s shows that the cancellation branch of the race ended the wait, not the
  // timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 2s);
  EXPECT_TRUE(log.contains("debug [backend::ofd] ism task cancelled"));
  EXPECT_TRUE(log.contains("debug [ofd_client] OfdClient::disconnet()"));
  // An abandoned exchange ends the pass with success, so no error line appears at info level.
  EXPECT_TRUE(log.lines("info").empty());
  EXPECT_EQ(count_of(rig.kkt.commands(), kNotificationReceipt), 0);
  EXPECT_EQ(rig.pending(), 1u);
}

TEST(IsmTask, AWakeUpDuringAPassStartsTheNextPassAtOnce) {
  Rig rig(1);
  // The 300 ms delay keeps the first pass inside its exchange long enough to wake the task during
  // it.
  rig.fake.script({{Behaviour::DelayedAnswer, 300ms}});
  Runtime rt;
  util::Notify wake;
  rt.spawn(run_ism_task(rt.token, wake, rig.kkt.device, rig.db.storage(), quick_options()));  // an hour apart

  ASSERT_TRUE(wake_when_waiting(wake));
  ASSERT_TRUE(rig.fake.wait_for_requests(1, 5s));
  wake.notify_all();  // during the pass: kept for the next one
  const auto passes = [&] { return count_of(rig.kkt.commands(), kFfdVersions); };
  // One FFD-versions command is sent per pass that gets past the autonomous check, so a count of 2
  // means two passes ran.
  ASSERT_TRUE(eventually([&] { return rig.pending() == 0 && passes() == 2; }, 5s))
      << "the second pass follows the first at once, not an interval later";
  // This sleep gives a third pass time to appear if the wake-up had been counted twice. With an
  // hour's interval, none should.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(passes(), 2);
  EXPECT_EQ(count_of(rig.kkt.commands(), kNotificationReceipt), 1);
  EXPECT_TRUE(rt.stop());
}

TEST(IsmTask, AlreadyCancelledTokenEndsAtOnceWithoutALine) {
  Rig rig(1);
  LogCapture log(Level::trace);
  util::CancellationToken token;
  token.cancel();
  // With a 1 ms interval a pass would start at once if the cancelled token went unchecked. An
  // empty command list proves none began.
  run_sync(run_ism_task(token, util::Notify(), rig.kkt.device, rig.db.storage(), quick_options(1ms)));
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(rig.kkt.commands().empty());
}

TEST(IsmTask, APanicRestartsTheTaskWhichThenWaitsForItsNextWakeUp) {
  FakeServer fake(ContainerKind::MarkingSystem);
  auto state = drive_with_notifications(1);
  point_ism_at(state, fake.port());
  // The first validity command throws instead of returning an error value. The exception escapes
  // the loop and supervise logs it as a panic and starts the loop again.
  TestDevice kkt(state, throwing_on(kFsValidity, 1));
  TestStorage db;
  db.add_drive();
  LogCapture log(Level::trace);
  Runtime rt;
  util::Notify wake;
  rt.spawn(run_ism_task(rt.token, wake, kkt.device, db.storage(), quick_options()));

  ASSERT_TRUE(wake_when_waiting(wake));
  // The test waits for both the warning and the restarted loop's wait on the notifier.
  ASSERT_TRUE(eventually([&] { return !log.lines("warning").empty() && wake.waiters() == 1; }));
  EXPECT_EQ(log.lines("warning"),
            (std::vector<std::string>{"warning [backend::ofd] ism task paniking: emulated internal failure"}));
  // No connection yet: the restarted loop waits for a wake-up before it runs a pass.
  EXPECT_EQ(fake.connections(), 0u);  // the restarted task waits; no pass yet
  wake.notify_all();
  ASSERT_TRUE(eventually([&] { return kkt.state().marking.notifications.empty(); }));
  EXPECT_TRUE(rt.stop());
  EXPECT_EQ(log.lines("warning").size(), 1u);
}

TEST(IsmTask, AnFfd12DocumentWakesBothTasks) {
  auto state = drive_with_notifications(1);
  FakeServer operator_fake(ContainerKind::Operator);
  FakeServer marking_fake(ContainerKind::MarkingSystem);
  point_ofd_at(state, operator_fake.port());
  point_ism_at(state, marking_fake.port());
  // The drive also holds one unconfirmed FFD 1.2 document, so the operator task has something to
  // confirm.
  state.archive.documents = drive_with_documents(1, 4).archive.documents;
  TestDevice kkt(state);
  TestStorage db;
  db.add_drive();
  Runtime rt;
  // start launches both tasks. The notifiers are copied out before the tasks move into the
  // runtime, which waits for them on stop.
  auto tasks = start(rt.executor(), rt.token, kkt.device, db.storage(), quick_options());
  const auto ofd_notify = tasks.ofd_notify;
  const auto ism_notify = tasks.ism_notify;
  rt.adopt(std::move(tasks));

  ASSERT_TRUE(eventually([&] { return ofd_notify.waiters() == 1 && ism_notify.waiters() == 1; }));
  // The true argument marks the document as FFD 1.2, so both notifiers are woken.
  kkt.device.notify_document_registered(true);
  ASSERT_TRUE(eventually([&] {
    const auto s = kkt.state();
    return s.marking.notifications.empty() && s.archive.documents.at(1).confirmed;
  }));
  EXPECT_TRUE(rt.stop());
  EXPECT_TRUE(operator_fake.violations().empty());
  EXPECT_TRUE(marking_fake.violations().empty());
}

}  // namespace backend::ofd::detail_ism_task_test
