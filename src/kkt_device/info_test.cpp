// The register's identity, clock, firmware version, capabilities and secondary firmware, against
// the in-process emulator: the commands each operation sends, its bytes and its JSON.

#include "kkt_device/info.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "kkt_device/test_support.hpp"
#include "util/log.hpp"

namespace kkt_device {
namespace {

using kkt_config::testing::LogCapture;
using testing::Bytes;
using testing::concat;
using testing::json_of;
using testing::kGetClock;
using testing::kKktInfo;
using testing::run_sync;
using testing::TestDevice;

// These are the identifiers kkt.commands() records for each exchange. Each one has the command
// code from info.hpp in its high byte and 0x01 in its low byte.
constexpr std::uint16_t kSetClock = 0x1101;
constexpr std::uint16_t kVersion = 0x4001;
constexpr std::uint16_t kSecondaryVersion = 0x4101;
constexpr std::uint16_t kActivate = 0x4501;
constexpr std::uint16_t kReboot = 0x7F01;

// `text` in a field of `width` bytes, the rest filled with `fill`.
Bytes field(std::string_view text, std::size_t width, std::uint8_t fill) {
  // The bytes of text are resized to width, so a shorter text is padded with fill and a longer one
  // is cut. For example, field("V1", 32, ' ') is 'V', '1' and thirty spaces.
  Bytes out(text.begin(), text.end());
  out.resize(width, fill);
  return out;
}

// Turns any Result into an optional error, so that results of different value types (string, bool,
// void) fit one list or one function pointer type.
template <class T>
std::optional<DeviceError> error_of(const Result<T>& result) {
  if (result) return std::nullopt;
  return result.error();
}

// This matches only when the device error carries a KktCommandError equal to inner; a null pointer
// from get means it carries something else.
bool is_kkt_error(const DeviceError& error, const kkt_commands::KktCommandError& inner) {
  const auto* carried = error.get<kkt_commands::KktCommandError>();
  return carried && *carried == inner;
}

// Only the two version texts differ from the default emulator state. An empty secondary text means
// the register has no inactive firmware to report.
kkt_emulator::State with_versions(std::string version, std::string secondary = {}) {
  kkt_emulator::State state;
  state.kkt.firmware_version = std::move(version);
  state.kkt.secondary_firmware_version = std::move(secondary);
  return state;
}

class RegisterInfo : public ::testing::Test {
 protected:
  // The register clock is taken as UTC whatever the machine's zone: a zone far from UTC shows it.
  void SetUp() override {
    ::setenv("TZ", "Europe/Moscow", 1);
    // At debug level, the session's open and close lines reach LogCapture, where the frame-count
    // checks count them.
    util::log::set_level(util::log::Level::debug);
  }
  // The level is set back so that tests outside this fixture do not log at debug.
  void TearDown() override { util::log::set_level(util::log::Level::info); }
};

TEST_F(RegisterInfo, KktInfoOfTheEmulatedRegister) {
  TestDevice kkt;
  // The default emulated register answers the one 0x01 exchange; the JSON keys come out in field
  // order.
  auto info = run_sync(get_kkt_info(kkt.device));
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(json_of(*info),
            R"({"model":"ЭМУЛЯТОР ККТ","version":"3.5.30","number":"00000000000000012345",)"
            R"("hasFiscalStorage":true,"hasPrinter":true})");
  EXPECT_EQ(kkt.commands(), std::vector<std::uint16_t>{kKktInfo});
}

TEST_F(RegisterInfo, KktInfoReadsTheLongAndTheShortAnswer) {
  struct Case {
    std::string_view what;
    Bytes answer;
    KktInfo expected;
  };
  // The 88-byte layout is fields of 32, 32 and 20 bytes, one byte each for the drive and the
  // printer, and two more bytes that no field reads. The 83-byte layout differs only in a version
  // field of 27. A flag byte of 5 reads as true, the same as 1.
  const Case cases[] = {
      {"88 bytes, space filled",
       concat({field("MODEL-X", 32, ' '), field("V1", 32, ' '), field("SN1", 20, ' '), {1, 0}, {9, 9}}),
       {"MODEL-X", "V1", "SN1", true, false}},
      {"83 bytes, NUL filled, version field of 27",
       concat({field("  M  ", 32, 0), field("7.0.12", 27, 0), field("0123456789", 20, 0), {0, 5}, {0, 0}}),
       {"M", "7.0.12", "0123456789", false, true}},
      {"a field of NUL bytes only is empty, not absent",
       concat({field("", 32, 0), field("", 32, 0), field("", 20, 0), {0, 0}, {0, 0}}),
       {"", "", "", false, false}},
  };
  for (const auto& c : cases) {
    TestDevice kkt;
    // The first argument is the reply class, 0 here, so that the test's answer bytes replace the
    // emulator's own.
    kkt.reply(0, 0, c.answer);
    auto info = run_sync(get_kkt_info(kkt.device));
    ASSERT_TRUE(info) << c.what << ": " << info.error();
    EXPECT_EQ(*info, c.expected) << c.what;
  }
}

TEST_F(RegisterInfo, KktInfoOfAnotherLengthOrWithoutAnAnswerFails) {
  // The lengths sit on both sides of the two accepted sizes, plus an empty answer; each one fails
  // the same way.
  for (std::size_t length : {0u, 82u, 84u, 87u, 89u}) {
    TestDevice kkt;
    kkt.reply(0, 0, Bytes(length, 0x20));
    auto info = run_sync(get_kkt_info(kkt.device));
    ASSERT_FALSE(info) << length;
    EXPECT_TRUE(is_kkt_error(info.error(), kkt_commands::WrongResponseLength{})) << info.error();
    EXPECT_EQ(info.error().text(), "Ответ ККТ имеет неожиданный размер");
  }
  TestDevice kkt;
  // With no answer at all, the error is a session error inside the KktCommandError rather than
  // WrongResponseLength.
  kkt.silence();
  auto info = run_sync(get_kkt_info(kkt.device));
  ASSERT_FALSE(info);
  const auto* inner = info.error().get<kkt_commands::KktCommandError>();
  ASSERT_NE(inner, nullptr) << info.error();
  EXPECT_TRUE(std::holds_alternative<kkt_session::SessionError>(inner->value())) << info.error();
}

TEST_F(RegisterInfo, CapabilitiesFollowTheVersionsFirstCharacter) {
  const std::pair<std::string, bool> cases[] = {
      {"7.2.1", true}, {"8.0", true}, {"6.9.9", false}, {"3.5.30", false}, {"", false}, {"78", true},
  };
  // Only the first character counts, so "78" supports FFD 1.2 while "6.9.9" does not, and an empty
  // text supports neither.
  for (const auto& [version, ffd12] : cases) {
    TestDevice kkt(with_versions(version));
    LogCapture log(util::log::Level::debug);
    auto text = run_sync(get_firmware_version(kkt.device));
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, version);
    auto capabilities = run_sync(get_capabilities(kkt.device));
    ASSERT_TRUE(capabilities) << capabilities.error();
    EXPECT_EQ(json_of(*capabilities), ffd12 ? R"({"ffd12":true})" : R"({"ffd12":false})") << version;
    // Two 0x40 exchanges are recorded because get_capabilities reads the version again instead of
    // reusing the first read.
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{kVersion, kVersion}));
    const auto lines = log.lines();
    // Each of the two calls opens its own session, so two open lines are expected.
    EXPECT_EQ(std::ranges::count(lines, "debug [kkt_session] Session::open()"), 2) << "one frame each";
  }
}

