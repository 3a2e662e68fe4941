// Connection set-up from the "kkt" section, the connection report and the settings change:
// against the in-process emulator, and over the kkt-emulator program's pty.

#include "kkt_device/connection.hpp"

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <filesystem>

#include "kkt_commands/command.hpp"
#include "kkt_device/info.hpp"
#include "kkt_device/test_support.hpp"
#include "util/log.hpp"

namespace kkt_device {
namespace {

using namespace std::chrono_literals;
using kkt_config::ConnectionMedia;
using kkt_config::testing::LogCapture;
using kkt_config::testing::read_text;
using kkt_config::testing::write_text;
using testing::EmulatorLink;
using testing::json_of;
using testing::kGetClock;
using testing::run_sync;
using testing::TestDevice;

// The configuration store's text for a "kkt" table that cannot be deserialized; init_connection
// and get_connection_info both append it to their own log records.
constexpr std::string_view kDeserializationText = "Ошибка десериализации секции конфигурационного файла.";

// Whole-line match only, so a record carrying extra text after the expected one does not count.
bool has_line(const std::vector<std::string>& lines, std::string_view line) {
  return std::ranges::find(lines, line) != lines.end();
}

// The service's own config.toml of `kkt` holds `text`, loaded into its configuration.
void configure(TestDevice& kkt, std::string_view text) {
  // Each call rewrites the file and reloads it, so a later configure on the same device replaces
  // the earlier text; the session test relies on this to switch from BLUETOOTH to WIRE.
  write_text(kkt.config->data_dir() / "config.toml", text);
  // An ASSERT in a void helper returns only from the helper, so the calling test goes on and
  // reports its own expectations after this failure.
  ASSERT_TRUE(kkt.config->load());
}

class Connection : public ::testing::Test {
 protected:
  // Debug level lets the debug records ("there is no session", "no ping", Session::close()) be
  // emitted and captured; TearDown sets info again.
  void SetUp() override { util::log::set_level(util::log::Level::debug); }
  void TearDown() override { util::log::set_level(util::log::Level::info); }
};

TEST_F(Connection, InitConnectionTakesTheWiredPortOnlyForWire) {
  struct Case {
    std::string_view toml;
    std::optional<std::string> port;
    std::string_view log;  // the record of init_connection, if any
  };
  // Only WIRE with a wiredSerialName key yields a port: an empty name still passes as "", extra
  // keys such as baud are ignored, and a table without media reads fine but counts as unsupported.
  const Case cases[] = {
      {"", std::nullopt, "info [kkt_device] init kkt connection error: no config"},
      {"[kkt]\nmedia = \"WIRE\"\nwiredSerialName = \"COM5\"\n", "COM5", ""},
      {"[kkt]\nmedia = \"WIRE\"\nwiredSerialName = \"COM5\"\nbaud = 9600\nextra = \"x\"\n", "COM5", ""},
      {"[kkt]\nmedia = \"WIRE\"\nwiredSerialName = \"\"\n", "", ""},
      {"[kkt]\nmedia = \"WIRE\"\nbluetoothSerialName = \"COM7\"\n", std::nullopt,
       "info [kkt_device] wiredSerialName is not set"},
      {"[kkt]\nmedia = \"BLUETOOTH\"\nwiredSerialName = \"COM5\"\nbluetoothSerialName = \"COM7\"\n", std::nullopt,
       "info [kkt_device] unsupported connection media"},
      {"[kkt]\nmedia = \"WIFI\"\nwifiAddress = \"10.0.0.2:5555\"\n", std::nullopt,
       "info [kkt_device] unsupported connection media"},
      {"[kkt]\nwiredSerialName = \"COM5\"\n", std::nullopt, "info [kkt_device] unsupported connection media"},
  };
  for (const auto& c : cases) {
    // A fresh device per row, so no row inherits another's configuration or log records.
    TestDevice kkt;
    configure(kkt, c.toml);
    LogCapture log(util::log::Level::debug);
    EXPECT_EQ(init_connection(*kkt.config), c.port) << c.toml;
    // One record when a reason is expected and none otherwise, so a successful lookup must log
    // nothing even at debug level.
    if (!c.log.empty()) EXPECT_EQ(log.lines(), std::vector<std::string>{std::string(c.log)}) << c.toml;
    else EXPECT_TRUE(log.lines().empty()) << c.toml;
  }
}

TEST_F(Connection, AnUnreadableSectionGivesNoPortAndSaysWhy) {
  // A lowercase name and a number are both invalid media values, so the whole table fails to
  // deserialize, unlike the row above with media left out.
  for (std::string_view media : {"\"wire\"", "3"}) {
    TestDevice kkt;
    configure(kkt, "[kkt]\nwiredSerialName = \"COM5\"\nmedia = " + std::string(media) + "\n");
    LogCapture log(util::log::Level::debug);
    EXPECT_EQ(init_connection(*kkt.config), std::nullopt);
    const auto lines = log.lines();
    // Two records in order: the store's warning about the table, then init_connection's info line
    // carrying the store's text.
    ASSERT_EQ(lines.size(), 2u) << media;
    EXPECT_TRUE(lines[0].starts_with("warning [kkt_config] cannot deserialize config table 'kkt': ")) << lines[0];
    EXPECT_EQ(lines[1], "info [kkt_device] init kkt connection error: " + std::string(kDeserializationText));
  }
}

TEST_F(Connection, InitSessionInstallsASerialSessionOrEmptiesTheCell) {
  TestDevice kkt;
  // A wired name under BLUETOOTH still gives no port, so init_session empties the cell that the
  // test device started with a session in.
  configure(kkt, "[kkt]\nmedia = \"BLUETOOTH\"\nwiredSerialName = \"COM5\"\n");
  run_sync(init_session(kkt.device));
  EXPECT_FALSE(run_sync(kkt.device.has_session()));
  auto without = run_sync(get_kkt_info(kkt.device));
  // With the cell empty the operation frame stops at its second step with NoKktConnection, before
  // anything is sent.
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error(), DeviceError::no_connection());

