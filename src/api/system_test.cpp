// The system connect over a real database file and an emulated register: what each state of the
// two flags leads to, who is signed in, what the log says, and callers that meet.

#include "api/system.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "backend/document/missing.hpp"
#include "backend/security.hpp"
#include "backend/test_support.hpp"
#include "backend/utils.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "util/log_capture.hpp"

namespace tessel_service::system_test {

using backend::testing::TestBackend;
using system::ConnectResult;
using kkt_device::testing::count_of;
using kkt_device::testing::kKktInfo;
using util::log::LogCapture;

constexpr char kSerial[] = "0000000000001111";
constexpr char kDrive[] = "9999078900000001";
constexpr std::string_view kNoActiveCoworker = "Не найден активный сотрудник с данным кодом доступа";
constexpr std::int64_t kOwnerCopy = 2;  // the owner the first connect of a register links to it

// A registered register with that serial number and drive.
kkt_emulator::State register_state() {
  kkt_emulator::State state;
  state.kkt.number = kSerial;
  state.fs.number = kDrive;
  transform::RegistrationData data;
  data.kktRegId = "0000000001012345";
  data.userInn = "7707083893";
  state.parameters[kkt_commands::kkt::configs::kRegistrationDataParam] =
      kkt_commands::kkt::configs::registration_data_value(data);
  return state;
}

// The code a cash box without an active owner signs in with, derived from `number`.
std::string derived_code(std::string_view number) {
  return backend::utils::md5_hex(number, backend::security::kDefaultOwnerCodeSalt);
}

// The service as start-up leaves it: a context over a fresh database and the emulated register.
// Members end in reverse order: the context before the runtime and the service's parts.
struct Service {
  explicit Service(kkt_emulator::State state = register_state())
      : runtime(Runtime::start(2).value()), tb(std::move(state)), context(tb.backend, runtime, {}) {
    without_missing_documents_pass();
  }

  // The runtime outlives the database thread: a connect leaves a background pass on the runtime
  // whose database replies are posted to it until that thread has stopped.
  std::shared_ptr<Runtime> runtime;
  TestBackend tb;
  ServiceContext context;

  ConnectResult connect() { return TestBackend::run(system::connect(context)); }

  SystemState flags() const { return *context.system_state.lock_blocking(); }
  void set_flags(SystemState state) { *context.system_state.lock_blocking() = state; }

  std::optional<std::int64_t> signed_in() const {
    auto id = tb.backend.session->current_id();
    return id ? std::optional<std::int64_t>(*id) : std::nullopt;
  }

  // What an earlier connect left behind: the cash box, its drive, its owner, the session.
  void bind_rows() { ASSERT_TRUE(TestBackend::run(tb.backend.connect())); }
  // The cash box keeps its coworker, who is no longer its owner.
  void demote_owner() { tb.exec("UPDATE coworker SET role_id = (SELECT id FROM role WHERE key = 'cashier') WHERE id = 2"); }
  // An active coworker of cash box 1 holding `code`.
  void add_coworker(std::int64_t id, const std::string& code) {
    const auto text = std::to_string(id);
    tb.exec("INSERT INTO coworker (id, role_id, firstname, code, active) VALUES (" + text +
            ", (SELECT id FROM role WHERE key = 'cashier'), 'Сотрудник " + text + "', '" + code + "', 1)");
    tb.exec("INSERT INTO cashbox_coworker (cashbox_id, coworker_id) VALUES (1, " + text + ")");
  }
  int register_requests() const { return count_of(tb.kkt.commands(), kKktInfo); }
  // No missing-documents pass after a connect (these tests are the connect's): its status read and
  // its setting would join the register's requests and the database's writes whenever it runs.
  void without_missing_documents_pass() {
    auto& flag = *tb.backend.missing_documents;
    if (const auto pass = flag.begin_pass()) flag.end_pass(*pass, true);
  }
};

// The records of the step, as "level [target] text" lines.
std::vector<std::string> steps(const LogCapture& log) { return log.lines("debug [tessel_service::system] "); }

std::vector<std::string> lines(std::initializer_list<std::string_view> texts) {
  std::vector<std::string> out;
  for (auto text : texts) out.push_back("debug [tessel_service::system] " + std::string(text));
  return out;
}

// Keeps the database thread busy with a job of its own until released (or destroyed), so that a
// job queued meanwhile can only wait.
class DatabaseHold {
 public:
  explicit DatabaseHold(const storage::Storage& storage)
      : pending_(storage.submit([started = std::make_shared<std::promise<void>>(std::move(started_)),
                                 release = release_.get_future().share()](storage::Connection&) -> storage::DbResult<int> {
          started->set_value();
          release.wait();
          return 0;
        })) {
    started_future_.wait();
  }
  ~DatabaseHold() { release(); }
  void release() {
    if (released_) return;
    released_ = true;
    release_.set_value();
    (void)pending_.get();
  }

