// The key update against the register emulator (in-process) and the fake key server on loopback:
// where the address and the status come from, the cycles of the exchange, what the drive's
// verdicts give, and the stamp the register keeps.

#include "backend/marking/keys.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "backend/test_support.hpp"
#include "fake_operator/fake_operator.hpp"
#include "kkt_commands/fs/fs_docs.hpp"
#include "kkt_config/records.hpp"
#include "kkt_device/info.hpp"
#include "kkt_device/parameters.hpp"
#include "kkt_device/test_support.hpp"
#include "ofd_client/client.hpp"
#include "transform/ffd105_writer.hpp"
#include "util/log_capture.hpp"

namespace backend::marking::keys::detail_keys_test {

using kkt_device::testing::Bytes;
using kkt_device::testing::count_of;
using kkt_device::testing::fs_command;
using kkt_device::testing::kGetClock;
using kkt_device::testing::kReadParameter;
using kkt_device::testing::kWriteParameter;
using kkt_device::testing::run_sync;
using kkt_device::testing::TestDevice;
using fake_operator::Behaviour;
using fake_operator::ContainerKind;
using fake_operator::FakeServer;
using fake_operator::KeyOutcome;
using kkt_emulator::KeysInfoAnswer;

// Runs the key update against the in-process register emulator and a fake key server on loopback,
// then checks the outcome, the commands the register saw, the connections the fake took and the
// stamp the register keeps. Rig builds emulator state whose drive names the fake as its key
// server. Each test adjusts that state, the drive's 0xD7 answers, injected register faults, the
// fake's behaviour or the options, and then calls update(). Most looped cases build a fresh Rig,
// so one case's connections, commands and stamp can't reach the next.
constexpr std::uint16_t kKeysInfo = fs_command(0xD7);
constexpr std::uint16_t kKeysRequest = fs_command(0xD0);
constexpr std::uint16_t kKeysAnswer = fs_command(0xD1);
constexpr std::uint16_t kFsNumber = fs_command(0x31);
constexpr std::uint32_t kDay = 86'400;
// The drive number the fake key server is told to expect; the first test shows the emulator's
// request body is "KEY" followed by this number, and the stamp records it.
const std::string kDrive = "9999078900012345";
// Copies of the string_view texts, so results can be compared with them and warnings built from
// them with operator+.
const std::string kNotNeeded(kUpdateNotNeeded);
const std::string kDone(kUpdateDone);
const std::string kUnknown(kAddressUnknown);

std::string address_of(std::uint32_t port) { return "tcp://127.0.0.1:" + std::to_string(port); }

// Quick time-outs; the default server is the fake's loopback port.
KeysOptions quick_options(std::uint16_t port) {
  // Pointing the default server at the fake lets a fallback past the drive and the 0xE120 record
  // still reach the fake; two-second time-outs keep the unreachable cases short.
  KeysOptions options;
  options.default_host = "127.0.0.1";
  options.default_port = port;
  options.connect_timeout = std::chrono::milliseconds(2000);
  options.write_timeout = std::chrono::milliseconds(2000);
  options.read_timeout = std::chrono::milliseconds(2000);
  return options;
}

// An injected register reply with the given class and code; the empty default payload is what lets
// a 0xD1 reply arrive without the drive's status byte.
kkt_emulator::Fault reply(std::uint8_t klass, std::uint8_t code, Bytes payload = {}) {
  return {kkt_emulator::FaultKind::reply, 0, {}, false, {0, klass, code, std::move(payload)}};
}

// The stamp as the register keeps the parameter's value: its records.
Bytes stamp_records(const std::string& number, std::uint32_t at) {
  // Two records, 0xE501 with the number and 0xE502 with four time bytes, tags and lengths low byte
  // first. For kDrive's 16 digits that is 4+16 plus 4+4, 28 bytes, the length the first test
  // expects after 00 E5. The number's length takes only the low byte, with the high byte always 0.
  Bytes out{0x01, 0xE5, static_cast<std::uint8_t>(number.size()), 0x00};
  out.insert(out.end(), number.begin(), number.end());
  out.insert(out.end(), {0x02, 0xE5, 0x04, 0x00});
  // Low byte first, the same order keys_stamp_bytes uses.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(at >> shift));
  return out;
}

// A register whose drive points at the fake key server and reports `status` itself.
struct Rig {
  // keys is declared before kkt and options, so it is constructed first and keys.port() is its
  // real port while they are built; moving that member below them would read the port of a server
  // not yet made.
  explicit Rig(std::uint8_t status = 1) : kkt(prepared(status, keys.port())), options(quick_options(keys.port())) {
    keys.expect_drive_number(kDrive);
  }