  // A wired port is installed as named; the port is first opened by an operation.
  configure(kkt, "[kkt]\nmedia = \"WIRE\"\nwiredSerialName = \"/nonexistent/kkt-port\"\n");
  // The path does not exist, yet installing succeeds, because init_session never opens the port.
  run_sync(init_session(kkt.device));
  EXPECT_TRUE(run_sync(kkt.device.has_session()));
  auto opened = run_sync(get_kkt_info(kkt.device));
  ASSERT_FALSE(opened);
  // The open failure appears only when an operation runs, as a SessionError, and no command
  // reaches the emulator.
  EXPECT_NE(opened.error().get<kkt_session::SessionError>(), nullptr) << opened.error();
  EXPECT_TRUE(kkt.commands().empty());
}

TEST_F(Connection, ReportWithoutASectionIsEmptyAndWithAnUnreadableOneFails) {
  TestDevice kkt;
  // A fresh device has no "kkt" section: the report is "{}" and no probe is sent, even though a
  // session is installed.
  auto empty = run_sync(get_connection_info(kkt.device));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(json_of(*empty), "{}");
  EXPECT_TRUE(kkt.commands().empty());

  // The same invalid lowercase media: here the report fails with NoKktConnection instead of coming
  // back empty.
  configure(kkt, "[kkt]\nmedia = \"wire\"\n");
  LogCapture log(util::log::Level::debug);
  auto unreadable = run_sync(get_connection_info(kkt.device));
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), DeviceError::no_connection());
  EXPECT_TRUE(has_line(log.lines(), "debug [kkt_device] get kkt config error: " + std::string(kDeserializationText)));
  EXPECT_TRUE(kkt.commands().empty());
}

// Neither case waits for the device lock: both answer while another caller holds it.
TEST_F(Connection, ReportWithoutAUsableSectionDoesNotTakeTheLock) {
  using namespace boost::asio::experimental::awaitable_operators;
  // No section, and an unreadable one: both return before the lock would be needed, so the report
  // must win the race.
  for (std::string_view toml : {"", "[kkt]\nmedia = 7\n"}) {
    TestDevice kkt;
    configure(kkt, toml);
    auto answered = run_sync([&]() -> boost::asio::awaitable<bool> {
      // The coroutine keeps the lock for the whole race; a report that waited on it would lose to
      // the two-second timer.
      auto held = co_await kkt.device.lock();
      boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 2s);
      // The || operator cancels whichever side finishes second; index 0 means the report finished
      // first.
      auto raced = co_await (get_connection_info(kkt.device) || timer.async_wait(boost::asio::use_awaitable));
      co_return raced.index() == 0;
    }());
    EXPECT_TRUE(answered) << toml;
  }
}

