// Connect: the cash box and drive rows of the attached register, the session it leaves, the rule
// behind the sign-in without a code, and the drive row of a stored document.

#include "backend/connect.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend/cashbox.hpp"
#include "backend/coworker.hpp"
#include "backend/document/fiscal_drive.hpp"
#include "backend/test_support.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "kkt_emulator/loopback_transport.hpp"
#include "util/log_capture.hpp"

namespace backend::connect_testing {

using testing::TestBackend;
using util::log::LogCapture;

// Two serial numbers and two drive numbers, so that a test can put a second register or a second
// drive on the line; the code only stores them and compares them as strings.
constexpr char kSerialA[] = "0000000000001111";
constexpr char kSerialB[] = "0000000000002222";
constexpr char kDrive1[] = "9999078900000001";
constexpr char kDrive2[] = "9999078900000002";
// Expected in the cashbox row's model column after a connect through the emulator, and set by
// common_info for connects that skip the register read.
constexpr char kModel[] = "ЭМУЛЯТОР ККТ";  // the emulator's own model name
constexpr char kRnm[] = "0000000001012345";
constexpr char kInn[] = "7707083893";

// A registered register with that serial number and drive.
kkt_emulator::State register_state(std::string serial, std::string drive) {
  kkt_emulator::State state;
  state.kkt.number = std::move(serial);
  state.fs.number = std::move(drive);
  // Only the registration number and taxpayer number are set; the first test expects exactly these
  // in the rnm and inn columns of the new cashbox row.
  transform::RegistrationData data;
  data.kktRegId = kRnm;
  data.userInn = kInn;
  // Stored as a register parameter under the configs key, so that the connect's get_common_info
  // reads it back as it would from a registered device.
  state.parameters[kkt_commands::kkt::configs::kRegistrationDataParam] =
      kkt_commands::kkt::configs::registration_data_value(data);
  return state;
}

// The common information a register reports, for the steps after the register was read.
kkt_commands::kkt::CommonInfo common_info(std::string serial, std::string drive) {
  // Fills the fields that register_state makes the emulator report, so connect_with given this
  // info follows the path of a connect that read the register; tests then reset single fields to
  // model a register that omits them.
  kkt_commands::kkt::CommonInfo info;
  info.kktModel = kModel;
  info.kktNumber = std::move(serial);
  info.fsNumber = std::move(drive);
  info.kktRegId = kRnm;
  info.userInn = kInn;
  return info;
}

// Further registers put on the service's line in turn; they outlive the TestBackend declared
// after them (the device's session points into them).
class OtherRegisters {
 public:
  void attach(TestBackend& tb, kkt_emulator::State state) {
    // The new emulator becomes the end of the device's line; run waits for replace_session, so the
    // next connect talks to this register.
    auto& emulator = emulators_.emplace_back(std::move(state));
    TestBackend::run(tb.kkt.device.replace_session(kkt_session::Session(
        std::make_unique<kkt_emulator::LoopbackTransport>(emulator, tb.kkt.clock), tb.kkt.clock)));
  }