  // Static so the service tests can seed a TestBackend with the same drive state; a status of 1
  // makes an update due without the stamp.
  static kkt_emulator::State prepared(std::uint8_t status, std::uint16_t port) {
    kkt_emulator::State state;
    state.marking.key_server = address_of(port);
    state.marking.key_update_status = status;
    return state;
  }
  void set_drive_address(std::string address) {
    kkt.emulator.edit([&](kkt_emulator::State& s) { s.marking.key_server = std::move(address); });
  }
  // How the drive answers 0xD7 about the address and about the status.
  void drive_answers(KeysInfoAnswer address, KeysInfoAnswer status) {
    kkt.emulator.edit([&](kkt_emulator::State& s) {
      s.marking.key_server_answer = address;
      s.marking.key_status_answer = status;
    });
  }
  // The drive gives no status of its own (it does not know 0xD7 with 0).
  void drive_without_status() { drive_answers(KeysInfoAnswer::value, KeysInfoAnswer::unknown_command); }
  // Reads the register's clock, so stamp times are compared on the register's scale and not the
  // host's; a failed read is flagged and falls back to an empty text.
  std::uint32_t register_now() {
    auto text = run_sync(kkt_device::get_date_time(kkt.device));
    EXPECT_TRUE(text) << text.error();
    return clock_seconds(text.value_or(""));
  }
  // Uses the rig's options at call time, so a test can shorten a time-out or move the default port
  // first.
  Result<KeysUpdateResult> update() { return run_sync(run_key_update(kkt.device, options)); }
  // A snapshot of the emulator's parameters; nothing means the register holds no stamp at all,
  // which differs from an empty one.
  std::optional<Bytes> stamp() const {
    const auto state = kkt.state();
    const auto found = state.parameters.find(kStampParam);
    if (found == state.parameters.end()) return std::nullopt;
    return found->second;
  }

  FakeServer keys{ContainerKind::KeyServer};
  TestDevice kkt;
  KeysOptions options;
};

// Registers the drive with offlineMode set, the register's autonomous mode. The ASSERT inside this
// void helper returns only from the helper, not from the test.
void register_autonomous(TestDevice& kkt) {
  docs_parser::ffd2::FiscalReport report;
  report.documentFormatVersion = 2;
  report.user = "ИП Иванов";
  report.userInn = "500100732259";
  report.kktRegId = "0000000001012345";
  report.taxationTypes = std::vector<std::uint32_t>{0};
  report.offlineMode = true;
  const auto d = transform::write_registration_report_ffd105(report);
  auto registered = run_sync(kkt.device.run([&](kkt_session::OpenSession& link) {
    return kkt_device::lift(kkt_commands::fs::fs_docs::send_registration(link, d.begin, d.tlv, d.finish, false));
  }));
  ASSERT_TRUE(registered) << registered.error();
}

TEST(KeyUpdate, DueStatusRunsOneCycleAndStampsTheRegister) {
  util::log::LogCapture log(util::log::Level::debug);
  Rig rig;
  // Status 1 from the drive makes the update due, and the fake accepts the first answer, so one
  // cycle is enough.
  const auto result = rig.update();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (KeysUpdateResult{0, kDone}));