TEST_F(RegisterInfo, VersionTextIsTrimmedAndARefusalCarriesTheClassByte) {
  TestDevice kkt;
  // Of the NUL, space and 0xFF bytes around it, only "7.1" is kept.
  kkt.reply(0, 0, {0, ' ', '7', '.', '1', 0, ' ', 0, 0xFF});
  auto text = run_sync(get_firmware_version(kkt.device));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "7.1");

  // The unary plus turns each captureless lambda into a function pointer, so the initializer list
  // has a single element type.
  for (auto operation : {+[](const Device& d) { return error_of(run_sync(get_capabilities(d))); },
                         +[](const Device& d) { return error_of(run_sync(get_firmware_version(d))); },
                         +[](const Device& d) { return error_of(run_sync(has_inactive_secondary_firmware(d))); },
                         +[](const Device& d) { return error_of(run_sync(activate_secondary_firmware(d))); }}) {
    // Both versions are present, so an operation that ignored the refusal would go on to 0x41 or
    // 0x45. Class 5 on the first exchange refuses the version read itself.
    TestDevice refused(with_versions("7.1", "7.2"));
    refused.reply(5, 0, {'7'});
    const auto error = operation(refused.device);
    ASSERT_TRUE(error);
    EXPECT_TRUE(is_kkt_error(*error, kkt_commands::KktError{5})) << *error;
    EXPECT_EQ(error->text(), "Ошибка ККТ (5)");
    // The version failure fails all four operations, including has_inactive_secondary_firmware,
    // which only forgives failures of 0x41.
    EXPECT_EQ(refused.commands(), std::vector<std::uint16_t>{kVersion}) << "nothing after a refused version read";
  }
}