TEST_F(Connection, ReportWithAConnectionProbesTheClock) {
  TestDevice kkt;
  // The keys are written out of report order, yet the JSON below follows the struct's field order.
  configure(kkt,
            "[kkt]\nwiredSerialName = \"COM3\"\nbluetoothSerialName = \"COM7\"\nwifiAddress = \"10.0.0.2:5555\"\n"
            "media = \"WIRE\"\n");
  auto info = run_sync(get_connection_info(kkt.device));
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(json_of(*info),
            R"({"wiredSerialConnectionName":"COM3","bluetoothSerialConnectionName":"COM7",)"
            R"("wifiTcpConnectionAddress":"10.0.0.2:5555","currentMedia":"WIRE","connectionStatus":true})");
  // Exactly one command, the clock read, makes up the probe.
  EXPECT_EQ(kkt.commands(), std::vector<std::uint16_t>{kGetClock});
}

TEST_F(Connection, ReportWithoutAConnectionShowsTheSettingsAndStatusFalse) {
  TestDevice kkt;
  configure(kkt, "[kkt]\nbluetoothSerialName = \"COM7\"\nmedia = \"BLUETOOTH\"\n");
  kkt.disconnect();
  LogCapture log(util::log::Level::debug);
  // The settings are reported in full with status false, and the debug record names the missing
  // session; nothing is sent.
  auto info = run_sync(get_connection_info(kkt.device));
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(json_of(*info), R"({"bluetoothSerialConnectionName":"COM7","currentMedia":"BLUETOOTH","connectionStatus":false})");
  EXPECT_TRUE(has_line(log.lines(), "debug [kkt_device] get_connection_info(): there is no session"));
  EXPECT_TRUE(kkt.commands().empty());
}

TEST_F(Connection, AProbeWithoutAUsableAnswerIsStatusFalseNotAnError) {
  struct Case {
    std::string_view what;
    std::function<void(TestDevice&)> fault;
  };
  // Silence, and clock answers with five and with seven bytes, are all treated as unusable, giving
  // status false rather than an error.
  const Case cases[] = {
      {"no answer", [](TestDevice& kkt) { kkt.silence(); }},
      {"five clock bytes", [](TestDevice& kkt) { kkt.reply(0, 0, {24, 3, 5, 14, 7}); }},
      {"seven clock bytes", [](TestDevice& kkt) { kkt.reply(0, 0, {24, 3, 5, 14, 7, 9, 0}); }},
  };
  for (const auto& c : cases) {
    TestDevice kkt;
    configure(kkt, "[kkt]\nwiredSerialName = \"COM3\"\nmedia = \"WIRE\"\n");
    // The fault is set before the capture starts, so only the report's own records are counted.
    c.fault(kkt);
    LogCapture log(util::log::Level::debug);
    auto info = run_sync(get_connection_info(kkt.device));
    ASSERT_TRUE(info) << c.what << ": " << info.error();
    EXPECT_EQ(info->connectionStatus, false) << c.what;
    EXPECT_EQ(info->wiredSerialConnectionName, "COM3") << c.what;
    EXPECT_TRUE(has_line(log.lines(), "debug [kkt_device] get_connection_info(): there is no connection (no ping)"))
        << c.what;
    // Exactly one close per case: the frame closes the port once even when the probe's answer is
    // unusable.
    EXPECT_EQ(std::ranges::count(log.lines(), "debug [kkt_session] Session::close()"), 1) << c.what;
  }
}

TEST_F(Connection, ReportFailsWhenTheSessionCannotBeOpened) {
  TestDevice kkt;
  configure(kkt, "[kkt]\nwiredSerialName = \"/nonexistent/kkt-port\"\nmedia = \"WIRE\"\n");
  // The installed path cannot be opened; unlike a bad answer, an open failure is returned as an
  // error.
  run_sync(init_session(kkt.device));
  auto info = run_sync(get_connection_info(kkt.device));
  ASSERT_FALSE(info);
  EXPECT_NE(info.error().get<kkt_session::SessionError>(), nullptr) << info.error();
}