  ASSERT_EQ(rig.keys.connections(), 1u);
  const auto requests = rig.keys.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, (Bytes{'K', 'E', 'Y', '9', '9', '9', '9', '0', '7', '8', '9', '0', '0', '0', '1', '2',
                                     '3', '4', '5'}));
  EXPECT_TRUE(rig.keys.violations().empty()) << rig.keys.violations().front();
  EXPECT_TRUE(log.contains("debug [backend::marking::keys] updated marking keys: 1"));

  // The stamp's bytes exactly: 00 E5 L, then the drive's number and the register's clock.
  const auto writes = rig.kkt.payloads_of(kWriteParameter);
  ASSERT_EQ(writes.size(), 1u);
  const auto now = rig.register_now();
  // Length 28 is the two records, as worked out at stamp_records. The last four bytes, the time,
  // are left out of the exact match because the clock moves; the length check and the parsed time
  // cover them.
  Bytes expected{0x00, 0xE5, 28, 0x00};
  const auto records = stamp_records(kDrive, 0);
  expected.insert(expected.end(), records.begin(), records.end() - 4);
  ASSERT_EQ(writes[0].size(), expected.size() + 4);
  EXPECT_EQ(Bytes(writes[0].begin(), writes[0].end() - 4), expected);
  const auto stamp = parse_keys_update_stamp(writes[0]);
  ASSERT_TRUE(stamp && stamp->updated_at);
  // now is read after the update, so it is not below the stamp's time and the unsigned difference
  // doesn't wrap.
  EXPECT_LE(now - *stamp->updated_at, 5u);
  // The address came from the drive: the register's own record was not read.
  EXPECT_EQ(count_of(rig.kkt.commands(), kReadParameter), 0);

  // The drive took the keys: it reports nothing due any more.
  EXPECT_EQ(rig.kkt.state().marking.key_update_status, 0);
  // The emulator clears its status once the keys are taken, so a second run is not needed and
  // opens no connection.
  EXPECT_EQ(rig.update().value(), (KeysUpdateResult{0, kNotNeeded}));
  EXPECT_EQ(rig.keys.connections(), 1u);
}

TEST(KeyUpdate, AutonomousRegisterSendsNoKeyCommand) {
  Rig rig;
  register_autonomous(rig.kkt);
  const auto result = rig.update();
  ASSERT_TRUE(result) << result.error();
  // An autonomous register gets the zero flag and an empty message, and the drive is never asked
  // 0xD7.
  EXPECT_EQ(*result, (KeysUpdateResult{0, {}}));
  EXPECT_EQ(count_of(rig.kkt.commands(), kKeysInfo), 0);
  EXPECT_EQ(rig.keys.connections(), 0u);
}

TEST(KeyUpdate, DriveWithoutAnswersUsesTheDefaultServerAndTheStamp) {
  // Answer code 1 from the drive, or reply class 3 from the register, to both questions; no 0xE120
  // record. The default server is the fake's port on loopback in this test.
  for (const auto how : {KeysInfoAnswer::unknown_command, KeysInfoAnswer::unsupported}) {
    SCOPED_TRACE(static_cast<int>(how));
    Rig rig;
    rig.drive_answers(how, how);
    const auto result = rig.update();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, (KeysUpdateResult{0, kDone}));
    EXPECT_EQ(rig.keys.connections(), 1u);
    EXPECT_TRUE(rig.keys.violations().empty()) << rig.keys.violations().front();
    EXPECT_EQ(count_of(rig.kkt.commands(), kReadParameter), 2);  // 0xE120, then 0xE500
    EXPECT_TRUE(rig.stamp());

    // The stamp of this drive, fresh: nothing due now.
    EXPECT_EQ(rig.update().value(), (KeysUpdateResult{0, kNotNeeded}));
    EXPECT_EQ(rig.keys.connections(), 1u);
  }
}