 private:
  std::promise<void> started_;
  std::future<void> started_future_ = started_.get_future();
  std::promise<void> release_;
  bool released_ = false;
  storage::Pending<int> pending_;
};

// Runs the connect on the runtime and gives its result if it ends within a few seconds.
std::optional<ConnectResult> connect_within(Service& s, std::chrono::seconds limit) {
  auto done = boost::asio::co_spawn(s.runtime->executor(), system::connect(s.context), boost::asio::use_future);
  if (done.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return done.get();
}

// ---------------------------------------------------------------------------------------------
// The flags.

TEST(SystemConnect, EachStateOfTheFlagsDoesOnlyTheMissingWork) {
  struct Case {
    std::string_view name;
    SystemState before;
    std::function<void(Service&)> arrange;
    bool succeeds;
    SystemState after;
    std::vector<std::string> log;
    // Identification requests (0x01) of the call: its own, and the one of Backend::connect's
    // reading of the register when that runs.
    int register_requests;
  };
  const SystemState no{false, false}, connected{true, false}, both{true, true};
  const std::vector<Case> cases = {
      {"nothing done yet: everything", no, [](Service&) {}, true, both,
       lines({"Подключение к ККТ", "Подключение к хранилищу", "Вход в систему"}), 2},
      {"nothing done yet, no register configured", no, [](Service& s) { s.tb.kkt.disconnect(); }, false, no,
       lines({"Подключение к ККТ", "cannot get kkt info: Требуется настройка подключения к ККТ."}), 0},
      {"nothing done yet, the register answers nonsense", no,
       [](Service& s) { s.tb.kkt.reply(0, 0, std::vector<std::uint8_t>(12, 0)); }, false, no,
       lines({"Подключение к ККТ", "cannot get kkt info: Ответ ККТ имеет неожиданный размер"}), 1},
      {"nothing done yet, the drive row cannot be written", no,
       [](Service& s) {
         s.tb.exec("CREATE TRIGGER no_drive BEFORE INSERT ON fiscal_drive BEGIN SELECT RAISE(FAIL, 'no drive'); END");
       },
       false, no, lines({"Подключение к ККТ", "Подключение к хранилищу", "cannot connect: no drive"}), 2},
      {"nothing done yet, nobody to sign in", no,
       [](Service& s) {
         s.bind_rows();
         s.demote_owner();
       },
       false, connected,
       lines({"Подключение к ККТ", "Подключение к хранилищу", "Вход в систему",
              "cannot login: Не найден активный сотрудник с данным кодом доступа"}),
       2},
      {"connected: the sign-in alone", connected, [](Service& s) { s.bind_rows(); }, true, both,
       lines({"Подключение к ККТ", "Вход в систему"}), 1},
      {"connected, no register configured", connected,
       [](Service& s) {
         s.bind_rows();
         s.tb.kkt.disconnect();
       },
       false, connected, lines({"Подключение к ККТ", "cannot get kkt info: Требуется настройка подключения к ККТ."}),
       0},
      {"connected, but the session holds no cash box", connected, [](Service&) {}, false, connected,
       lines({"Подключение к ККТ", "Вход в систему", "cannot login: Требуется подключение к кассе."}), 1},
      {"connected, the coworkers cannot be read", connected,
       [](Service& s) {
         s.bind_rows();
         s.tb.exec("ALTER TABLE cashbox_coworker RENAME TO cashbox_coworker_gone");
       },
       false, connected,
       lines({"Подключение к ККТ", "Вход в систему", "cannot login: no such table: cashbox_coworker"}), 1},
      {"everything done: nothing, even without a register", both, [](Service& s) { s.tb.kkt.disconnect(); }, true,
       both, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Service s;
    c.arrange(s);
    s.set_flags(c.before);
    const int requests_before = s.register_requests();
    LogCapture log;

    const auto result = s.connect();

    EXPECT_EQ(result.has_value(), c.succeeds);
    EXPECT_EQ(s.flags(), c.after) << debug_string(s.flags());
    EXPECT_EQ(steps(log), c.log) << log.text();
    EXPECT_EQ(s.register_requests() - requests_before, c.register_requests);
    if (c.succeeds && !c.log.empty()) {
      EXPECT_TRUE(s.signed_in());
    }
  }
}

TEST(SystemConnect, WithoutARegisterNeitherTheDatabaseNorTheSessionIsTouched) {
  Service s;
  s.tb.kkt.disconnect();
  std::optional<ConnectResult> result;
  {
    DatabaseHold busy(s.tb.backend.storage);
    LogCapture log;
    result = connect_within(s, std::chrono::seconds(10));
    ASSERT_TRUE(result) << "the connect waited for the database";
    EXPECT_EQ(log.lines(), lines({"Подключение к ККТ", "cannot get kkt info: Требуется настройка подключения к ККТ."}))
        << log.text();
  }
  EXPECT_EQ(*result, std::unexpected(system::InitError{}));
  EXPECT_EQ(s.flags(), (SystemState{false, false}));
  EXPECT_EQ(s.tb.backend.session->current().error(), backend::SessionError::NotConnected);
  EXPECT_EQ(s.tb.scalar("SELECT count(*) FROM cashbox"), 0);
  EXPECT_TRUE(s.tb.kkt.commands().empty());
}

TEST(SystemConnect, OnceDoneItTouchesNothingAndWritesNothing) {
  Service s;
  ASSERT_TRUE(s.connect());
  const auto frames = s.tb.kkt.commands().size();
  s.tb.backend.session->clear_coworker();  // a sign-out elsewhere does not bring the work back
  DatabaseHold busy(s.tb.backend.storage);
  LogCapture log;
  for (int i = 0; i < 3; ++i) {
    auto result = connect_within(s, std::chrono::seconds(10));
    ASSERT_TRUE(result) << "the connect waited for the database";
    EXPECT_TRUE(*result);
  }
  EXPECT_TRUE(log.lines().empty()) << log.text();
  EXPECT_EQ(s.tb.kkt.commands().size(), frames);
  EXPECT_FALSE(s.signed_in());
}

// ---------------------------------------------------------------------------------------------
// Who is signed in.

TEST(SystemConnect, TheOwnerIsSignedInWithoutAnyCode) {
  Service s;
  s.bind_rows();
  s.add_coworker(12, derived_code(kSerial));  // holding the derived code does not matter
  s.tb.backend.session->clear_coworker();

  ASSERT_TRUE(s.connect());
  EXPECT_EQ(s.signed_in(), kOwnerCopy);
}

TEST(SystemConnect, AnInactiveOwnerCountsAsNoOwner) {
  Service s;
  s.bind_rows();
  s.tb.exec("UPDATE coworker SET active = 0 WHERE id = 2");
  s.tb.backend.session->clear_coworker();
  {
    LogCapture log;
    ASSERT_FALSE(s.connect());
    EXPECT_EQ(steps(log).back(), lines({"cannot login: Не найден активный сотрудник с данным кодом доступа"})[0]);
    EXPECT_FALSE(s.signed_in());
  }

  // The coworker holding the code derived from the register's number is signed in instead.
  s.add_coworker(12, derived_code(kSerial));
  LogCapture log;
  ASSERT_TRUE(s.connect());
  EXPECT_EQ(s.signed_in(), 12);
  EXPECT_EQ(steps(log), lines({"Подключение к ККТ", "Вход в систему"})) << log.text();
}

TEST(SystemConnect, ACashBoxWithoutOwnerAndNumberDerivesTheCodeFromTheEmptyText) {
  Service s;
  s.bind_rows();
  s.demote_owner();
  s.tb.exec("UPDATE cashbox SET number = NULL");  // after the cash box was bound: the row stays the session's
  s.add_coworker(11, derived_code(""));
  s.add_coworker(12, derived_code(kSerial));
  s.set_flags({true, false});

  ASSERT_TRUE(s.connect());
  EXPECT_EQ(s.signed_in(), 11);
  EXPECT_EQ(s.flags(), (SystemState{true, true}));
}

TEST(SystemConnect, NoCoworkerWithTheDerivedCodeIsRetriedByTheNextCall) {
  Service s;
  s.bind_rows();
  s.demote_owner();
  s.tb.backend.session->clear_coworker();
  const auto not_found = lines({"cannot login: Не найден активный сотрудник с данным кодом доступа"})[0];

  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    LogCapture log;
    ASSERT_FALSE(s.connect());
    EXPECT_EQ(s.flags(), (SystemState{true, false}));
    EXPECT_FALSE(s.signed_in());
    const auto records = steps(log);
    ASSERT_FALSE(records.empty()) << log.text();
    EXPECT_EQ(records.back(), not_found);
    // The cash box is bound once; the register is asked on every call.
    EXPECT_EQ(log.contains(lines({"Подключение к хранилищу"})[0]), call == 1);
    // The earlier binding asked once, the first call twice (its own request and the binding's).
    EXPECT_EQ(s.register_requests(), call + 2);
  }

  s.add_coworker(12, derived_code(kSerial));
  ASSERT_TRUE(s.connect());
  EXPECT_EQ(s.signed_in(), 12);
  EXPECT_EQ(s.flags(), (SystemState{true, true}));
  EXPECT_EQ(s.register_requests(), 5);
  ASSERT_TRUE(s.connect());
  EXPECT_EQ(s.register_requests(), 5);
}

TEST(SystemConnect, AfterAFailedSignInTheCashBoxIsNotBoundAgain) {
  Service s;
  s.bind_rows();
  s.demote_owner();
  ASSERT_FALSE(s.connect());
  // Were the cash box bound again, this trigger would fail the call before the sign-in.
  s.tb.exec("CREATE TRIGGER no_refresh BEFORE UPDATE ON cashbox BEGIN SELECT RAISE(FAIL, 'bound again'); END");
  s.tb.exec("CREATE TRIGGER no_new BEFORE INSERT ON cashbox BEGIN SELECT RAISE(FAIL, 'bound again'); END");
  s.add_coworker(12, derived_code(kSerial));
  ASSERT_TRUE(s.connect());
  EXPECT_EQ(s.signed_in(), 12);
}

// ---------------------------------------------------------------------------------------------
// Callers that meet.

TEST(SystemConnect, TwoCallersAtOnceAskTheRegisterOnce) {
  // What one call alone sends to the register.
  std::vector<std::uint16_t> alone;
  {
    Service s;
    ASSERT_TRUE(s.connect());
    alone = s.tb.kkt.commands();
  }
  ASSERT_EQ(count_of(alone, kKktInfo), 2);  // the step's own request and the binding's

  Service s;
  LogCapture log;
  std::future<ConnectResult> first, second;
  {
    // The first caller (on the runtime) stops at its first database job, holding the lock.
    DatabaseHold busy(s.tb.backend.storage);
    first = boost::asio::co_spawn(s.runtime->executor(), system::connect(s.context), boost::asio::use_future);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (s.register_requests() < 2 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(s.register_requests(), 2);

    // The second, on a thread of its own with its own clone (as a 1C channel), waits for it.
    std::promise<ConnectResult> second_result;
    second = second_result.get_future();
    std::thread channel([clone = s.context.clone(), result = std::move(second_result)]() mutable {
      result.set_value(TestBackend::run(system::connect(clone)));
    });
    while (s.context.system_state.waiters() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(s.context.system_state.waiters(), 1u);
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    busy.release();
    channel.join();
  }
  ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  EXPECT_EQ(s.tb.kkt.commands(), alone);
  EXPECT_EQ(steps(log), lines({"Подключение к ККТ", "Подключение к хранилищу", "Вход в систему"})) << log.text();
  EXPECT_EQ(log.lines("debug [backend::connect] Завершение Backend::connect()").size(), 1u);
  EXPECT_EQ(log.lines("debug [backend::connect] Завершение Backend::login()").size(), 1u);
  EXPECT_EQ(s.flags(), (SystemState{true, true}));
}

TEST(SystemConnect, ACallerCancelledWhileWaitingLeavesTheLockFree) {
  Service s;
  std::optional<SharedSystemState::Locked> held = s.context.system_state.lock_blocking();  // a connect elsewhere
  boost::asio::io_context io;
  boost::asio::cancellation_signal cancel;
  auto waiting = boost::asio::co_spawn(io, system::connect(s.context),
                                       boost::asio::bind_cancellation_slot(cancel.slot(), boost::asio::use_future));
  io.run_for(std::chrono::milliseconds(20));
  ASSERT_EQ(s.context.system_state.waiters(), 1u);
  cancel.emit(boost::asio::cancellation_type::terminal);
  io.run();
  EXPECT_THROW(waiting.get(), boost::system::system_error);
  EXPECT_EQ(s.context.system_state.waiters(), 0u);

  held.reset();
  ASSERT_TRUE(s.connect());
  EXPECT_EQ(s.flags(), (SystemState{true, true}));
}

// ---------------------------------------------------------------------------------------------
// The server future's initial connect.

TEST(SystemTryInit, LogsTheOutcomeAndNeverFails) {
  const std::pair<std::function<void(Service&)>, std::string> cases[] = {
      {[](Service&) {}, "trace [tessel_service::system] Результат try_init: Ok"},
      {[](Service& s) { s.tb.kkt.disconnect(); }, "trace [tessel_service::system] Результат try_init: Err(InitError)"},
  };
  for (const auto& [arrange, record] : cases) {
    SCOPED_TRACE(record);
    Service s;
    arrange(s);
    LogCapture log;
    TestBackend::run(system::try_init(s.context));
    EXPECT_EQ(log.lines("trace [tessel_service::system]"), std::vector<std::string>{record}) << log.text();
  }
}

TEST(SystemConnectResult, DebugForms) {
  EXPECT_EQ(system::debug_string(ConnectResult{}), "Ok");
  EXPECT_EQ(system::debug_string(ConnectResult(std::unexpected(system::InitError{}))), "Err(InitError)");
  EXPECT_EQ(debug_string(SystemState{true, false}), "SystemState { connected: true, logged_in: false }");
}

}  // namespace tessel_service::system_test