TEST_F(Connection, ReportJsonReadsTheRequestBody) {
  // The body mixes the object form of a media, an array of media and an unknown key.
  const auto body = docs_parser::JsonValue::parse(
      R"({"wiredSerialConnectionName":"COM3","currentMedia":{"WIFI":null},"wifiTcpConnectionAddress":"a:1",)"
      R"("radioDevices":["WIRE","BLUETOOTH"],"unknown":1})");
  auto info = KktConnectionInfo::deserialize(body);
  ASSERT_TRUE(info) << info.error().text();
  // The unknown key is dropped and the fields left out stay nullopt.
  EXPECT_EQ(*info, (KktConnectionInfo{.wiredSerialConnectionName = "COM3",
                                      .wifiTcpConnectionAddress = "a:1",
                                      .currentMedia = ConnectionMedia::WIFI,
                                      .radioDevices = std::vector{ConnectionMedia::WIRE, ConnectionMedia::BLUETOOTH}}));
  // Writing gives the media back in name form and keeps field order, so the round trip differs
  // from the body.
  EXPECT_EQ(json_of(*info),
            R"({"wiredSerialConnectionName":"COM3","wifiTcpConnectionAddress":"a:1","currentMedia":"WIFI",)"
            R"("radioDevices":["WIRE","BLUETOOTH"]})");
  // A lowercase name, a number and an object form whose value is not null are all rejected.
  for (std::string_view bad : {R"({"currentMedia":"wire"})", R"({"currentMedia":2})", R"({"currentMedia":{"WIRE":1}})"}) {
    EXPECT_FALSE(KktConnectionInfo::deserialize(docs_parser::JsonValue::parse(bad))) << bad;
  }
}

TEST(ConnectionMediaMapping, MapsEachMediaBothWays) {
  using Command = kkt_commands::kkt::ConnectionMedia;
  const std::pair<ConnectionMedia, Command> pairs[] = {
      {ConnectionMedia::WIRE, Command::WIRE},
      {ConnectionMedia::BLUETOOTH, Command::BLUETOOTH},
      {ConnectionMedia::WIFI, Command::WIFI},
  };
  // Each pair is checked in both directions.
  for (const auto& [config, command] : pairs) {
    EXPECT_EQ(to_command_media(config), command);
    EXPECT_EQ(to_config_media(command), config);
  }
}

TEST_F(Connection, SettingsChangeRefusesMissingFieldsAndStoresNothing) {
  struct Case {
    KktConnectionInfo request;
    std::size_t count;
    std::string details;
  };
  // Both required fields are reported together, counted and joined in the order currentMedia then
  // wiredSerialConnectionName; the media-specific field is checked only once currentMedia is
  // present.
  const Case cases[] = {
      {{}, 2,
       "Отсутствует обязательное поле 'currentMedia'. Отсутствует обязательное поле 'wiredSerialConnectionName'."},
      {{.bluetoothSerialConnectionName = "COM7", .currentMedia = ConnectionMedia::BLUETOOTH}, 1,
       "Отсутствует обязательное поле 'wiredSerialConnectionName'."},
      {{.wiredSerialConnectionName = "COM3", .currentMedia = ConnectionMedia::BLUETOOTH}, 1,
       "Отсутствует обязательное поле 'bluetoothSerialConnectionName'."},
      {{.wiredSerialConnectionName = "COM3", .currentMedia = ConnectionMedia::WIFI}, 1,
       "Отсутствует обязательное поле 'wifiTcpConnectionAddress'."},
  };
  for (const auto& c : cases) {
    TestDevice kkt;
    auto result = run_sync(set_connection_info(kkt.device, c.request));
    ASSERT_FALSE(result) << c.details;
    EXPECT_EQ(result.error(), DeviceError(validation::ValidationError{c.count, c.details}));
    // No config.toml is created, so validation runs before anything is stored.
    EXPECT_FALSE(std::filesystem::exists(kkt.config->data_dir() / "config.toml"));
    // A fresh test device holds a session, and a refused change must leave it there.
    EXPECT_TRUE(run_sync(kkt.device.has_session())) << "the session is untouched";
  }
}

TEST_F(Connection, SettingsChangeToWifiStoresTheSectionAndLeavesNoSession) {
  TestDevice kkt;
  // A logger section is written first to show that storing the "kkt" section keeps the other
  // sections.
  configure(kkt, "[logger]\nlog_level = \"debug\"\n");
  auto result = run_sync(set_connection_info(
      kkt.device, {.wiredSerialConnectionName = "", .wifiTcpConnectionAddress = "10.0.0.2:5555",
                   .currentMedia = ConnectionMedia::WIFI, .connectionStatus = true}));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(json_of(*result),
            R"({"wiredSerialConnectionName":"","wifiTcpConnectionAddress":"10.0.0.2:5555","currentMedia":"WIFI",)"
            R"("connectionStatus":false})");
  EXPECT_FALSE(run_sync(kkt.device.has_session()));
  EXPECT_TRUE(kkt.commands().empty());

  const auto file = toml::parse_file((kkt.config->data_dir() / "config.toml").string());
  const auto* section = file["kkt"].as_table();
  ASSERT_NE(section, nullptr) << read_text(kkt.config->data_dir() / "config.toml");
  // The Bluetooth name is absent, so the table has three keys, not four.
  EXPECT_EQ(section->size(), 3u) << "absent settings give no key";
  EXPECT_EQ((*section)["wiredSerialName"].value<std::string>(), "");
  EXPECT_EQ((*section)["wifiAddress"].value<std::string>(), "10.0.0.2:5555");
  EXPECT_EQ((*section)["media"].value<std::string>(), "WIFI");
  EXPECT_EQ(file["logger"]["log_level"].value<std::string>(), "debug") << "other sections survive";
}