TEST(KeyUpdate, StatusFromTheStampByItsAge) {
  struct Case {
    const char* name;
    std::int64_t age;  // seconds before the register's clock
    bool same_drive;
    std::optional<std::uint32_t> flag;  // of the failed exchange; nothing: no update needed
  };
  // The ages show that a stamp 10 days old is fresh, 20 days gives status 1 and 70 days gives 2. A
  // stamp later than the clock counts as fresh, and one from another drive is due with 1 however
  // young.
  const std::vector<Case> cases = {
      {"10 days", 10 * kDay, true, std::nullopt}, {"20 days", 20 * kDay, true, 1},
      {"70 days", 70 * kDay, true, 2},           {"later than the clock", -3600, true, std::nullopt},
      {"another drive", 1 * kDay, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // Nothing listens on the address: a due update shows its status in `flag`.
    rig.set_drive_address(address_of(fake_operator::unused_port()));
    const auto now = rig.register_now();
    // A negative age such as -3600 puts the stamp an hour past the register's clock.
    const auto at = static_cast<std::uint32_t>(now - c.age);
    rig.kkt.emulator.edit([&](kkt_emulator::State& s) {
      s.parameters[kStampParam] = stamp_records(c.same_drive ? kDrive : "9999078900099999", at);
    });
    // Without a status from the drive, only the stamp, the drive's number and the clock decide.
    rig.drive_without_status();
    const auto result = rig.update();
    ASSERT_TRUE(result) << result.error();
    if (c.flag) {
      EXPECT_EQ(result->flag, *c.flag);
      EXPECT_TRUE(result->message.starts_with("Ошибка при подключении к серверу обновления ключей: "))
          << result->message;
    } else {
      EXPECT_EQ(*result, (KeysUpdateResult{0, kNotNeeded}));
      EXPECT_EQ(count_of(rig.kkt.commands(), kKeysRequest), 0);
    }
  }
}

TEST(KeyUpdate, UnknownStatusIsNotAnError) {
  util::log::LogCapture log(util::log::Level::warn);
  // Status 3 is none the code knows: it warns and reports nothing needed, without contacting the
  // server.
  Rig rig(3);
  const auto result = rig.update();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (KeysUpdateResult{0, kNotNeeded}));
  EXPECT_TRUE(log.contains("warning [backend::marking::keys] Неизвестный статус обновления ключей ФН: 3"));
  EXPECT_EQ(rig.keys.connections(), 0u);
}

TEST(KeyUpdate, OverlongDriveAddressGivesWayToTheRegisterRecord) {
  Rig rig;
  rig.set_drive_address("tcp://127.0.0.1:" + std::to_string(fake_operator::unused_port()));
  // An overlong address from the drive gives way to the register's 0xE120 record, which names the
  // fake. The drive's own address and the default port both point where nothing listens, so the
  // single connection can only have come through the record.
  rig.drive_answers(KeysInfoAnswer::overlong, KeysInfoAnswer::value);  // 129 bytes
  auto written = run_sync(
      kkt_device::write_marking_keys_address(rig.kkt.device, kkt_device::OfdAddress{"127.0.0.1", rig.keys.port()}));
  ASSERT_TRUE(written) << written.error();
  rig.options.default_port = fake_operator::unused_port();  // not the default either
  const auto result = rig.update();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (KeysUpdateResult{0, kDone}));
  EXPECT_EQ(rig.keys.connections(), 1u);
}

TEST(KeyUpdate, UnusableAddressesWarnAndStop) {
  // One rig serves both addresses, so the counts after the loop cover both runs. An address the
  // drive gives but that can't be used stops the update; it does not fall back as an absent or
  // overlong one does.
  Rig rig;
  const std::vector<std::string> addresses = {
      "127.0.0.1:" + std::to_string(rig.keys.port()),  // no "tcp://"
      "tcp://127.0.0.1:port",                           // no digits after the colon
  };
  for (const auto& address : addresses) {
    SCOPED_TRACE(address);
    util::log::LogCapture log(util::log::Level::warn);
    rig.set_drive_address(address);
    const auto result = rig.update();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, (KeysUpdateResult{0, kUnknown}));
    EXPECT_TRUE(log.contains("warning [backend::marking::keys] " + kUnknown + "."));
  }
  EXPECT_EQ(rig.keys.connections(), 0u);
  EXPECT_EQ(count_of(rig.kkt.commands(), kKeysRequest), 0);
}

