// POST /Kkt/<command> over a real database file and the emulated register in the same process:
// the exact reply bodies, the frames the register received, the locks, the background tasks and
// the debug lines.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/firmware/test_files.hpp"
#include "backend/fiscal/fiscal_test_support.hpp"
#include "backend/test_support.hpp"
#include "backend/update/state.hpp"
#include "kkt_commands/command.hpp"
#include "kkt_config/records.hpp"
#include "rest_api/kkt_routes/firmware.hpp"
#include "rest_api/kkt_routes/kkt_routes.hpp"
#include "rest_api/storage_routes.hpp"
#include "util/cp866.hpp"
#include "util/log_capture.hpp"
#include "util/time.hpp"

namespace rest_api::kkt_routes {
namespace detail_post_test {

using backend::testing::TestBackend;
using kkt_device::testing::Bytes;
using kkt_device::testing::fs_command;
using kkt_device::testing::hex;
using kkt_device::testing::kkt_command;

// Reply of a command that succeeded with nothing to return, compared byte for byte.
constexpr std::string_view kOk = R"({"status":"ok","response":null})";
// Deserialization failure: code 20 and no details member.
constexpr std::string_view kUnreadable = R"({"status":"error","code":20,"reason":"Ошибка десериализации"})";
// Code 1 is also used for a busy report and a bad init config, so tests tell these errors apart by
// the reason text.
constexpr std::string_view kNoConnection =
    R"({"status":"error","code":1,"reason":"Требуется настройка подключения к ККТ."})";
// The printer-class raw command is built with command_id from the printer class. The constants
// below come from the kkt_command and fs_command helpers.
constexpr std::uint16_t kPrinterRaw = kkt_commands::command_id(kkt_commands::kPrinterClass, 0x80);
constexpr std::uint16_t kSetClock = kkt_command(0x11);
constexpr std::uint16_t kMediaCommand = kkt_command(0x80);
constexpr std::uint16_t kFirmwareVersion = kkt_command(0x40);
constexpr std::uint16_t kSwitchFirmware = kkt_command(0x45);
constexpr std::uint16_t kRestart = kkt_command(0x7F);
constexpr std::uint16_t kReset = fs_command(0x60);

// A received frame reduced to its command id and payload. The defaulted == lets vectors of frames
// be compared in order.
struct Frame {
  std::uint16_t command = 0;
  Bytes payload;
  friend bool operator==(const Frame&, const Frame&) = default;
};

// Found by gtest through argument-dependent lookup, so failing frame comparisons print the command
// in hex followed by the payload.
void PrintTo(const Frame& frame, std::ostream* out) {
  *out << std::hex << frame.command << ":" << ::testing::PrintToString(frame.payload);
}

// A reply reduced to what the tests check. content_type is empty when the reply has no such
// header, as in the 404 case.
struct Posted {
  unsigned status = 0;
  std::string body;
  std::optional<std::string> content_type;
};

// The service object with its runtime on a thread of its own, as the service runs routes: the
// tasks a command starts go on running after its reply. The runtime ends with the rig, once
// every task has ended.
class Rig {
 public:
  // The thread runs the io_context until the work guard is released. The guard keeps run() from
  // returning while no task is queued.
  explicit Rig(kkt_emulator::State state = {}) : test(std::move(state)) {
    thread_ = std::thread([this] { context_.run(); });
  }
  // Dropping the guard lets run() return once every started coroutine has ended, including
  // background tasks a command left running; join waits for that. test is declared first, so it is
  // destroyed last, after the context whose tasks used it.
  ~Rig() {
    work_.reset();
    thread_.join();
  }

  // Starts the POST handler on the rig's thread and returns at once. The future lets a test watch
  // a reply that is still pending, as the lock tests do.
  std::future<http_server::Reply> start(std::string command, std::string body = {}) {
    return boost::asio::co_spawn(context_, post_kkt(std::move(command), std::move(body), test.backend),
                                 boost::asio::use_future);
  }
  // Blocks the caller until the reply is ready. Calling it from the context's own thread would
  // block the thread that has to produce the reply.
  Posted post(std::string command, std::string body = {}) {
    auto reply = start(std::move(command), std::move(body)).get();
    std::optional<std::string> type;
    if (auto header = reply.header("content-type")) type = std::string(*header);
    return {reply.status, std::move(reply.body), std::move(type)};
  }
  std::future<http_server::Reply> get(std::string command) {
    return boost::asio::co_spawn(context_, get_kkt(std::move(command), test.backend), boost::asio::use_future);
  }
  // Runs any awaitable on the rig's context and waits for its result, so backend operations run on
  // the same executor as the routes.
  template <class T>
  T run(boost::asio::awaitable<T> operation) {
    return boost::asio::co_spawn(context_, std::move(operation), boost::asio::use_future).get();
  }