TEST_F(RegisterInfo, InactiveSecondaryFirmwareOnlyForFirmwaresThatHaveOne) {
  struct Case {
    std::string_view what;
    std::string version;
    std::function<void(TestDevice&)> fault;  // on the 0x41 exchange
    std::string secondary;
    bool expected;
    std::vector<std::uint16_t> commands;
  };
  const std::function<void(TestDevice&)> none = [](TestDevice&) {};
  // Versions 2, 8 and an empty text have no secondary firmware, so only 0x40 is sent. Versions 1,
  // 3 and 7 always go on to 0x41. The last case builds its string with an explicit length of 5,
  // because a char pointer alone would stop at the first NUL; the leading NULs are dropped before
  // the first character is judged.
  const Case cases[] = {
      {"version 2: nothing asked", "2.0", none, "2.1", false, {kVersion}},
      {"version 8: nothing asked", "8.0", none, "8.1", false, {kVersion}},
      {"empty version: nothing asked", "", none, "1.1", false, {kVersion}},
      {"version 7 with a secondary text", "7.0", none, "7.1.5", true, {kVersion, kSecondaryVersion}},
      {"version 1 without one", "1.0", none, "", false, {kVersion, kSecondaryVersion}},
      {"version 3, 0x41 refused with class 5", "3.0",
       [](TestDevice& kkt) {
         // pass(1) lets the 0x40 exchange reach the emulator, so the fault that follows lands on
         // 0x41.
         kkt.pass(1);
         kkt.reply(5, 0, {'3'});
       },
       "3.1", false, {kVersion, kSecondaryVersion}},
      {"version 1, 0x41 answers spaces", "1.0",
       [](TestDevice& kkt) {
         kkt.pass(1);
         // A 0x41 text of spaces only counts as empty, which gives false.
         kkt.reply(0, 0, {' ', ' ', ' '});
       },
       "", false, {kVersion, kSecondaryVersion}},
      {"version 7, 0x41 answers NUL bytes and spaces", "7.0",
       [](TestDevice& kkt) {
         kkt.pass(1);
         // Mixed NUL and space bytes trim to nothing as well, which also gives false.
         kkt.reply(0, 0, {0, ' ', 0, 0});
       },
       "", false, {kVersion, kSecondaryVersion}},
      {"version padded with NUL bytes in front", std::string("\0\0" "7.0", 5), none, "7.1", true,
       {kVersion, kSecondaryVersion}},
  };
  for (const auto& c : cases) {
    TestDevice kkt(with_versions(c.version, c.secondary));
    // Cases without a fault run against the emulator's own answers, taken from the two version
    // texts.
    c.fault(kkt);
    auto result = run_sync(has_inactive_secondary_firmware(kkt.device));
    ASSERT_TRUE(result) << c.what << ": " << result.error();
    EXPECT_EQ(*result, c.expected) << c.what;
    EXPECT_EQ(kkt.commands(), c.commands) << c.what;
  }

  // A 0x41 without an answer is no error either.
  TestDevice silent(with_versions("7.0", "7.1"));
  // The 0x40 exchange passes and only 0x41 goes unanswered; that failure also becomes false.
  silent.pass(1);
  silent.silence();
  auto result = run_sync(has_inactive_secondary_firmware(silent.device));
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(*result);
}