// A port past 65535 is refused as an unusable address, never cut to its low 16 bits (which would
// reach the fake here).
TEST(KeyUpdate, PortAbove65535IsAnUnknownAddress) {
  util::log::LogCapture log(util::log::Level::warn);
  Rig rig;
  // 65536 plus the fake's port has the fake's port in its low 16 bits.
  rig.set_drive_address("tcp://127.0.0.1:" + std::to_string(65536u + rig.keys.port()));
  const auto result = rig.update();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (KeysUpdateResult{0, kUnknown}));
  EXPECT_TRUE(log.contains("warning [backend::marking::keys] " + kUnknown + "."));
  EXPECT_EQ(rig.keys.connections(), 0u);
  EXPECT_EQ(count_of(rig.kkt.commands(), kKeysRequest), 0);
}

TEST(KeyUpdate, TextAfterThePortIsIgnored) {
  Rig rig;
  // Text after the port's digits doesn't stop the port being read, and the server is still
  // reached.
  rig.set_drive_address(address_of(rig.keys.port()) + "/keys");
  const auto result = rig.update();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (KeysUpdateResult{0, kDone}));
  EXPECT_EQ(rig.keys.connections(), 1u);
}

TEST(KeyUpdate, NoRequestInTheFirstCycleStillConnectsAndStamps) {
  util::log::LogCapture log(util::log::Level::debug);
  Rig rig;
  // With nothing due, the drive gives an empty request in the first cycle. The update still
  // connects, closes without sending, takes no answer and stamps, logging a count of 0.
  rig.kkt.emulator.edit([](kkt_emulator::State& s) { s.marking.keys_due = false; });
  const auto result = rig.update();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (KeysUpdateResult{0, kDone}));
  ASSERT_TRUE(rig.keys.wait_for_closed(1, std::chrono::seconds(2))) << "connected, then closed";
  EXPECT_EQ(rig.keys.connections(), 1u);
  EXPECT_TRUE(rig.keys.requests().empty());
  EXPECT_TRUE(log.contains("debug [backend::marking::keys] updated marking keys: 0"));
  EXPECT_EQ(count_of(rig.kkt.commands(), kKeysRequest), 1);
  EXPECT_EQ(count_of(rig.kkt.commands(), kKeysAnswer), 0);
  EXPECT_TRUE(rig.stamp());

  // Without a server to connect to, the same drive's update fails in the exchange.
  Rig unreachable;
  unreachable.set_drive_address(address_of(fake_operator::unused_port()));
  unreachable.kkt.emulator.edit([](kkt_emulator::State& s) { s.marking.keys_due = false; });
  const auto failed = unreachable.update();
  ASSERT_TRUE(failed) << failed.error();
  EXPECT_EQ(failed->flag, 1u);
  // The connection fails before 0xD0 is sent, and flag carries the drive's status 1.
  EXPECT_EQ(count_of(unreachable.kkt.commands(), kKeysRequest), 0);
}

TEST(KeyUpdate, MoreAnswersTakeANewConnectionEach) {
  util::log::LogCapture log(util::log::Level::debug);
  Rig rig(2);
  // Three answers the drive wants more after, then an accepted one: four cycles, with each cycle's
  // request on its own connection.
  rig.keys.set_key_outcomes({KeyOutcome::more(), KeyOutcome::more(), KeyOutcome::more()});
  const auto result = rig.update();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (KeysUpdateResult{0, kDone}));
  EXPECT_EQ(rig.keys.connections(), 4u);
  EXPECT_TRUE(rig.keys.wait_for_closed(4, std::chrono::seconds(2))) << "each cycle closes its connection";
  const auto requests = rig.keys.requests();
  ASSERT_EQ(requests.size(), 4u);
  for (std::size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(requests[i].connection, i) << "one request each";
  EXPECT_EQ(count_of(rig.kkt.commands(), kKeysRequest), 4);
  EXPECT_EQ(count_of(rig.kkt.commands(), kKeysAnswer), 4);
  EXPECT_TRUE(rig.keys.violations().empty()) << rig.keys.violations().front();
  EXPECT_TRUE(log.contains("debug [backend::marking::keys] updated marking keys: 4"));
}