// The data folder's place is taken by a file: the section cannot be written to disk.
TEST_F(Connection, SettingsChangeThatCannotBeWrittenKeepsTheSessionAndFails) {
  TestDevice kkt;
  configure(kkt, "[kkt]\nwiredSerialName = \"COM3\"\nmedia = \"WIRE\"\n");
  // With a file in place of the data folder the write fails, after the configuration in memory
  // already holds the new settings.
  std::filesystem::remove_all(kkt.config->data_dir());
  write_text(kkt.config->data_dir(), "not a folder");
  LogCapture log(util::log::Level::debug);
  auto result = run_sync(set_connection_info(
      kkt.device, {.wiredSerialConnectionName = "COM9", .currentMedia = ConnectionMedia::WIRE}));
  ASSERT_FALSE(result);
  // A failed store comes back as NoKktConnection; the write error shows only in the debug log.
  EXPECT_EQ(result.error(), DeviceError::no_connection());
  EXPECT_TRUE(has_line(log.lines(), "debug [kkt_device] set kkt config error: Ошибка записи конфигурационного файла."));

  // The configuration in memory already holds the new settings; the register is still reached
  // through the former session.
  auto report = run_sync(get_connection_info(kkt.device));
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->wiredSerialConnectionName, "COM9");
  EXPECT_EQ(report->connectionStatus, true);
  // A single clock probe over the former session shows the session was not rebuilt.
  EXPECT_EQ(kkt.commands(), std::vector<std::uint16_t>{kGetClock});
}

TEST_F(Connection, SettingsChangeMovesTheDeviceToTheNewPort) {
  EmulatorLink link;
  // ASSERT ends the test when the emulator's pty is not available.
  ASSERT_TRUE(link.ready());
  TestDevice kkt;
  const auto port = link.path().string();
  auto result = run_sync(set_connection_info(
      kkt.device, {.wiredSerialConnectionName = port, .currentMedia = ConnectionMedia::WIRE}));
  ASSERT_TRUE(result) << result.error();
  // Whole-struct equality: the request named nothing else, so the report holds only the wired
  // name, the media and status true.
  EXPECT_EQ(*result, (KktConnectionInfo{.wiredSerialConnectionName = port,
                                        .currentMedia = ConnectionMedia::WIRE,
                                        .connectionStatus = true}));

  auto info = run_sync(get_kkt_info(kkt.device));
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->model, "ЭМУЛЯТОР ККТ");
  // The in-process emulator records no command, so the info read went over the pty.
  EXPECT_TRUE(kkt.commands().empty()) << "the in-process register is no longer reached";

  const auto file = toml::parse_file((kkt.config->data_dir() / "config.toml").string());
  EXPECT_EQ(file["kkt"]["wiredSerialName"].value<std::string>(), port);
  EXPECT_EQ(file["kkt"]["media"].value<std::string>(), "WIRE");
}

TEST_F(Connection, StartUpFromAConfigNamingThePtyReachesTheRegister) {
  EmulatorLink link;
  ASSERT_TRUE(link.ready());
  TestDevice kkt;
  // The session is dropped first, so only init_session, reading the configuration, can give the
  // device a way to the register.
  kkt.disconnect();
  configure(kkt, "[kkt]\nwiredSerialName = \"" + link.path().string() + "\"\nmedia = \"WIRE\"\n");
  run_sync(init_session(kkt.device));
  auto info = run_sync(get_kkt_info(kkt.device));
  ASSERT_TRUE(info) << info.error();
  std::string json;
  info->serialize(json);
  // The fields the emulator program reports, in serialization order.
  EXPECT_EQ(json,
            R"({"model":"ЭМУЛЯТОР ККТ","version":"3.5.30","number":"00000000000000012345",)"
            R"("hasFiscalStorage":true,"hasPrinter":true})");
  auto report = run_sync(get_connection_info(kkt.device));
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->connectionStatus, true);
}

}  // namespace
}  // namespace kkt_device