TEST_F(RegisterInfo, ActivatingTheSecondaryFirmwareRestartsTheRegister) {
  // Version 3 has a secondary firmware, so 0x45 and then the restart are sent, and the emulator
  // marks the secondary as activated.
  TestDevice kkt(with_versions("3.0", "3.1"));
  LogCapture log(util::log::Level::debug);
  auto result = run_sync(activate_secondary_firmware(kkt.device));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{kVersion, kActivate, kReboot}));
  EXPECT_TRUE(kkt.state().kkt.secondary_activated);
  // The version read, the activation and the restart share one open and one close, so they run in
  // one frame.
  EXPECT_EQ(std::ranges::count(log.lines(), "debug [kkt_session] Session::open()"), 1) << "one frame";
  EXPECT_EQ(std::ranges::count(log.lines(), "debug [kkt_session] Session::close()"), 1);
}

TEST_F(RegisterInfo, ActivatingWithoutASecondaryOrWithARefusal) {
  // Version 5 has no secondary firmware, so the call succeeds after the version read alone and
  // nothing is activated.
  TestDevice other(with_versions("5.0", "5.1"));
  auto skipped = run_sync(activate_secondary_firmware(other.device));
  ASSERT_TRUE(skipped) << skipped.error();
  EXPECT_EQ(other.commands(), std::vector<std::uint16_t>{kVersion});
  EXPECT_FALSE(other.state().kkt.secondary_activated);

  TestDevice refused(with_versions("7.0", "7.1"));
  // The version read passes, and class 4 refuses 0x45; the error carries that class, and no 0x7F
  // follows.
  refused.pass(1);
  refused.reply(4, 0);  // (class 1 is the link's "busy", repeated by the session itself)
  auto failed = run_sync(activate_secondary_firmware(refused.device));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(is_kkt_error(failed.error(), kkt_commands::KktError{4})) << failed.error();
  EXPECT_EQ(refused.commands(), (std::vector<std::uint16_t>{kVersion, kActivate})) << "no restart after a refusal";

  TestDevice unanswered(with_versions("1.0", "1.1"));
  // Both 0x40 and 0x45 pass and only the restart goes unanswered; its outcome is dropped, so the
  // call still succeeds.
  unanswered.pass(2);
  unanswered.silence();  // the restart
  auto restarted = run_sync(activate_secondary_firmware(unanswered.device));
  EXPECT_TRUE(restarted) << restarted.error();
}

TEST_F(RegisterInfo, SetDateTimeSendsTheUtcCalendarFields) {
  struct Case {
    std::uint32_t value;
    Bytes bytes;
  };
  // For 0, the year byte is 1970 - 2000 = -30, whose low eight bits are 226 = 0xE2. For the
  // largest uint32, the year 2106 gives 106 = 0x6A.
  const Case cases[] = {
      {1709647629, {0x18, 0x03, 0x05, 0x0E, 0x07, 0x09}},  // 2024-03-05T14:07:09
      {0, {0xE2, 0x01, 0x01, 0x00, 0x00, 0x00}},           // 1970-01-01T00:00:00: year byte 1970 - 2000
      {946684800, {0x00, 0x01, 0x01, 0x00, 0x00, 0x00}},   // 2000-01-01T00:00:00
      {4294967295, {0x6A, 0x02, 0x07, 0x06, 0x1C, 0x0F}},  // 2106-02-07T06:28:15
  };
  for (const auto& c : cases) {
    TestDevice kkt;
    // The answer given has class 4, and the call still succeeds.
    kkt.reply(4, 0x11);  // the answer is not looked at
    auto result = run_sync(set_date_time(kkt.device, c.value));
    ASSERT_TRUE(result) << c.value << ": " << result.error();
    EXPECT_EQ(kkt.payloads_of(kSetClock), std::vector<Bytes>{c.bytes}) << c.value;
    EXPECT_EQ(kkt.commands(), std::vector<std::uint16_t>{kSetClock});
  }
}

TEST_F(RegisterInfo, GetDateTimeWritesTheClockBytesAsTheyAre) {
  struct Case {
    Bytes answer;
    std::string text;
  };
  const Case cases[] = {
      {{0x18, 0x03, 0x05, 0x0E, 0x07, 0x09}, "2024-03-05T14:07:09"},
      {{0x00, 0x01, 0x01, 0x00, 0x00, 0x00}, "2000-01-01T00:00:00"},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "1970-01-01T00:00:00"},
      {{0x17, 0x0C, 0x1F, 0x17, 0x3B, 0x3B}, "2023-12-31T23:59:59"},
  };
  for (const auto& c : cases) {
    TestDevice kkt;
    kkt.reply(7, 0, c.answer);  // nor is the class byte looked at
    auto text = run_sync(get_date_time(kkt.device));
    ASSERT_TRUE(text) << c.text << ": " << text.error();
    EXPECT_EQ(*text, c.text);
    EXPECT_EQ(kkt.commands(), std::vector<std::uint16_t>{kGetClock});
  }
}