TEST(KeyUpdate, RefusedAnswersGiveTheirTextsAndKeepTheStamp) {
  struct Case {
    std::uint8_t status;
    std::string text;
  };
  // Each refusal comes in the second cycle, after one accepted answer. flag is 2, the drive's
  // status that made the update due, and no stamp is written once the drive refuses.
  const std::vector<Case> cases = {{5, "Неверный CRC блока данных."},
                                   {6, "Ошибка при записи ключей в ФН: 6."},
                                   {1, "Неверный фискальный признак."},
                                   {7, "Неверная длина ответа."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Rig rig(2);
    rig.keys.set_key_outcomes({KeyOutcome::more(), KeyOutcome::refused(c.status)});
    const auto result = rig.update();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, (KeysUpdateResult{2, c.text}));
    EXPECT_EQ(rig.keys.connections(), 2u);
    EXPECT_EQ(count_of(rig.kkt.commands(), kWriteParameter), 0);
    EXPECT_FALSE(rig.stamp());
  }
}

TEST(KeyUpdate, AnswerForAnotherDriveIsRefusedByTheDrive) {
  Rig rig;
  // The fake answers for a different document, and it is the drive's verdict that refuses it, with
  // flag 1 from the default status.
  rig.keys.script(Behaviour::OtherDocument);
  const auto result = rig.update();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (KeysUpdateResult{1, "Неверный номер ФН."}));
  EXPECT_FALSE(rig.stamp());
}

TEST(KeyUpdate, SilentKeyServerFailsTheExchangeWithTheClientText) {
  Rig rig;
  // A 200 ms read time-out keeps the silent server's case short; the message is the client's own
  // failure text after the update's prefix.
  rig.options.read_timeout = std::chrono::milliseconds(200);
  rig.keys.script(Behaviour::NeverAnswer);
  const auto result = rig.update();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (KeysUpdateResult{1, "Ошибка при получении ключа проверки: Таймаут"}));
  EXPECT_EQ(count_of(rig.kkt.commands(), kKeysAnswer), 0);
  EXPECT_FALSE(rig.stamp());
}

TEST(KeyUpdate, DriveAnswerWithoutItsStatusByteIsAnExchangeFailure) {
  Rig rig;
  // Class 0 code 0x20 with no payload leaves 0xD1 without a status byte: an exchange failure with
  // a text, not one of the drive's refusals.
  rig.kkt.emulator.inject_for(kKeysAnswer, reply(0, 0x20));
  const auto result = rig.update();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->flag, 1u);
  EXPECT_FALSE(result->message.empty());
  EXPECT_FALSE(rig.stamp());
}

// What a client of its own says when it connects to `port` (empty when it connects).
boost::asio::awaitable<std::string> connect_text(std::uint16_t port) {
  // A client of the test's own, so the expected message carries exactly the text the update's
  // client gives for the same refused port.
  ofd_client::OfdClient client("127.0.0.1", port);
  auto connected = co_await client.connect();
  co_return connected ? std::string() : connected.error().text();
}
std::string client_connect_text(std::uint16_t port) { return run_sync(connect_text(port)); }

TEST(KeyUpdate, RefusedConnectionCarriesTheClientText) {
  Rig rig;
  const auto port = fake_operator::unused_port();
  rig.set_drive_address(address_of(port));
  const auto result = rig.update();
  ASSERT_TRUE(result) << result.error();
  const auto client_text = client_connect_text(port);
  ASSERT_FALSE(client_text.empty());
  EXPECT_EQ(*result, (KeysUpdateResult{1, "Ошибка при подключении к серверу обновления ключей: " + client_text}));
  // The key server is connected before the drive is asked for a request, so a refused connection
  // leaves 0xD0 unsent.
  EXPECT_EQ(count_of(rig.kkt.commands(), kKeysRequest), 0) << "connected before the drive is asked";
}