 private:
  // A deque, because emplace_back on a deque never moves the elements already in it, so the
  // emulator the current session points into stays where it is when another one is added.
  std::deque<kkt_emulator::Emulator> emulators_;
};

// Both helpers drive the coroutine to its end with TestBackend::run. connect reads the register
// first. connect_with skips that read and takes the given info, so a test can feed answers the
// emulator would not give.
Result<Connect> connect(TestBackend& tb) { return TestBackend::run(tb.backend.connect()); }

Result<Connect> connect_with(TestBackend& tb, kkt_commands::kkt::CommonInfo info) {
  return TestBackend::run(detail::connect_with(tb.backend, std::move(info)));
}

// rows() joins the columns with '|' and shows SQL nulls as NULL, as the expected strings show;
// ordering by id keeps the compared vectors in a fixed order.
const std::string kCashboxColumns =
    "SELECT id, uid, rnm, number, model, inn, code, token, websocket, is_remote, demo, cash, last FROM cashbox "
    "ORDER BY id";
const std::string kDriveColumns = "SELECT id, cashbox_id, number, current FROM fiscal_drive ORDER BY id";

// The row counts that tell whether a connect wrote anything.
struct Counts {
  // links counts cashbox_coworker rows and grants counts coworker_section rows.
  std::int64_t cashboxes, coworkers, links, grants, drives;
  friend bool operator==(const Counts&, const Counts&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Counts& c) {
    return out << "cashbox " << c.cashboxes << ", coworker " << c.coworkers << ", cashbox_coworker " << c.links
               << ", coworker_section " << c.grants << ", fiscal_drive " << c.drives;
  }
};

// Five separate count queries, one per table, in the order of the Counts fields.
Counts counts(TestBackend& tb) {
  return {tb.scalar("SELECT count(*) FROM cashbox"), tb.scalar("SELECT count(*) FROM coworker"),
          tb.scalar("SELECT count(*) FROM cashbox_coworker"), tb.scalar("SELECT count(*) FROM coworker_section"),
          tb.scalar("SELECT count(*) FROM fiscal_drive")};
}

// A fresh database: the default coworker with its twenty sections.
constexpr Counts kSeedOnly{0, 1, 0, 20, 0};
// After the first connect of one register.
constexpr Counts kOneRegister{1, 2, 1, 40, 1};

// Returns the text of a BusinessError, or a marker with the error's debug form, so an assertion on
// the text fails with a readable message when some other kind of error came back.
std::string business_text(const Error& error) {
  const auto* business = error.get<Error::BusinessError>();
  return business ? std::string(business->text) : "not a BusinessError: " + error.debug_string();
}

TEST(Connect, TheFirstConnectOfANewRegisterCreatesItsRowsAndAllowsTheSignInWithoutCode) {
  TestBackend tb(register_state(kSerialA, kDrive1));
  // A fresh database holds only the default coworker and its twenty section grants.
  ASSERT_EQ(counts(tb), kSeedOnly);

  auto connected = connect(tb);
  ASSERT_TRUE(connected) << connected.error();
  // true because the copy of the default coworker is the one active coworker of the new cash box.
  EXPECT_EQ(*connected, Connect{true});

  // Against kSeedOnly this is one cash box, one coworker copy, one link, twenty more grants (40 -
  // 20) and one drive row.
  EXPECT_EQ(counts(tb), kOneRegister);
  // uid, code and token stay NULL and the flag, cash and last columns are 0; the other columns
  // hold what the register reported.
  EXPECT_EQ(tb.rows(kCashboxColumns),
            std::vector<std::string>{"1|NULL|" + std::string(kRnm) + "|" + kSerialA + "|" + kModel + "|" + kInn +
                                     "|NULL|NULL|0|0|0|0|0"});
  // The copy of the default coworker: active, not a default itself, linked, with the same grants.
  EXPECT_EQ(tb.rows("SELECT id, role_id, firstname, login, def, active FROM coworker ORDER BY id"),
            (std::vector<std::string>{"1|1|Администратор|owner|1|1", "2|1|Администратор|owner|0|1"}));
  EXPECT_EQ(tb.rows("SELECT cashbox_id, coworker_id FROM cashbox_coworker"), std::vector<std::string>{"1|2"});
  EXPECT_EQ(tb.rows("SELECT section_id FROM coworker_section WHERE coworker_id = 2 ORDER BY section_id"),
            tb.rows("SELECT section_id FROM coworker_section WHERE coworker_id = 1 ORDER BY section_id"));
  EXPECT_EQ(tb.rows(kDriveColumns), std::vector<std::string>{"1|1|" + std::string(kDrive1) + "|1"});
  // Cash box id 1 and drive id 1, as connect_with hands them to session->connect.
  EXPECT_EQ(tb.backend.session->current().value(), (Current{1, 1}));
}

TEST(Connect, AnotherConnectOfTheSameRegisterRefreshesItsRowAndKeepsTheRest) {
  TestBackend tb(register_state(kSerialA, kDrive1));
  ASSERT_TRUE(connect(tb));
  // Overwrites every column, including the ones the register reports, so the next connect shows
  // which columns it takes from the register and which it leaves alone.
  tb.exec(
      "UPDATE cashbox SET uid = 'uid-1', code = 'code-1', token = 'token-1', cash = 123456, websocket = 1, "
      "is_remote = 1, last = 7, demo = 1, rnm = 'stale', model = 'stale', inn = 'stale'");

  auto connected = connect(tb);
  ASSERT_TRUE(connected) << connected.error();
  EXPECT_EQ(*connected, Connect{true});
  EXPECT_EQ(counts(tb), kOneRegister);
  // rnm, model and inn come back from the register. uid, code, token, websocket, is_remote, cash
  // and last keep the values written above. demo is back at 0.
  EXPECT_EQ(tb.rows(kCashboxColumns),
            std::vector<std::string>{"1|uid-1|" + std::string(kRnm) + "|" + kSerialA + "|" + kModel + "|" + kInn +
                                     "|code-1|token-1|1|1|0|123456|7"});
  EXPECT_EQ(tb.rows(kDriveColumns), std::vector<std::string>{"1|1|" + std::string(kDrive1) + "|1"});

  // What the register no longer reports is cleared, not kept.
  auto bare = common_info(kSerialA, kDrive1);
  // With these three fields absent from the info, their columns become NULL, while uid and cash
  // still keep what was written.
  bare.kktModel.reset();
  bare.kktRegId.reset();
  bare.userInn.reset();
  ASSERT_TRUE(connect_with(tb, bare));
  EXPECT_EQ(tb.rows("SELECT rnm, number, model, inn, uid, cash FROM cashbox"),
            std::vector<std::string>{"NULL|" + std::string(kSerialA) + "|NULL|NULL|uid-1|123456"});
}

// A found row is written only when the register's identification changes it (a connect runs
// before every 1C operation); a failed write fails the connect.
TEST(Connect, AFoundRowIsWrittenOnlyWhenTheRegisterChangedIt) {
  TestBackend tb(register_state(kSerialA, kDrive1));
  ASSERT_TRUE(connect(tb));
  // The trigger fails any UPDATE of cashbox, so a connect with unchanged info succeeds only if it
  // issues no update at all.
  tb.exec("CREATE TRIGGER connect_no_update BEFORE UPDATE ON cashbox BEGIN SELECT RAISE(FAIL, 'written'); END");
  auto unchanged = connect(tb);
  ASSERT_TRUE(unchanged) << unchanged.error();

  auto reregistered = common_info(kSerialA, kDrive1);
  // A changed registration number makes the row differ, so the connect must update it and the
  // trigger fails it. The result is a storage::Error whose reply is code 1 with the trigger's text
  // as detail.
  reregistered.kktRegId = "0000000002012345";
  auto failed = connect_with(tb, reregistered);
  ASSERT_FALSE(failed);
  ASSERT_NE(failed.error().get<storage::Error>(), nullptr) << failed.error();
  EXPECT_EQ(failed.error().to_reply(), (ErrorReply{1, "Ошибка БД", "written"}));

  tb.exec("DROP TRIGGER connect_no_update");
  ASSERT_TRUE(connect_with(tb, reregistered));
  // Once the trigger is gone, the same info updates row 1 in place, and the counts show no second
  // cash box.
  EXPECT_EQ(tb.rows("SELECT id, rnm FROM cashbox"), std::vector<std::string>{"1|0000000002012345"});
  EXPECT_EQ(counts(tb), kOneRegister);
}

TEST(Connect, ANewDriveInAKnownRegisterAddsARowAndOnlyItIsCurrent) {
  // Declared before tb, so these emulators are destroyed after the backend whose session points
  // into them.
  OtherRegisters registers;
  TestBackend tb(register_state(kSerialA, kDrive1));
  ASSERT_TRUE(connect(tb));

  // The same serial with another drive: the cash box row is found again, a second drive row is
  // added and becomes current, and row 1 loses its flag.
  registers.attach(tb, register_state(kSerialA, kDrive2));
  ASSERT_TRUE(connect(tb));
  EXPECT_EQ(tb.rows(kDriveColumns), (std::vector<std::string>{"1|1|" + std::string(kDrive1) + "|0",
                                                              "2|1|" + std::string(kDrive2) + "|1"}));
  EXPECT_EQ(tb.backend.session->current().value(), (Current{1, 2}));
  EXPECT_EQ(tb.scalar("SELECT count(*) FROM cashbox"), 1);

  // The first drive back in: its row again, no third one.
  tb.kkt.connect();
  // tb.kkt.connect() puts the original emulator back. Its drive row 1 is found by number and made
  // current again, row 2 loses the flag, and no third row appears.
  ASSERT_TRUE(connect(tb));
  EXPECT_EQ(tb.rows(kDriveColumns), (std::vector<std::string>{"1|1|" + std::string(kDrive1) + "|1",
                                                              "2|1|" + std::string(kDrive2) + "|0"}));
  EXPECT_EQ(tb.backend.session->current().value(), (Current{1, 1}));
}

// A register that cannot be read: the caller gets one fixed text, the log the register's own.
TEST(Connect, AnUnreadableRegisterWritesNothingAndKeepsTheSession) {
  struct Case {
    const char* name;
    std::function<void(TestBackend&)> break_register;
    std::string register_text;
  };
  const std::vector<Case> cases = {
      {"no register connection configured", [](TestBackend& tb) { tb.kkt.disconnect(); },
       "Требуется настройка подключения к ККТ."},
      {"an answer of the wrong size",
       [](TestBackend& tb) {
         tb.kkt.pass(4);
         tb.kkt.reply(0, 0, std::vector<std::uint8_t>(12, 0));  // the exchange status one byte short
       },
       "Ответ ККТ имеет неожиданный размер"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestBackend tb(register_state(kSerialA, kDrive1));
    // An info-level line under this file's log target carrying the register's own text; the
    // caller's error never carries that text.
    const std::string expected_log = "info [backend::connect] Не удалось получить общую информацию о кассе: " + c.register_text;

    // Before any connect: nothing written, still not connected.
    c.break_register(tb);
    {
      LogCapture log(util::log::Level::info);
      auto failed = connect(tb);
      ASSERT_FALSE(failed);
      EXPECT_EQ(business_text(failed.error()), kConnectNoCommonInfo);
      // Code 1 with the fixed text and no detail; the register's own wording shows up only in the
      // log line checked next.
      EXPECT_EQ(failed.error().to_reply(), (ErrorReply{1, std::string(kConnectNoCommonInfo), std::nullopt}));
      EXPECT_EQ(log.lines("info [backend::connect]"), std::vector<std::string>{expected_log});
    }
    // The failure returns before connect_with, so no row is written and the session is still
    // NotConnected.
    EXPECT_EQ(counts(tb), kSeedOnly);
    EXPECT_EQ(tb.backend.session->current().error(), SessionError::NotConnected);

    // After a connect and a sign-in: both stay.
    tb.kkt.connect();
    ASSERT_TRUE(connect(tb));
    // Signs in coworker 2, the copy the first connect made, so the next check can show that a
    // failed read leaves the sign-in alone.
    tb.backend.session->set_coworker(2);
    c.break_register(tb);
    // The read fails again, so connect returns before connect_with: the session keeps its
    // Current{1, 1} and its coworker.
    auto failed = connect(tb);
    ASSERT_FALSE(failed);
    EXPECT_EQ(business_text(failed.error()), kConnectNoCommonInfo);
    EXPECT_EQ(counts(tb), kOneRegister);
    EXPECT_EQ(tb.backend.session->current().value(), (Current{1, 1}));
    EXPECT_EQ(tb.backend.session->current_id().value(), 2);
  }
}

// The register's answer lacks a number the rows are keyed by.
TEST(Connect, AMissingSerialOrDriveNumberFailsTheConnect) {
  struct Case {
    const char* name;
    std::function<void(kkt_commands::kkt::CommonInfo&)> remove;
    std::string_view text;
    std::vector<std::string> cashboxes;  // number and model of the rows afterwards
  };
  // Without a serial number, find_or_create_cashbox fails with its own text before writing
  // anything. Without a drive number, connect_with checks only after that step, so serial B's row
  // is already written and stays.
  const std::vector<Case> cases = {
      {"no serial number", [](auto& info) { info.kktNumber.reset(); }, cashbox::kNoSerialNumber, {}},
      {"neither number", [](auto& info) { info = {}; }, cashbox::kNoSerialNumber, {}},
      {"no drive number", [](auto& info) { info.fsNumber.reset(); }, kConnectNoFiscalDrive,
       {std::string(kSerialB) + "|" + kModel}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestBackend tb(register_state(kSerialA, kDrive1));
    // Serial B and drive 2 differ from the emulator's A and 1. connect(tb) below reaches A, while
    // B's info is only ever fed through connect_with.
    auto info = common_info(kSerialB, kDrive2);
    c.remove(info);

    auto fresh = connect_with(tb, info);
    ASSERT_FALSE(fresh);
    EXPECT_EQ(business_text(fresh.error()), c.text);
    EXPECT_EQ(tb.rows("SELECT number, model FROM cashbox"), c.cashboxes);
    EXPECT_EQ(tb.scalar("SELECT count(*) FROM fiscal_drive"), 0);
    // session->connect runs only after both rows are known, so a failure at either number leaves
    // the session not connected.
    EXPECT_EQ(tb.backend.session->current().error(), SessionError::NotConnected);

    // The previous connection stays in force, its cashier signed in.
    ASSERT_TRUE(connect(tb));
    tb.backend.session->set_coworker(2);
    const auto before = tb.backend.session->current().value();
    // The same failure after a connect to A: the session still holds A's cash box and drive, and
    // coworker 2 stays signed in.
    auto again = connect_with(tb, info);
    ASSERT_FALSE(again);
    EXPECT_EQ(business_text(again.error()), c.text);
    EXPECT_EQ(tb.backend.session->current().value(), before);
    EXPECT_EQ(tb.backend.session->current_id().value(), 2);
  }
}

TEST(Connect, ADatabaseFailureAtTheDriveLeavesTheCashBoxRowAndTheSession) {
  TestBackend tb(register_state(kSerialA, kDrive1));
  tb.exec("CREATE TRIGGER connect_no_drive BEFORE INSERT ON fiscal_drive BEGIN SELECT RAISE(FAIL, 'no drive'); END");
  auto failed = connect(tb);
  ASSERT_FALSE(failed);
  ASSERT_NE(failed.error().get<storage::Error>(), nullptr) << failed.error();
  EXPECT_EQ(failed.error().to_reply().code, 1u);
  EXPECT_EQ(failed.error().to_reply().reason, "Ошибка БД");
  EXPECT_NE(failed.error().text().find("no drive"), std::string::npos) << failed.error().text();
  // The cash box row and the copy of the default coworker are written before the drive step, and
  // they stay when that step fails.
  EXPECT_EQ(counts(tb), (Counts{1, 2, 1, 40, 0}));
  // The session is set only after the drive row is known, so it stays not connected.
  EXPECT_EQ(tb.backend.session->current().error(), SessionError::NotConnected);
}

// Signed in on one cash box, the cashier is no cashier of another: a connect there signs them
// out, while a connect to the same cash box keeps them.
TEST(Connect, AConnectToAnotherCashBoxSignsTheCashierOutAndEmptiesItsSettingsCache) {
  OtherRegisters registers;
  TestBackend tb(register_state(kSerialA, kDrive1));
  auto& session = *tb.backend.session;
  ASSERT_TRUE(connect(tb));
  session.set_coworker(2);
  // Caches a per-cash-box setting under the current snapshot's generation, which the connects
  // below must drop.
  ASSERT_TRUE(session.cache_setting(session.snapshot()->generation, "storage_key", "of A"));
  session.cache_global_setting("global_key", "global");

  ASSERT_TRUE(connect(tb));  // the same cash box
  EXPECT_EQ(session.current_id().value(), 2);
  // Even a connect to the same cash box empties the per-cash-box setting cache, while the
  // signed-in coworker stays.
  EXPECT_EQ(session.cached_setting("storage_key"), std::nullopt);
  ASSERT_TRUE(session.cache_setting(session.snapshot()->generation, "storage_key", "of A"));

  registers.attach(tb, register_state(kSerialB, kDrive2));
  auto connected = connect(tb);
  ASSERT_TRUE(connected) << connected.error();
  EXPECT_TRUE(connected->auto_login) << "B got its own copy of the default coworker";
  // B gets cash box row 2 and drive row 2, and its own copy of the default coworker, which becomes
  // coworker 3 (link 2|3 below).
  EXPECT_EQ(session.current().value(), (Current{2, 2}));
  ASSERT_FALSE(session.current_id());
  // Signed out: asking for the coworker now fails, with reply code 11.
  EXPECT_EQ(Error(session.current_id().error()).to_reply().code, 11u);
  EXPECT_EQ(session.cached_setting("storage_key"), std::nullopt);
  // The global setting cache survives the change of cash box; the outer optional tells that a
  // value is cached.
  EXPECT_EQ(session.cached_global_setting("global_key"), std::optional<std::optional<std::string>>("global"));

  session.set_coworker(3);
  ASSERT_TRUE(connect(tb));
  // Coworker 3 belongs to B, so another connect to B keeps the sign-in.
  EXPECT_EQ(session.current_id().value(), 3);
  EXPECT_EQ(tb.rows("SELECT cashbox_id, coworker_id FROM cashbox_coworker ORDER BY cashbox_id"),
            (std::vector<std::string>{"1|2", "2|3"}));
}

// Whether a cashier signs in without a code: only when the owner is the one active coworker.
TEST(ConnectAutoLogin, OnlyTheOwnerAloneNeedsNoCode) {
  struct Case {
    const char* name;
    std::string sql;  // run after the first connect of cash box 1 (its coworker: 2, the owner)
    bool auto_login;
  };
  // The cases vary activity, role and which cash box a coworker is linked to. Only active
  // coworkers linked to the connected cash box count, and the result is true only when that set is
  // the owner alone.
  const std::vector<Case> cases = {
      {"the owner alone", "", true},
      {"no active coworker", "UPDATE coworker SET active = 0 WHERE id = 2", false},
      {"two active coworkers",
       "INSERT INTO coworker (id, role_id, firstname, active) VALUES (3, 3, 'Кассир', 1);"
       "INSERT INTO cashbox_coworker VALUES (1, 3)",
       false},
      {"one active coworker of another role", "UPDATE coworker SET role_id = 3 WHERE id = 2", false},
      {"another role alone beside an inactive owner",
       "UPDATE coworker SET active = 0 WHERE id = 2;"
       "INSERT INTO coworker (id, role_id, active) VALUES (3, 3, 1); INSERT INTO cashbox_coworker VALUES (1, 3)",
       false},
      {"the owner beside an inactive coworker",
       "INSERT INTO coworker (id, role_id, active) VALUES (3, 3, 0); INSERT INTO cashbox_coworker VALUES (1, 3)",
       true},
      {"the owner, and an active coworker of another cash box",
       "INSERT INTO cashbox (id, number) VALUES (9, 'other');"
       "INSERT INTO coworker (id, role_id, active) VALUES (3, 3, 1); INSERT INTO cashbox_coworker VALUES (9, 3)",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestBackend tb(register_state(kSerialA, kDrive1));
    ASSERT_TRUE(connect(tb));
    if (!c.sql.empty()) tb.exec(c.sql);
    // A second connect evaluates the rule against the changed rows. The direct call below must
    // agree, so connect passes the rule's answer through unchanged.
    auto connected = connect(tb);
    ASSERT_TRUE(connected) << connected.error();
    EXPECT_EQ(connected->auto_login, c.auto_login);
    EXPECT_EQ(TestBackend::run(coworker::is_owner_only_coworker(tb.backend)).value(), c.auto_login);
  }
}

TEST(ConnectAutoLogin, TheRuleNeedsAConnectedCashBoxAndItsRoles) {
  TestBackend tb(register_state(kSerialA, kDrive1));
  auto before = TestBackend::run(coworker::is_owner_only_coworker(tb.backend));
  ASSERT_FALSE(before);
  // Before any connect the rule is refused with code 1 and the connection-required text, without
  // detail.
  EXPECT_EQ(before.error().to_reply(), (ErrorReply{1, "Требуется подключение к кассе.", std::nullopt}));

  // Without an owner role the rule cannot be decided: the connect fails but keeps its session.
  ASSERT_TRUE(connect(tb));
  // With no role keyed owner, the rule's lookup fails with a storage error. The rule runs after
  // session->connect, so the session already holds Current{1, 1} and keeps it.
  tb.exec("UPDATE role SET key = 'former_owner' WHERE key = 'owner'");
  auto failed = connect(tb);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().get<storage::Error>(), nullptr) << failed.error();
  EXPECT_EQ(tb.backend.session->current().value(), (Current{1, 1}));
}

// The copy of the default coworker failed when the cash box was created: a later connect makes it
// again, since nobody could sign in to the cash box otherwise.
TEST(ConnectDefaultCoworker, AFailedCopyIsMadeAgainByALaterConnect) {
  TestBackend tb(register_state(kSerialA, kDrive1));
  tb.exec("CREATE TRIGGER connect_no_link BEFORE INSERT ON cashbox_coworker BEGIN SELECT RAISE(FAIL, 'boom'); END");

  auto first = connect(tb);
  ASSERT_FALSE(first);
  ASSERT_NE(first.error().get<storage::Error>(), nullptr) << first.error();
  EXPECT_EQ(first.error().text(), "boom");
  // The cash box row stays and the copy is rolled back to the seed counts. There is no drive row,
  // because the failure came before the drive step.
  EXPECT_EQ(counts(tb), (Counts{1, 1, 0, 20, 0})) << "the cash box row stays, the copy is rolled back";
  EXPECT_EQ(tb.backend.session->current().error(), SessionError::NotConnected);

  {
    // Still failing: the connect goes on without a coworker and says so once.
    LogCapture log(util::log::Level::info);
    // The link still fails, but this connect goes on: the cash box has no coworker, so auto_login
    // is false, and its drive row is now written.
    auto second = connect(tb);
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(second->auto_login);
    EXPECT_EQ(log.lines("warning"),
              std::vector<std::string>{
                  "warning [backend::connect] Не удалось добавить сотрудника по умолчанию к кассе 1: boom"});
    EXPECT_EQ(counts(tb), (Counts{1, 1, 0, 20, 1}));
  }

  tb.exec("DROP TRIGGER connect_no_link");
  LogCapture log(util::log::Level::info);
  auto third = connect(tb);
  ASSERT_TRUE(third) << third.error();
  EXPECT_TRUE(third->auto_login);
  EXPECT_EQ(counts(tb), kOneRegister);
  // Now that the cash box has a linked coworker, a further connect makes no further copy, and no
  // warning is logged.
  auto fourth = connect(tb);
  ASSERT_TRUE(fourth) << fourth.error();
  EXPECT_TRUE(fourth->auto_login);
  EXPECT_EQ(counts(tb), kOneRegister) << "a cash box with a coworker gets no further copy";
  EXPECT_TRUE(log.lines("warning").empty());

  // A cash box whose coworkers are all inactive keeps them as they are.
  tb.exec("UPDATE coworker SET active = 0 WHERE id = 2");
  // Its only coworker is inactive: no new copy is made and no one signs in without a code.
  auto fifth = connect(tb);
  ASSERT_TRUE(fifth) << fifth.error();
  EXPECT_FALSE(fifth->auto_login);
  EXPECT_EQ(counts(tb), kOneRegister);
}

TEST(ConnectDefaultCoworker, WithoutADefaultCoworkerLaterConnectsSucceedWithAWarningEach) {
  TestBackend tb(register_state(kSerialA, kDrive1));
  tb.exec("UPDATE coworker SET def = 0");

  // With no coworker flagged def there is nothing to copy; the first connect fails with a storage
  // error after writing the cash box row.
  auto first = connect(tb);
  ASSERT_FALSE(first);
  ASSERT_NE(first.error().get<storage::Error>(), nullptr) << first.error();
  const std::string storage_text = first.error().text();
  EXPECT_EQ(counts(tb), (Counts{1, 1, 0, 20, 0}));

  LogCapture log(util::log::Level::trace);
  for (int i = 1; i <= 2; ++i) {
    auto later = connect(tb);
    ASSERT_TRUE(later) << later.error();
    EXPECT_FALSE(later->auto_login);
    // Each later connect succeeds and adds exactly one warning, so the count equals the loop
    // index.
    EXPECT_EQ(log.lines("warning").size(), static_cast<std::size_t>(i));
  }
  EXPECT_EQ(log.lines("warning").back(),
            "warning [backend::connect] Не удалось добавить сотрудника по умолчанию к кассе 1: " + storage_text);
  EXPECT_EQ(counts(tb), (Counts{1, 1, 0, 20, 1}));
  EXPECT_EQ(tb.backend.session->current().value(), (Current{1, 1}));
}

// The records are logged in their debug forms: the cash box's code and token never appear.
TEST(ConnectLog, TheStepsInOrderWithoutTheCashBoxSecrets) {
  TestBackend tb(register_state(kSerialA, kDrive1));
  ASSERT_TRUE(connect(tb));
  // Values distinct enough that finding them anywhere in the captured log would show a record was
  // printed unmasked.
  tb.exec("UPDATE cashbox SET code = 'code-5f3a9', token = 'token-8c1d2'");

  LogCapture log(util::log::Level::trace);
  ASSERT_TRUE(connect(tb));
  const auto all = log.text();
  EXPECT_EQ(all.find("code-5f3a9"), std::string::npos) << all;
  EXPECT_EQ(all.find("token-8c1d2"), std::string::npos) << all;

  const auto lines = log.lines();
  std::vector<std::string> own;
  // Only this file's log target is checked; lines from other targets are left out.
  for (const auto& line : lines)
    if (line.find(" [backend::connect] ") != std::string::npos) own.push_back(line);
  const std::string p = "trace [backend::connect] Backend::connect(): ";
  // Six fixed step traces, the two record traces and the closing debug line; no other line of this
  // target appears on a connect that succeeds.
  ASSERT_EQ(own.size(), 9u) << all;
  EXPECT_EQ(own[0], p + "Получаем информацию о текущей кассе и находим/создаем/обновляем ее в БД");
  EXPECT_EQ(own[1], p + "Находим/создаем/обновляем кассу в БД");
  EXPECT_TRUE(own[2].starts_with(p + "Cashbox { id: 1, ")) << own[2];
  // The record's debug form prints code and token as <hidden>, which is why the search above finds
  // neither value.
  EXPECT_NE(own[2].find("code: <hidden>, token: <hidden>"), std::string::npos) << own[2];
  EXPECT_EQ(own[3], p + "Определен номер текущего фискального накопителя");
  EXPECT_EQ(own[4], p + "Находим или создаем ФН в базе");
  EXPECT_TRUE(own[5].starts_with(p + "FiscalDrive { id: 1, cashbox_id: 1, ")) << own[5];
  EXPECT_EQ(own[6], p + "Сохраняем в сессию информацию о текущей кассе и ФН");
  EXPECT_EQ(own[7], p + "Проверяем, является ли владелец кабинета единственным сотрудником");
  EXPECT_EQ(own[8], "debug [backend::connect] Завершение Backend::connect() -> Connect { auto_login: true }");
}

TEST(ConnectReply, TheResultAsJsonAndInTheLog) {
  const std::vector<std::pair<Connect, std::pair<std::string, std::string>>> cases = {
      {Connect{true}, {R"({"autoLogin":true})", "Connect { auto_login: true }"}},
      {Connect{false}, {R"({"autoLogin":false})", "Connect { auto_login: false }"}},
  };
  for (const auto& [connect, expected] : cases) {
    // write_json appends to the string it is given; the prefix shows that the existing content is
    // kept.
    std::string json = "prefix:";
    write_json(json, connect);
    EXPECT_EQ(json, "prefix:" + expected.first);
    EXPECT_EQ(debug_string(connect), expected.second);
  }
}

// The drive row of a stored document: created when missing, made current, followed by the
// session.
TEST(ConnectFiscalDrive, TheDocumentsDriveBecomesTheSessionsDrive) {
  TestBackend tb(register_state(kSerialA, kDrive1));
  auto drive_of = [&](std::optional<std::string> number) {
    return TestBackend::run(document::fiscal_drive_id_for(tb.backend, std::move(number)));
  };

  // Before a connect.
  auto unconnected = TestBackend::run(document::current_fiscal_drive(tb.backend, kDrive1));
  ASSERT_FALSE(unconnected);
  EXPECT_EQ(unconnected.error().get<SessionError>() != nullptr, true) << unconnected.error();
  EXPECT_EQ(*unconnected.error().get<SessionError>(), SessionError::NotConnected);
  auto no_number = drive_of(std::nullopt);
  ASSERT_FALSE(no_number);
  // Refused with a business text before the database is touched, as the zero drive count shows.
  EXPECT_EQ(business_text(no_number.error()), "Не определен номер ФН");
  EXPECT_EQ(tb.scalar("SELECT count(*) FROM fiscal_drive"), 0);

  ASSERT_TRUE(connect(tb));
  auto same = drive_of(kDrive1);
  ASSERT_TRUE(same) << same.error();
  // Fields in order: id, cash box id, number, current flag; the drive of the connect is found, not
  // added again.
  EXPECT_EQ(*same, (storage::fiscal_drive::FiscalDrive{1, 1, kDrive1, 1}));
  EXPECT_EQ(tb.backend.session->current().value(), (Current{1, 1}));

  auto other = drive_of(kDrive2);
  ASSERT_TRUE(other) << other.error();
  // An unknown number adds row 2 as current, the session follows it, and row 1 loses its flag.
  EXPECT_EQ(*other, (storage::fiscal_drive::FiscalDrive{2, 1, kDrive2, 1}));
  EXPECT_EQ(tb.backend.session->current().value(), (Current{1, 2}));
  EXPECT_EQ(tb.rows(kDriveColumns), (std::vector<std::string>{"1|1|" + std::string(kDrive1) + "|0",
                                                              "2|1|" + std::string(kDrive2) + "|1"}));

  // current_fiscal_drive with a known number makes row 1 current again and moves the session back
  // to it.
  auto back = TestBackend::run(document::current_fiscal_drive(tb.backend, kDrive1));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->id, 1);
  EXPECT_EQ(tb.backend.session->current().value(), (Current{1, 1}));

  // No number is still refused, and a database failure leaves the session's drive.
  EXPECT_EQ(business_text(drive_of(std::nullopt).error()), "Не определен номер ФН");
  tb.exec("CREATE TRIGGER connect_no_drive BEFORE INSERT ON fiscal_drive BEGIN SELECT RAISE(FAIL, 'no drive'); END");
  // The insert of a new number fails, and both the session's drive and the current flags stay as
  // they were.
  auto failed = drive_of("9999078900000003");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().get<storage::Error>(), nullptr) << failed.error();
  EXPECT_EQ(tb.backend.session->current().value(), (Current{1, 1}));
  EXPECT_EQ(tb.rows(kDriveColumns), (std::vector<std::string>{"1|1|" + std::string(kDrive1) + "|1",
                                                              "2|1|" + std::string(kDrive2) + "|0"}));
}

}  // namespace backend::connect_testing