TEST_F(RegisterInfo, GetDateTimeRefusesAnswersThatAreNoClock) {
  // The answers are five and seven bytes long, one on each side of the six that are accepted.
  for (const Bytes& answer : {Bytes{0x18, 0x03, 0x05, 0x0E, 0x07}, Bytes{0x18, 0x03, 0x05, 0x0E, 0x07, 0x09, 0x00}}) {
    TestDevice kkt;
    kkt.reply(0, 0, answer);
    auto text = run_sync(get_date_time(kkt.device));
    ASSERT_FALSE(text);
    EXPECT_TRUE(is_kkt_error(text.error(), kkt_commands::WrongResponseLength{})) << text.error();
  }
  // Each answer has the right length but one impossible field: month 13, February 30, hour 24,
  // minute 60, second 60 or month 0.
  for (const Bytes& answer : {Bytes{0x18, 0x0D, 0x01, 0x00, 0x00, 0x00}, Bytes{0x18, 0x02, 0x1E, 0x00, 0x00, 0x00},
                              Bytes{0x18, 0x03, 0x05, 0x18, 0x00, 0x00}, Bytes{0x18, 0x03, 0x05, 0x00, 0x3C, 0x00},
                              Bytes{0x18, 0x03, 0x05, 0x00, 0x00, 0x3C}, Bytes{0x18, 0x00, 0x05, 0x00, 0x00, 0x00}}) {
    TestDevice kkt;
    kkt.reply(0, 0, answer);
    auto text = run_sync(get_date_time(kkt.device));
    ASSERT_FALSE(text) << *text;
    EXPECT_NE(text.error().get<kkt_commands::KktCommandError>(), nullptr) << text.error();
  }
}

// The clock that was set is the clock that is read (the emulated clock runs on meanwhile).
TEST_F(RegisterInfo, TheClockReadsBackAsItWasSet) {
  struct Case {
    std::uint32_t value;
    std::string text;
    std::string next_second;
  };
  const Case cases[] = {
      {1709647629, "2024-03-05T14:07:09", "2024-03-05T14:07:10"},
      {1711846799, "2024-03-31T00:59:59", "2024-03-31T01:00:00"},
      {946684800, "2000-01-01T00:00:00", "2000-01-01T00:00:01"},
  };
  for (const auto& c : cases) {
    TestDevice kkt;
    ASSERT_TRUE(run_sync(set_date_time(kkt.device, c.value)));
    auto text = run_sync(get_date_time(kkt.device));
    ASSERT_TRUE(text) << text.error();
    // Either the set time or the time one second later is accepted, because the emulated clock may
    // tick between the set and the read.
    EXPECT_TRUE(*text == c.text || *text == c.next_second) << *text << " after setting " << c.text;
  }
}

TEST_F(RegisterInfo, WithoutAConnectionEveryOperationFailsAndSendsNothing) {
  TestDevice kkt;
  // After the disconnect, no operation reaches the emulator, so none of them records a command.
  kkt.disconnect();
  const Device& d = kkt.device;
  const std::vector<std::pair<std::string_view, std::optional<DeviceError>>> results = {
      {"get_kkt_info", error_of(run_sync(get_kkt_info(d)))},
      {"get_firmware_version", error_of(run_sync(get_firmware_version(d)))},
      {"get_capabilities", error_of(run_sync(get_capabilities(d)))},
      {"has_inactive_secondary_firmware", error_of(run_sync(has_inactive_secondary_firmware(d)))},
      {"activate_secondary_firmware", error_of(run_sync(activate_secondary_firmware(d)))},
      {"set_date_time", error_of(run_sync(set_date_time(d, 0)))},
      {"get_date_time", error_of(run_sync(get_date_time(d)))},
  };
  // Each of the seven operations, including the multi-step ones, fails with exactly no_connection.
  for (const auto& [name, error] : results) EXPECT_EQ(error, DeviceError::no_connection()) << name;
  EXPECT_TRUE(kkt.commands().empty());
}

}  // namespace
}  // namespace kkt_device