TEST(KeyUpdate, FailedStampWriteIsAnErrorAndKeepsTheOldStamp) {
  Rig rig;
  // An old stamp from another drive, so the test can show that the failed write left it in place.
  const auto old = stamp_records("9999078900099999", 1000);
  rig.kkt.emulator.edit([&](kkt_emulator::State& s) { s.parameters[kStampParam] = old; });
  // Only the stamp's write fails; the exchange before it has already finished.
  rig.kkt.emulator.inject_for(kWriteParameter, reply(4, 0x01));
  const auto result = rig.update();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().get<kkt_device::DeviceError>(), nullptr) << result.error();
  EXPECT_EQ(rig.stamp(), old);
  EXPECT_EQ(rig.keys.connections(), 1u);  // the drive already holds the new keys
}

TEST(KeyUpdate, RegisterFailureBeforeTheExchangeIsAnError) {
  Rig rig;
  // 0xD7 is the first key command, so its failure is an error before any connection is made.
  rig.kkt.emulator.inject_for(kKeysInfo, reply(0, 0x02));  // a drive error on the address
  const auto result = rig.update();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().get<kkt_device::DeviceError>(), nullptr) << result.error();
  EXPECT_EQ(rig.keys.connections(), 0u);
}

TEST(KeyUpdate, TheServiceUpdatesThroughItsRegisterDevice) {
  FakeServer keys{ContainerKind::KeyServer};
  backend::testing::TestBackend service(Rig::prepared(1, keys.port()));
  // update_keys goes through the service's register device, and the stamp's write shows in that
  // device's commands.
  const auto result = run_sync(update_keys(service.backend, quick_options(keys.port())));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (KeysUpdateResult{0, kDone}));
  EXPECT_EQ(keys.connections(), 1u);
  EXPECT_EQ(count_of(service.kkt.commands(), kWriteParameter), 1);
}

// The key server of last resort is the configuration's "[marking] keys_server" when it names one.
TEST(KeyUpdate, TheConfiguredKeysServerStandsInForTheBuiltInOne) {
  struct Case {
    const char* section;  // "" for none
    std::string host;
    std::uint16_t port;
  };
  // A host alone takes port 26101, host:4000 takes 4000, and port 0 drops the configured server,
  // host included, for the built-in one, as does a section without keys_server.
  const Case cases[] = {
      {"", std::string(kDefaultKeysHost), kDefaultKeysPort},
      {"[marking]\nkeys_server = 'keys.shop.test'\n", "keys.shop.test", kDefaultKeysPort},
      {"[marking]\nkeys_server = 'keys.shop.test:4000'\n", "keys.shop.test", 4000},
      {"[marking]\nkeys_server = 'keys.shop.test:0'\n", std::string(kDefaultKeysHost), kDefaultKeysPort},
      {"[marking]\nother = 1\n", std::string(kDefaultKeysHost), kDefaultKeysPort},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    backend::testing::TestBackend service;
    // With no section nothing is written, and keys_options sees no marking section at all.
    if (*c.section) {
      ASSERT_TRUE(service.kkt.config->write_table("marking", *toml::parse(c.section)["marking"].as_table()));
    }
    const auto options = keys_options(service.backend);
    EXPECT_EQ(options.default_host, c.host);
    EXPECT_EQ(options.default_port, c.port);
  }

  // A drive and a register that name no server: the update reaches the configured one.
  FakeServer keys{ContainerKind::KeyServer};
  keys.expect_drive_number(kDrive);
  backend::testing::TestBackend service(Rig::prepared(1, keys.port()));
  // The drive names no server and the register holds no 0xE120 record, so only the configured
  // default can reach the fake.
  service.kkt.emulator.edit([](kkt_emulator::State& s) { s.marking.key_server_answer = KeysInfoAnswer::unknown_command; });
  ASSERT_TRUE(service.kkt.config->write_section(
      "marking", kkt_config::MarkingConfig{"127.0.0.1:" + std::to_string(keys.port())}));
  auto options = keys_options(service.backend);
  const auto result = run_sync(update_keys(service.backend, std::move(options)));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (KeysUpdateResult{0, kDone}));
  EXPECT_EQ(keys.connections(), 1u);
}

}  // namespace backend::marking::keys::detail_keys_test