  // The frames received since the last call.
  std::vector<Frame> new_frames() {
    std::vector<Frame> out;
    // received() lists every frame since the emulator started. seen_ records how far earlier calls
    // read, so each frame is returned exactly once.
    const auto received = test.kkt.emulator.received();
    for (std::size_t i = seen_; i < received.size(); ++i) out.push_back({received[i].command, received[i].payload});
    seen_ = received.size();
    return out;
  }

  // Public so tests can reach the emulator, the config and the backend directly.
  TestBackend test;

 private:
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{context_.get_executor()};
  std::thread thread_;
  std::size_t seen_ = 0;
};

// Polls every 5 ms until the predicate holds or the limit passes. A final check after the deadline
// still counts a condition that became true during the last sleep.
template <class Predicate>
bool eventually(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// --- set-up and configuration writes ----------------------------------------------------------

TEST(KktPost, CommandsAnswerExactBodiesAndSendExactFrames) {
  struct Case {
    std::string command;
    std::string body;
    std::vector<Frame> frames;
  };
  // One shared rig; new_frames keeps the cases independent. The cases show that openCashDrawer
  // ignores its body, an empty OFD address object still writes a parameter, and a media string may
  // have whitespace around it.
  const std::vector<Case> cases = {
      {"openCashDrawer", "ignored", {{kPrinterRaw, hex("1b 70 00 64 64")}}},
      // The register gets year - 2000 and the UTC wall clock of the body.
      {"setTime", "2024-03-05T17:08:00", {{kSetClock, hex("18 03 05 11 08 00")}}},
      {"setTime", "2000-01-01T00:00:00", {{kSetClock, hex("00 01 01 00 00 00")}}},
      {"configWriteOfdAddress", "{}", {{kkt_device::testing::kWriteParameter, hex("00 e1 00 00")}}},
      // The port goes out as read, also beyond 16 bits.
      {"configWriteOfdAddress", R"({"address":"h","port":70000})",
       {{kkt_device::testing::kWriteParameter, hex("00 e1 0d 00 01 e1 01 00 68 02 e1 04 00 70 11 01 00")}}},
      {"configWriteIsmAddress", R"(["h",null])",
       {{kkt_device::testing::kWriteParameter, hex("10 e1 05 00 01 e1 01 00 68")}}},
      {"configWriteMarkingKeysAddress", R"({"port":1})",
       {{kkt_device::testing::kWriteParameter, hex("20 e1 08 00 02 e1 04 00 01 00 00 00")}}},
      {"configWriteKktMedia", R"("WIFI")", {{kMediaCommand, hex("08")}}},
      {"configWriteKktMedia", R"( "BLUETOOTH" )", {{kMediaCommand, hex("04")}}},
      {"configWriteKktMedia", R"("WIRE")", {{kMediaCommand, hex("00")}}},
      {"configWriteBluetoothPassword", "1234", {{kkt_device::testing::kWriteParameter, hex("00 41 04 00 31 32 33 34")}}},
      {"configWriteWiFiAccessPointParameters", R"({"password":"pw","ssid":"n"})",
       {{kkt_device::testing::kWriteParameter, hex("00 51 0b 00 01 51 01 00 6e 02 51 02 00 70 77")}}},
  };
  Rig rig;
  for (const auto& c : cases) {
    // Every command here must answer exactly kOk as 200 JSON.
    const auto posted = rig.post(c.command, c.body);
    EXPECT_EQ(posted.status, 200u) << c.command;
    EXPECT_EQ(posted.content_type, "application/json") << c.command;
    EXPECT_EQ(posted.body, kOk) << c.command << " " << c.body;
    EXPECT_EQ(rig.new_frames(), c.frames) << c.command << " " << c.body;
  }
  // The clock the register shows afterwards is the body's wall clock.
  rig.post("setTime", "2024-03-05T17:08:00");
  // The emulator keeps the clock as an offset from the host's time. Adding the current time gives
  // the register's clock, with 5 s allowed for the test's own run time.
  const auto clock = rig.test.kkt.state().kkt.clock_offset + util::time::now_unix();
  EXPECT_NEAR(static_cast<double>(clock), 1709658480.0, 5.0);
}

TEST(KktPost, UnreadableBodiesAnswerWithoutTouchingTheRegister) {
  struct Case {
    std::string command;
    std::string body;
    std::string reply;
  };
  // setTime answers code 2 for a malformed body, where the JSON commands answer code 20.
  const std::string short_form = R"({"status":"error","code":2,"reason":"Ошибка при разборе тела запроса"})";
  const std::string no_address = R"({"status":"error","code":20,"reason":"Не указан адрес ОФД."})";
  // setTime refuses an impossible date, any separator other than T, trailing text, an empty body
  // and both out-of-range times. The JSON commands refuse wrong case, wrong shapes, negative
  // ports, duplicate keys, trailing text, nesting 129 deep and unknown print kinds. For
  // ofdCheckConnection a missing address or port has its own reason, while port 70000 is plainly
  // unreadable.
  const std::vector<Case> cases = {
      {"setTime", "2024-02-30T10:00:00", short_form},
      {"setTime", "2024-03-05 17:08:00", short_form},
      {"setTime", "2024-03-05T17:08:00 ", short_form},
      {"setTime", "", short_form},
      {"setTime", "1999-12-31T23:59:59", short_form},
      {"setTime", "2106-02-07T06:28:16", short_form},
      {"configWriteKktMedia", R"("wifi")", std::string(kUnreadable)},
      {"configWriteKktMedia", R"({"WIFI":null})", std::string(kUnreadable)},
      {"configWriteOfdAddress", R"({"port":-1})", std::string(kUnreadable)},
      {"configWriteIsmAddress", R"({"address":"a","address":"a"})", std::string(kUnreadable)},
      {"configWriteMarkingKeysAddress", "", std::string(kUnreadable)},
      {"configWriteWiFiAccessPointParameters", R"({"ssid":1})", std::string(kUnreadable)},
      {"setConnectionInfo", R"({"currentMedia":"WIRE"} x)", std::string(kUnreadable)},
      {"printText", R"({"rows":[5]})", std::string(kUnreadable)},
      {"printText", "{}", std::string(kUnreadable)},
      {"printArchiveDocument", "{", std::string(kUnreadable)},
      {"printArchiveDocument", std::string(129, '[') + std::string(129, ']'), std::string(kUnreadable)},
      {"print", "", std::string(kUnreadable)},
      {"print", R"({"noSuchKind":{}})", std::string(kUnreadable)},
      {"ofdCheckConnection", "{}", no_address},
      {"ofdCheckConnection", R"({"address":"127.0.0.1"})", no_address},
      {"ofdCheckConnection", R"({"port":7777})", no_address},
      {"ofdCheckConnection", R"({"address":"127.0.0.1","port":70000})", std::string(kUnreadable)},
      {"ofdCheckConnection", "[1]", std::string(kUnreadable)},
  };
  Rig rig;
  // The config table is snapshotted so the final check proves that no refused body wrote any
  // settings.
  const auto config_before = rig.test.kkt.config->table();
  for (const auto& c : cases) {
    const auto posted = rig.post(c.command, c.body);
    EXPECT_EQ(posted.status, 200u) << c.command;
    EXPECT_EQ(posted.body, c.reply) << c.command << " " << c.body;
    EXPECT_EQ(rig.new_frames(), std::vector<Frame>{}) << c.command << " " << c.body;
  }
  // No refused command reached the printer.
  EXPECT_EQ(rig.test.kkt.state().printer.log.size(), 0u);
  EXPECT_EQ(rig.test.kkt.config->table(), config_before);
}

TEST(KktPost, BluetoothPinIsCheckedBeforeItIsWritten) {
  struct Case {
    std::string pin;
    std::string details;
  };
  // Each case breaks one rule, and each rule has its own details text: empty, fewer than 4
  // characters, more than 16, or not only digits.
  const std::vector<Case> cases = {
      {"", "PIN-код Bluetooth не может быть пустым"},
      {"123", "Длина PIN-кода Bluetooth не может быть менее 4 цифр"},
      {"12345678901234567", "Длина PIN-кода Bluetooth не может быть более 16 цифр"},
      {"12a4", "PIN-код Bluetooth должен содержать только цифры"},
  };
  Rig rig;
  for (const auto& c : cases) {
    EXPECT_EQ(rig.post("configWriteBluetoothPassword", c.pin).body,
              R"({"status":"error","code":30,"reason":"Ошибка валидации входящего фискального документа","details":")" +
                  c.details + "\"}")
        << c.pin;
    EXPECT_EQ(rig.new_frames(), std::vector<Frame>{}) << c.pin;
  }
  // Sixteen digits with a leading zero are accepted and written in a single frame.
  EXPECT_EQ(rig.post("configWriteBluetoothPassword", "0123456789012345").body, kOk);
  EXPECT_EQ(rig.new_frames().size(), 1u);
}

TEST(KktPost, CommandFrameMatchesWholeNamesAndLogsEachRequest) {
  util::log::LogCapture log(util::log::Level::debug);
  Rig rig;
  // Command names are case-sensitive and must match in full. "Init" and names with a trailing
  // slash get a bare 404 with no body and no content type, yet each request is still logged with
  // its body; an empty body leaves a trailing space.
  const auto unknown = rig.post("Init", "x");
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(unknown.body, "");
  EXPECT_FALSE(unknown.content_type);
  EXPECT_EQ(rig.post("openCashDrawer/", "").status, 404u);
  EXPECT_EQ(rig.post("report/fdBuild/", "").status, 404u);
  EXPECT_EQ(log.texts("rest_api::kkt_routes"),
            (std::vector<std::string>{"POST /Kkt/Init x", "POST /Kkt/openCashDrawer/ ", "POST /Kkt/report/fdBuild/ "}));

  // Bad bytes are replaced before the body is logged or read.
  rig.post("configWriteKktMedia", "\"WI\xff\"");
  // A 404 logs only its request line, so the media request sits at index 3 and its reply line at
  // index 4.
  const auto lines = log.texts("rest_api::kkt_routes");
  ASSERT_GE(lines.size(), 5u);
  // The invalid byte 0xff appears in the log as the UTF-8 replacement character.
  EXPECT_EQ(lines[3], "POST /Kkt/configWriteKktMedia \"WI\xEF\xBF\xBD\"");
  EXPECT_EQ(lines[4], std::string("POST /Kkt/configWriteKktMedia -> ") + std::string(kUnreadable));
  // The parse failure also logs exactly one line under rest_api::common.
  const auto common = log.texts("rest_api::common");
  ASSERT_EQ(common.size(), 1u);
  EXPECT_TRUE(common[0].starts_with("deserialization error: ")) << common[0];
}

TEST(KktPost, SecretsAndCustomerDataStayOutOfTheLog) {
  util::log::LogCapture log(util::log::Level::debug);
  Rig rig;
  EXPECT_EQ(rig.post("configWriteBluetoothPassword", "8642").body, kOk);
  EXPECT_EQ(rig.post("configWriteWiFiAccessPointParameters", R"({"ssid":"net","password":"wifi-secret"})").body, kOk);
  EXPECT_EQ(rig.post("configWriteWiFiAccessPointParameters", R"({"ssid":"net","password":"wifi-secret",})").body,
            kUnreadable);
  EXPECT_EQ(rig.post("configWriteWiFiAccessPointParameters", R"({"ssid":"net","password":7531})").body, kUnreadable);
  rig.post("printText", R"({"rows":[{"text":"Покупатель Семёнов 7707083893"}]})");
  rig.post("printText", R"({"rows":[{"name":"Семёнов","price":7707083893.5}]})");
  rig.post("printArchiveDocument", R"({"code":3,"buyer":"Семёнов","buyerInn":"7707083893"})");
  rig.post("print", R"({"receipt":{"buyer":"Семёнов","buyerInn":"7707083893"}})");

  // The whole debug log must hold none of the PIN, the Wi-Fi passwords or the customer fields,
  // including those from bodies that failed to parse.
  const auto text = log.text();
  for (const std::string secret : {"8642", "wifi-secret", "7531", "Семёнов", "7707083893"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
  }
  // For commands that carry secrets, only byte counts are logged: 4 for the PIN body and 31 for
  // the kOk reply.
  EXPECT_TRUE(log.contains("debug [rest_api::kkt_routes] POST /Kkt/configWriteBluetoothPassword (4 bytes)"));
  EXPECT_TRUE(log.contains("debug [rest_api::kkt_routes] POST /Kkt/configWriteBluetoothPassword -> (31 bytes)"));
  // What was written is what was sent: the register holds the PIN and the password.
  const auto& parameters = rig.test.kkt.state().parameters;
  // The stored parameter holds the PIN exactly as posted.
  ASSERT_TRUE(parameters.contains(0x4100));
  EXPECT_EQ(parameters.at(0x4100), Bytes({'8', '6', '4', '2'}));
}

TEST(KktPost, ARegisterWithoutConnectionSettingsAnswersThatError) {
  Rig rig;
  // Without connection settings, every command below answers kNoConnection as 200 before anything
  // is printed.
  rig.test.kkt.disconnect();
  for (const std::string command : {"openCashDrawer", "activateSecondaryFirmware", "deleteLastFiscalReport",
                                    "updateLastFiscalReportFromFiscalStorage", "fsReset", "resetFiscalStorage"}) {
    const auto posted = rig.post(command, "");
    EXPECT_EQ(posted.status, 200u) << command;
    EXPECT_EQ(posted.body, kNoConnection) << command;
  }
  EXPECT_EQ(rig.post("setTime", "2024-03-05T17:08:00").body, kNoConnection);
  EXPECT_EQ(rig.post("printSlip", "x").body, kNoConnection);
  EXPECT_EQ(rig.post("ofdCheckConnection", R"({"address":"127.0.0.1","port":1})").body, kNoConnection);
  EXPECT_EQ(rig.test.kkt.state().printer.log.size(), 0u);
  // try_lock succeeding shows that each refused command gave the register lock back.
  EXPECT_TRUE(rig.test.backend.kkt_lock->try_lock().has_value()) << "every lock taken was given back";
}

TEST(KktPost, PrintSlipSendsTheKeptLinesInTheSmallFont) {
  struct Case {
    std::string body;
    std::vector<Bytes> lines;
  };
  // An empty body prints no lines. CR LF counts as a line break, the empty line between a and b is
  // kept, and the trailing whitespace-only and empty lines are dropped. A character that CP866
  // lacks goes out as 0x3f, and Cyrillic goes out in CP866.
  const std::vector<Case> cases = {
      {"", {}},
      {"a\r\n\r\nb\n \t\n\n", {hex("61"), {}, hex("62")}},
      {"x\u20acy\nЖ", {hex("78 3f 79"), hex("86")}},
  };
  constexpr std::uint8_t kBegin = 0x00, kMode = 0x11, kRaw = 0x80, kLine = 0x20;
  for (const auto& c : cases) {
    // A fresh rig for each case, so the printer log holds only this slip.
    Rig rig;
    EXPECT_EQ(rig.post("printSlip", c.body).body, kOk);
    // Expected order: begin, mode 01 and a raw sequence before the lines, then mode 00 and a
    // second raw sequence, then five lines of a single space.
    std::vector<Frame> expected = {{kBegin, {}}, {kMode, hex("01")}, {kRaw, hex("1b 33 16")}};
    for (const auto& line : c.lines) expected.push_back({kLine, line});
    expected.push_back({kMode, hex("00")});
    expected.push_back({kRaw, hex("1b 33 1e")});
    for (int i = 0; i < 5; ++i) expected.push_back({kLine, hex("20")});
    std::vector<Frame> printed;
    // The printer log is compared rather than frames, because it records what reached the printer.
    for (const auto& command : rig.test.kkt.state().printer.log) printed.push_back({command.code, command.payload});
    EXPECT_EQ(printed, expected) << c.body;
  }
}

// The printing commands print and register nothing: the drive's last document stays where it was.
// A registered receipt is printed again from its stored form and from the drive's archive record.
TEST(KktPost, PrintingCommandsPrintWithoutRegistering) {
  namespace ft = backend::fiscal::testing;
  Rig rig(ft::with_drive_registration(ft::register_state(4, true)));
  // connect runs on the rig's context. The stored receipt's fiscal document number then names the
  // archive record read back through GET.
  ASSERT_TRUE(rig.run(rig.test.backend.connect()));
  rig.test.backend.session->set_coworker(1);  // the seeded owner signed in
  const auto written = nlohmann::json::parse(rig.run(rest_api::storage_routes::write_document_v4(
      rig.test.backend, ft::body_of(ft::d4::Document(ft::receipt4())), false)));
  ASSERT_EQ(written.value("status", ""), "ok") << written.dump();
  const auto stored = written["response"];
  const auto number = stored["receipt"]["fiscalDocumentNumber"].get<std::uint32_t>();
  const auto archived = nlohmann::json::parse(rig.get("readArchiveDocument/" + std::to_string(number)).get().body);
  ASSERT_EQ(archived.value("status", ""), "ok") << archived.dump();

  struct Case {
    std::string command;
    std::string body;
    std::string printed;  // a text the printed lines must hold
  };
  const std::vector<Case> cases = {
      {"printText", R"({"rows":[{"text":"Сдача 15"},{"kind":"QR","value":"X"}]})", "Сдача 15"},
      {"print", stored.dump(), "Tea"},
      {"printArchiveDocument", archived["response"].dump(), std::to_string(number)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // The printer log is cleared for each case so only this command's lines are searched. The
    // drive's last document number is compared before and after.
    rig.test.kkt.emulator.edit([](kkt_emulator::State& state) { state.printer.log.clear(); });
    const auto last_before = rig.test.kkt.state().fs.last_document_number;
    const auto reply = rig.post(c.command, c.body);
    EXPECT_EQ(reply.body.rfind(R"({"status":"ok")", 0), 0u) << reply.body;
    std::string text;
    for (const auto& command : rig.test.kkt.state().printer.log) {
      // Only command 0x20 entries carry text lines. Each is decoded from CP866 and ended with a
      // newline.
      if (command.code == 0x20) text += util::cp866::decode(std::string(command.payload.begin(), command.payload.end())) + "\n";
    }
    EXPECT_NE(text.find(c.printed), std::string::npos) << text;
    EXPECT_EQ(rig.test.kkt.state().fs.last_document_number, last_before);
  }
}

// --- firmware ------------------------------------------------------------------------------

TEST(KktPost, SecondaryFirmwareIsSwitchedToOnlyFromVersions1_3_7) {
  struct Case {
    std::string version;
    bool switches;
  };
  // The cases switch exactly when the version starts with 1, 3 or 7, so "13" switches while "5.0",
  // "2.1" and an empty version do not. Without a switch, only the version query is sent.
  const std::vector<Case> cases = {
      {"1.0.4", true}, {"3.5.30", true}, {"7", true}, {"5.0", false}, {"2.1", false}, {"", false}, {"13", true},
  };
  for (const auto& c : cases) {
    kkt_emulator::State state;
    state.kkt.firmware_version = c.version;
    state.kkt.secondary_firmware_version = "9.9";
    Rig rig(state);
    EXPECT_EQ(rig.post("activateSecondaryFirmware").body, kOk) << c.version;
    std::vector<std::uint16_t> commands;
    for (const auto& frame : rig.new_frames()) commands.push_back(frame.command);
    const std::vector<std::uint16_t> expected =
        c.switches ? std::vector<std::uint16_t>{kFirmwareVersion, kSwitchFirmware, kRestart}
                   : std::vector<std::uint16_t>{kFirmwareVersion};
    EXPECT_EQ(commands, expected) << "version " << c.version;
  }
}

// Reads the update's progress reply directly, without going through a route.
std::string state_reply(const Rig& rig) { return update_firmware_state_reply(rig.test.backend); }

// Before any update the state reply is kOk. Asking without an image still answers kOk and reports
// the failure only in the progress, sends no frame and releases the lock.
TEST(KktPost, UpdateFirmwareWithoutAnImageReportsItInTheProgressOnly) {
  Rig rig;
  EXPECT_EQ(state_reply(rig), kOk);
  EXPECT_EQ(rig.post("updateFirmware").body, kOk);
  EXPECT_EQ(state_reply(rig),
            R"({"status":"ok","response":{"status":"error","progress":0,"message":"Подходящая прошивка не обнаружена"}})");
  EXPECT_EQ(rig.new_frames(), std::vector<Frame>{});
  EXPECT_TRUE(rig.test.backend.kkt_lock->try_lock().has_value());

  // Broken files are no image either.
  const auto folder = rig.test.kkt.config->data_dir() / "firmware";
  std::filesystem::create_directories(folder);
  // A file that is not a valid image is treated the same as no file.
  std::ofstream(folder / "broken.bin", std::ios::binary) << "not a firmware file";
  EXPECT_EQ(rig.post("updateFirmware").body, kOk);
  EXPECT_NE(state_reply(rig).find("Подходящая прошивка не обнаружена"), std::string::npos);
}

TEST(KktPost, UpdateFirmwareAnswersFirstAndIsFollowedToItsEnd) {
  kkt_emulator::State state;
  state.kkt.firmware_version = "5.0";
  Rig rig(state);
  const auto folder = rig.test.kkt.config->data_dir() / "firmware";
  std::filesystem::create_directories(folder);
  // The image's version 5.1 differs from the register's 5.0. The register ends up holding the file
  // without its first two bytes.
  const auto file = backend::firmware::testing::FileBuilder{.version = "5.1", .image = Bytes(1300, 0x5a)}.build();
  std::ofstream(folder / "new.bin", std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                            static_cast<std::streamsize>(file.size()));

  // Every poll of the progress while the update runs, each distinct reply once.
  std::mutex mutex;
  std::vector<std::string> polled;
  std::atomic<bool> polling{true};
  // The poller thread keeps asking for progress and records a reply only when it differs from the
  // last one kept. The mutex guards polled while the poller runs.
  std::thread poller([&] {
    while (polling) {
      auto reply = state_reply(rig);
      std::lock_guard lock(mutex);
      if (polled.empty() || polled.back() != reply) polled.push_back(std::move(reply));
    }
  });

  // The register is found again on its configured port after each restart.
  ASSERT_TRUE(rig.test.kkt.config->write_section(
      "kkt", kkt_config::Config{.wiredSerialName = "COM5", .media = kkt_config::ConnectionMedia::WIRE}));
  // The config names COM5 and the fixed list offers COM1 and COM5. session_for returns the
  // emulator's session whatever port is asked for.
  kkt_device::firmware::PortAccess ports;
  struct FixedPorts final : platform::serial_ports::PortList {
    std::vector<std::string> list() const override { return {"COM1", "COM5"}; }
  };
  ports.ports = std::make_shared<FixedPorts>();
  ports.session_for = [&rig](const std::string&) { return rig.test.kkt.session(); };
  // update_firmware is called directly with these ports and answers kOk before the update has
  // finished.
  EXPECT_EQ(rig.run(update_firmware(rig.test.backend, ports)), kOk);

  // A document read started now waits for the update to end.
  auto read = rig.get("readDocumentDirect/1");
  // Waits for the "done" progress, then for the pending read's reply.
  EXPECT_TRUE(eventually([&] { return state_reply(rig).find("\"done\"") != std::string::npos; }));
  ASSERT_EQ(read.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  polling = false;
  poller.join();
  // A starved poller may stop before it saw the end: one last poll, in order after the others.
  if (auto last = state_reply(rig); polled.empty() || polled.back() != last) polled.push_back(std::move(last));

  // The required order of progress replies: three connects, two restarts, two version checks and
  // one write, ending in done at 100.
  const std::string running = R"({"status":"ok","response":{"status":"running",)";
  const std::vector<std::string> stages = {
      running + R"("progress":0,"message":"Инициализация"}})",
      running + R"("progress":10,"message":"Подключение к ККТ"}})",
      running + R"("progress":20,"message":"Проверка версии прошивки"}})",
      running + R"("progress":30,"message":"Перезагрузка ККТ"}})",
      running + R"("progress":40,"message":"Подключение к ККТ"}})",
      running + R"("progress":50,"message":"Запись прошивки"}})",
      running + R"("progress":60,"message":"Перезагрузка ККТ"}})",
      running + R"("progress":70,"message":"Подключение к ККТ"}})",
      running + R"("progress":80,"message":"Проверка версии прошивки"}})",
      R"({"status":"ok","response":{"status":"done","progress":100,"message":"Прошивка завершена"}})",
  };
  // The poller may miss a stage that passed between two polls, never see them out of order.
  std::size_t next = 0;
  // next only moves forward. A reply that matches no stage at or after the current one pushes next
  // past the end and fails the test.
  for (const auto& reply : polled) {
    if (reply == kOk && next == 0) continue;  // polled before the update was asked for
    while (next < stages.size() && stages[next] != reply) ++next;
    ASSERT_LT(next, stages.size()) << "unexpected or out of order: " << reply;
  }
  // Whatever the poller missed, the last reply kept must be done.
  EXPECT_EQ(polled.back(), stages.back());
  EXPECT_EQ(rig.test.kkt.state().kkt.firmware_image, Bytes(file.begin() + 2, file.end()));

  // The read ran after the update: its frames follow the last firmware frame.
  const auto received = rig.test.kkt.emulator.received();
  // Update frames are register-class commands whose high byte is 0x40 to 0x46, and read frames are
  // fiscal-drive class in the low byte. The last update frame must come before the first drive
  // frame.
  std::size_t last_update_frame = 0;
  std::size_t first_read_frame = received.size();
  for (std::size_t i = 0; i < received.size(); ++i) {
    if ((received[i].command & 0xFF) == kkt_commands::kRegisterClass && (received[i].command >> 8) >= 0x40 &&
        (received[i].command >> 8) <= 0x46) {
      last_update_frame = i;
    }
    if ((received[i].command & 0xFF) == kkt_commands::kFiscalDriveClass) first_read_frame = std::min(first_read_frame, i);
  }
  EXPECT_LT(last_update_frame, first_read_frame);
}

// --- the drive reset -------------------------------------------------------------------------

TEST(KktPost, BothResetNamesSendTheResetAndWaitForTheRegisterLock) {
  // A fresh rig for each name, so the lock and the frame list start clean.
  for (const std::string command : {"fsReset", "resetFiscalStorage"}) {
    Rig rig;
    // While the test holds the register lock, the reply stays pending for 200 ms and no frame is
    // sent. After release, exactly one reset frame goes out and the lock is free again.
    auto held = rig.test.backend.kkt_lock->lock_blocking();
    auto reply = rig.start(command);
    EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << command;
    EXPECT_EQ(rig.new_frames(), std::vector<Frame>{}) << command << ": nothing sent while the lock is held";
    held.unlock();
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(20)), std::future_status::ready) << command;
    const auto answer = reply.get();
    EXPECT_EQ(answer.status, 200u);
    EXPECT_EQ(answer.body, kOk) << command;
    EXPECT_EQ(rig.new_frames(), (std::vector<Frame>{{kReset, hex("16")}})) << command;
    EXPECT_TRUE(rig.test.backend.kkt_lock->try_lock().has_value()) << command;
  }
}

// First refused for lack of connection, then accepted after reconnecting, then refused by the
// drive. Each outcome must leave the register lock free.
TEST(KktPost, AFailedResetGivesTheLockBack) {
  Rig rig;
  rig.test.kkt.disconnect();
  EXPECT_EQ(rig.post("fsReset").body, kNoConnection);
  rig.test.kkt.connect();
  EXPECT_EQ(rig.post("resetFiscalStorage").body, kOk);
  rig.test.kkt.reply(0, 0x02);  // the drive refuses with its answer code
  const auto refused = rig.post("fsReset").body;
  EXPECT_TRUE(refused.starts_with(R"({"status":"error","code":)")) << refused;
  EXPECT_TRUE(rig.test.backend.kkt_lock->try_lock().has_value());
}

// --- report builds ---------------------------------------------------------------------------

boost::asio::awaitable<std::optional<kkt_device::Device::SessionLock>> take_device(kkt_device::Device device) {
  // Takes the device session lock on the rig's context and hands it to the test, which holds it
  // until reset().
  co_return co_await device.lock();
}

TEST(KktPost, OneReportAtATimeOfEitherKind) {
  Rig rig;  // a fresh drive: not registered, so a build ends in an error
  const std::string busy = R"({"status":"error","code":1,"reason":"Отчёт уже строится."})";
  const auto folder = rig.test.data.path();

  // Keep the first build from ending: it needs the register, which the test holds.
  auto held = rig.run(take_device(rig.test.kkt.device));
  // The build is accepted at once and stays in the starting state while it waits for the register.
  EXPECT_EQ(rig.post("report/fdBuild", (folder / "a.report").string()).body, kOk);
  EXPECT_EQ(rig.test.backend.archive_report->get(), backend::reports::ArchiveReportState::starting());
  // A second build of either kind answers busy, and the marking report's state is left untouched.
  EXPECT_EQ(rig.post("report/fdBuild", (folder / "b.report").string()).body, busy);
  const auto marking_before = rig.test.backend.marking_report->get();
  EXPECT_EQ(rig.post("report/markingBuild", (folder / "c.report").string()).body, busy);
  EXPECT_EQ(rig.test.backend.marking_report->get(), marking_before);
  // Resetting the optional releases the device lock so the first build can go on.
  held.reset();

  // The build ends in an error because the fresh drive is not registered.
  EXPECT_TRUE(eventually([&] {
    return rig.test.backend.archive_report->get().kind == backend::reports::ArchiveReportState::Kind::Error;
  }));
  EXPECT_EQ(rig.test.backend.archive_report->get().description, "ФН не фискализирован.");
  // The lock is given back with the final state: a new build, of the other kind, is accepted.
  EXPECT_TRUE(eventually([&] { return rig.test.backend.report_lock->try_lock().has_value(); }));
  EXPECT_EQ(rig.post("report/markingBuild", (folder / "d.report").string()).body, kOk);
  EXPECT_TRUE(eventually([&] {
    return rig.test.backend.marking_report->get().kind == backend::reports::ReportProgress::Kind::Error;
  }));
}

// --- init ------------------------------------------------------------------------------------

TEST(KktPost, InitStoresTheInstalledVersionAndClearsThePostponements) {
  util::log::LogCapture log(util::log::Level::debug);
  Rig rig;
  const std::string no_config =
      R"({"status":"error","code":1,"reason":"Ошибка инициализации конфигурационного файла."})";
  // With no [app] table, init answers code 1.
  EXPECT_EQ(rig.post("init").body, no_config);

  toml::table wrong;
  // A numeric version cannot be deserialized, and the config loader logs a warning.
  wrong.insert("version", 5);
  ASSERT_TRUE(rig.test.kkt.config->write_table("app", wrong));
  EXPECT_EQ(rig.post("init").body, no_config);
  EXPECT_FALSE(log.lines("warning [kkt_config] cannot deserialize config table 'app': ").empty()) << log.text();

  // After init, the current version stored in the update state is the config's version, and both
  // releases have remind_later set to "false".
  backend::update::UpdateState stored;
  stored.releases.push_back({"1", "m", "2.0", "n", "false", "true"});
  stored.releases.push_back({"2", "m", "2.1", "n", "true", "true"});
  ASSERT_TRUE(rig.run(backend::update::save_state(rig.test.backend, stored)));
  toml::table app;
  app.insert("version", "1.4.2");
  ASSERT_TRUE(rig.test.kkt.config->write_table("app", app));
  EXPECT_EQ(rig.post("init").body, R"({"status":"ok","response":"Production"})");
  const auto state = rig.run(backend::update::load_state(rig.test.backend));
  EXPECT_EQ(state.current_version, "1.4.2");
  ASSERT_EQ(state.releases.size(), 2u);
  EXPECT_EQ(state.releases[0].remind_later, "false");
  EXPECT_EQ(state.releases[1].remind_later, "false");
}

}  // namespace detail_post_test
}  // namespace rest_api::kkt_routes
