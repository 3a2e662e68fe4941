// A working day with marked goods as the service runs it, over the real serial link: the
// kkt-emulator program on its pty, pointed at the fake-operator program (the fiscal data
// operator) and at fake marking-system and key servers on loopback, a real storage.sqlite, the
// service's own step rows and both exchange tasks started as the service starts them.
//
// The day: connect and sign in; an FFD 1.2 registration; the shift opening, which first brings
// the drive's code-verification keys up to date; the code registration session with a waited
// check of one code and its confirmation; two receipts selling the marked item, each itemwise
// with the code's marking data; the marking system's notifications carried by the exchange task;
// the shift closing carrying the flags the check and the notifications raised, which are reset
// after it. What the register received is read from the emulator's frame log at the end.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/fiscal/fiscal_test_support.hpp"
#include "backend/marking/codes.hpp"
#include "backend/marking/keys.hpp"
#include "backend/marking/test_support.hpp"
#include "backend/ofd/exchange_test_support.hpp"
#include "fake_operator/fake_operator.hpp"
#include "fake_operator/program.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "kkt_device/marking.hpp"
#include "kkt_device/ofd_exchange.hpp"
#include "kkt_device/test_support.hpp"
#include "marking/classify.hpp"
#include "ofd_bodies/bodies.hpp"
#include "storage/executor.hpp"
#include "storage/open.hpp"
#include "storage/test_support.hpp"
#include "util/base64.hpp"
#include "util/log_capture.hpp"

namespace backend::marking::detail_marking_day_e2e_test {

using namespace backend::fiscal::testing;
using backend::testing::run_sync;
using fake_operator::ContainerKind;
using fake_operator::FakeServer;
using fake_operator::KeyOutcome;
using kkt_device::testing::Bytes;
using marking::testing::bytes_of;
using marking::testing::TaskRuntime;
using namespace std::chrono_literals;

const std::string kDrive = kkt_emulator::FiscalDriveState{}.number;
// The scanned code: a GS1 DataMatrix code with its 91 and 92 groups ("]" for the separator).
const std::string kCode = marking::testing::kTail88Code;
// What the marking system says of it: another code type and product than the code itself gives.
constexpr std::uint8_t kCheckedType = 4;
const std::string kCheckedProduct = "0104606203098194";

// One request frame of the emulator's log.
struct Frame {
  std::uint16_t command = 0;
  Bytes payload;
};

// The frame log the kkt-emulator program wrote at its end: "B702 01D707..." per line.
std::vector<Frame> read_frame_log(const std::filesystem::path& file) {
  std::vector<Frame> frames;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 5) continue;
    Frame frame;
    frame.command = static_cast<std::uint16_t>(std::stoul(line.substr(0, 4), nullptr, 16));
    for (std::size_t at = 5; at + 1 < line.size(); at += 2) {
      frame.payload.push_back(static_cast<std::uint8_t>(std::stoul(line.substr(at, 2), nullptr, 16)));
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

constexpr std::uint16_t fs(std::uint8_t code) { return kkt_device::testing::fs_command(code); }

std::vector<Frame> frames_of(const std::vector<Frame>& frames, std::uint16_t command) {
  std::vector<Frame> out;
  std::ranges::copy_if(frames, std::back_inserter(out), [command](const Frame& f) { return f.command == command; });
  return out;
}

// The marking-code commands in the order the register received them.
std::vector<std::uint16_t> code_road(const std::vector<Frame>& frames) {
  std::vector<std::uint16_t> out;
  for (const auto& f : frames) {
    if (f.command == fs(0xB1) || f.command == fs(0xB2) || f.command == fs(0xB5) || f.command == fs(0xB6)) {
      out.push_back(f.command);
    }
  }
  return out;
}

Bytes record(std::uint16_t tag, const Bytes& value) {
  Bytes out;
  ofd_bodies::append_record(out, tag, value);
  return out;
}
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes concat(std::initializer_list<Bytes> parts) { return kkt_device::testing::concat(parts); }

// A goods item carrying the scanned code, sent in Base64.
d4::Row marked_item(std::uint64_t cost) {
  auto item = kt::goods("Молоко", cost);
  item.rawBarcodeBase64 = util::base64::encode(bytes_of(kCode));
  return item;
}

// The exchange tasks' log lines, for a failure's message.
std::string exchange_lines(const util::log::LogCapture& log) {
  std::string out;
  for (const auto& line : log.lines()) {
    if (line.find("[backend::ofd]") != std::string::npos) out += line + "\n";
  }
  return out;
}

// The service of the day and its peers. Members end in reverse order: the exchange tasks, the
// service and its database thread, the task runtime, the emulator, then the fakes.
class Day {
 public:
  Day() : operator_program("0"), link(arguments(), start_state()) {}
  ~Day() {
    if (tasks) tasks->stop();
    if (service) codes::clear_session(*service->marking_session);
  }
  Day(const Day&) = delete;
  Day& operator=(const Day&) = delete;

  // The database, the service over the pty, and the exchange tasks; a failure when a peer is missing.
  ::testing::AssertionResult start() {
    if (operator_program.ports().size() != 1) return ::testing::AssertionFailure() << "fake-operator did not start";
    if (auto ready = link.ready(); !ready) return ready;
    std::filesystem::create_directories(link.dir() / "data");
    auto conn = storage::open(link.dir() / "data");
    if (!conn) return ::testing::AssertionFailure() << "cannot open the database";
    auto started = storage::executor::start(std::move(*conn));
    if (!started) return ::testing::AssertionFailure() << "cannot start the database thread";
    db_thread_.emplace(std::move(started->thread));
    auto config = std::make_shared<kkt_config::ConfigStore>(link.dir() / "resources", std::vector<std::string>{});
    kkt_device::Device device(config);
    run_sync(device.replace_session(link.session()));
    service.emplace(kind_templates(), config, device, std::move(started->storage));
    service->executor = runtime.executor();

    tasks.emplace();
    // A pass every 300 ms besides the wake-ups (a document registered while a pass runs waits for
    // the next one, 30 s in the service).
    auto exchange = ofd::start(tasks->executor(), tasks->token, service->kkt.device(), service->storage,
                               ofd::testing::quick_options(300ms));
    tasks->adopt(std::move(exchange));
    return ::testing::AssertionSuccess();
  }

  std::filesystem::path frame_log() const { return scratch.path() / "frames.log"; }

  // An FFD 1.2 write under the register lock, as its route takes it, to its reply text.
  std::string write4(std::string body) {
    return run_sync([](Backend b, std::string text) -> boost::asio::awaitable<std::string> {
      auto guard = co_await b.lock_kkt();
      co_return fiscal::reply_text(co_await fiscal::write_document4(b, std::move(text), false));
    }(*service, std::move(body)));
  }
  // A marking operation under the register lock, as the routes call them.
  template <class T>
  T locked(boost::asio::awaitable<T> (*operation)(Backend)) {
    return run_sync([](Backend b, auto op) -> boost::asio::awaitable<T> {
      auto guard = co_await b.lock_kkt();
      co_return co_await op(b);
    }(*service, operation));
  }
  Result<CheckReply> request(CheckRequest request) {
    return run_sync([](Backend b, CheckRequest r) -> boost::asio::awaitable<Result<CheckReply>> {
      auto guard = co_await b.lock_kkt();
      co_return co_await request_marking_code(b, std::move(r), true);
    }(*service, std::move(request)));
  }
  Result<void> confirm(std::string uid) {
    return run_sync([](Backend b, std::string u) -> boost::asio::awaitable<Result<void>> {
      auto guard = co_await b.lock_kkt();
      co_return co_await confirm_marking_code(b, std::move(u), true);
    }(*service, std::move(uid)));
  }

  std::vector<std::string> rows(const std::string& sql) {
    auto r = service->storage.run_blocking(
        [&sql](storage::Connection& c) -> storage::DbResult<std::vector<std::string>> {
          return storage::test::rows(c, sql);
        });
    EXPECT_TRUE(r.has_value()) << sql;
    return r ? *r : std::vector<std::string>{};
  }
  // The stored text of the fiscal document `number`, and its JSON.
  std::string text_of(std::uint32_t number) {
    auto data = rows("SELECT data FROM document WHERE fiscal_document_number = " + std::to_string(number) +
                     " ORDER BY id DESC LIMIT 1");
    return data.empty() ? std::string("no row") : data.front();
  }
  nlohmann::json data_of(std::uint32_t number) {
    return nlohmann::json::parse(text_of(number), nullptr, false);
  }
  std::vector<std::string> shift_flags() {
    return rows("SELECT tag2112_bit1, tag2112_bit2, tag2113_bit0, tag2113_bit1 FROM marking_shift_state");
  }
  // What the drive holds for the operator and the marking system, for a failure's message.
  std::string exchange_state() {
    const auto& device = service->kkt.device();
    auto messages = run_sync(kkt_device::ofd::get_exchange_status(device));
    auto notifications = run_sync(kkt_device::marking::get_marking_status(device));
    return "messages for the operator: " + (messages ? std::to_string(messages->message_count) : "?") +
           ", notifications: " + (notifications ? std::to_string(notifications->pending_count) : "?") +
           ", requests to the marking system: " + std::to_string(ism.requests().size());
  }
  // Whether the drive holds neither a message for the operator nor a notification.
  bool drained() {
    const auto& device = service->kkt.device();
    auto messages = run_sync(kkt_device::ofd::get_exchange_status(device));
    auto notifications = run_sync(kkt_device::marking::get_marking_status(device));
    return messages && notifications && messages->message_count == 0 && notifications->pending_count == 0;
  }

  FakeServer ism{ContainerKind::MarkingSystem};
  FakeServer keys{ContainerKind::KeyServer};
  fake_operator::testing::FakeOperatorProgram operator_program;
  kkt_config::testing::TempDir scratch;
  kkt_device::testing::EmulatorLink link;
  TaskRuntime runtime;

 private:
  std::vector<std::string> arguments() const {
    const auto ports = operator_program.ports();
    return {"--ofd-address", "127.0.0.1:" + std::to_string(ports.count(0) ? ports.at(0) : 0),
            "--ism-address", "127.0.0.1:" + std::to_string(ism.port()),
            "--keys-address", "127.0.0.1:" + std::to_string(keys.port()),
            "--frame-log", frame_log().string()};
  }
  // A new register whose drive works in FFD 1.2 and wants its code-verification keys updated.
  static kkt_emulator::State start_state() {
    kkt_emulator::State state;
    state.fs_docs.ffd_current = 4;
    state.marking.key_update_status = 1;
    return state;
  }

  std::optional<storage::DbThread> db_thread_;

 public:
  std::optional<Backend> service;
  std::optional<ofd::testing::Runtime> tasks;
};

TEST(MarkingDay, FromTheKeyUpdateAtTheOpeningThroughCheckedCodesInReceiptsToTheShiftFlagsAtTheClosing) {
  Day day;
  day.keys.expect_drive_number(kDrive);
  day.keys.set_key_outcomes({KeyOutcome::more(), KeyOutcome::done()});
  day.ism.expect_drive_number(kDrive);
  // The marking system's verdict on the code: type and product of its own, processing code 1 (raises
  // 2113 bit 0) and a request result of 0x05 (raises 2112 bit 1).
  const Bytes verdict =
      concat({fake_operator::check_records({{2100, kCheckedType}, {2102, 0}, {2105, 1}, {2005, 0x05}}),
              record(2101, text(kCheckedProduct))});
  day.ism.set_code_check_answer({.no_data = false, .records = verdict});
  // Its answer to each notification: 2006 = 1 (raises 2112 bit 2) and 2111 = 1 (raises 2113 bit 1).
  day.ism.set_notification_answer({.refusal = 0, .records = fake_operator::answer_records(1, 1)});
  util::log::LogCapture log(util::log::Level::debug);
  ASSERT_TRUE(day.start());
  auto& service = *day.service;

  // Connect and the start-up sign-in; the drive is registered in FFD 1.2, online.
  auto connected = run_sync(service.connect());
  ASSERT_TRUE(connected) << connected.error();
  ASSERT_TRUE(run_sync(service.system_login()));
  auto written = day.write4(body_of(d4::Document(registration_report<d4::FiscalReport>())));
  EXPECT_EQ(written, ok_reply(day.text_of(1)));

  // --- the shift opening brings the keys up to date: two cycles with the key server ----------------
  written = day.write4(body_of(d4::Document(shift_report<d4::OpenShift>())));
  EXPECT_EQ(written, ok_reply(day.text_of(2)));
  const auto opening = day.data_of(2)["openShift"];
  EXPECT_EQ(opening["updateMarkingKeysResult"], std::string(keys::kUpdateDone)) << opening.dump();
  EXPECT_EQ(opening["updateMarkingKeysStatus"], 0);
  EXPECT_FALSE(opening.contains("updateMarkingKeysError"));
  EXPECT_TRUE(day.keys.wait_for_connections(2, 5s));
  EXPECT_EQ(day.keys.connections(), 2u);
  EXPECT_EQ(day.keys.requests().size(), 2u);

  // --- the code session: a waited check, then the confirmation -----------------------------------
  ASSERT_TRUE(day.locked(&open_session));
  CheckRequest request = marking::testing::request_for("uid-1", kCode, 1);
  const auto reply = day.request(request);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, (CheckReply{.checked = true,
                                .result = true,
                                .processing = ProcessingResult{.state = ProcessingResult::State::done,
                                                               .uid = "uid-1",
                                                               .result = false,
                                                               .checkMarkingCodeResult = 0x0F,
                                                               .productStatus = std::nullopt,
                                                               .requestProcessingCode = 1}}));
  const auto checks = day.ism.code_checks();
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].code, bytes_of(kCode));
  Bytes planned;
  ofd_bodies::append_record_u8(planned, 2003, 1);
  ofd_bodies::append_record_u8(planned, 2102, 0);
  EXPECT_EQ(checks[0].records, planned) << "status 1: its planned status and the processing mode alone";
  ASSERT_TRUE(day.confirm("uid-1"));
  EXPECT_EQ(day.shift_flags(), std::vector<std::string>{"1|0|1|0"}) << "the check's flags";

  // --- two receipts sell the marked item; each goes itemwise with the code's marking data ------
  for (std::uint32_t number : {3u, 4u}) {
    SCOPED_TRACE(number);
    const std::vector<d4::Row> rows{d4::Text{"Спасибо"}, marked_item(120), kt::goods("Хлеб", 40)};
    written = day.write4(body_of(d4::Document(sale<d4::Receipt, d4::Row>(1, 160, 160, rows))));
    EXPECT_EQ(written, ok_reply(day.text_of(number)));
  }

  // The exchange task carries both notifications to the marking system; its answers raise the
  // other two flags.
  ASSERT_TRUE(ofd::testing::eventually([&] { return day.drained(); }, 20s))
      << day.exchange_state() << "\n" << exchange_lines(log);
  ASSERT_TRUE(ofd::testing::eventually([&] { return day.shift_flags() == std::vector<std::string>{"1|1|1|1"}; }));
  std::vector<ofd_bodies::Notification> notifications;
  for (const auto& r : day.ism.requests()) {
    if (auto n = ofd_bodies::parse_notification(r.body)) notifications.push_back(std::move(*n));
  }
  ASSERT_EQ(notifications.size(), 2u);
  for (std::uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(notifications[i].number, i + 1);
    Bytes content{static_cast<std::uint8_t>(3 + i), 0, 0, 0};  // the receipt's number, then its code
    ofd_bodies::append_record(content, 2000, bytes_of(kCode));
    EXPECT_EQ(notifications[i].content, content);
  }

  // --- the shift closing carries the four flags and resets them ------------------------------------
  written = day.write4(body_of(d4::Document(shift_report<d4::CloseShift>())));
  EXPECT_EQ(written, ok_reply(day.text_of(5)));
  const auto closing = day.data_of(5)["closeShift"];
  EXPECT_EQ(closing["invalidMarkingCodeSigns"], 2 + 4) << closing.dump();
  EXPECT_EQ(closing["invalidRequestOrNotificationSigns"], 1 + 2) << closing.dump();
  EXPECT_EQ(day.shift_flags(), std::vector<std::string>{"0|0|0|0"});

  ASSERT_TRUE(day.locked(&close_session));
  ASSERT_TRUE(ofd::testing::eventually([&] { return day.drained(); }, 20s)) << "the operator has every document";
  ASSERT_TRUE(day.tasks->stop());
  EXPECT_TRUE(day.ism.violations().empty()) << day.ism.violations().front();
  EXPECT_TRUE(day.keys.violations().empty()) << day.keys.violations().front();

  // --- what the register received ------------------------------------------------------------------
  ASSERT_EQ(day.link.program().stop(), 0);
  const auto frames = read_frame_log(day.frame_log());
  ASSERT_FALSE(frames.empty()) << "no frame log";
  EXPECT_EQ(code_road(frames), (std::vector<std::uint16_t>{fs(0xB1), fs(0xB5), fs(0xB6), fs(0xB2)}));
  EXPECT_EQ(frames_of(frames, fs(0xB2)).front().payload, Bytes{1});
  EXPECT_EQ(frames_of(frames, fs(0xD0)).size(), 2u) << "one key request per cycle";
  EXPECT_EQ(frames_of(frames, fs(0xD1)).size(), 2u);

  // 0xB7 kind 1 of each receipt: 2007 holding the code, then the check's type and product, then
  // the planned status.
  const Bytes code_data = concat({record(2000, bytes_of(kCode)), record(2100, Bytes{kCheckedType}),
                                  record(2101, text(kCheckedProduct)), record(2110, Bytes{1})});
  const Bytes kind1 = concat({Bytes{1}, record(2007, code_data)});
  std::vector<Bytes> kind1_sent;
  for (const auto& f : frames_of(frames, fs(0xB7))) {
    if (!f.payload.empty() && f.payload[0] == 1) kind1_sent.push_back(f.payload);
  }
  EXPECT_EQ(kind1_sent, (std::vector<Bytes>{kind1, kind1}));

  // The drive keeps the key update's stamp: this drive, at the update's time.
  auto state = kkt_emulator::load_state(day.link.state_file());
  ASSERT_TRUE(state) << state.error();
  EXPECT_FALSE(state->marking.keys_due);
  const auto stamp = state->parameters.find(kkt_commands::kkt::configs::kKeyUpdateAddressParam);
  ASSERT_NE(stamp, state->parameters.end());
  const Bytes number_record = concat({Bytes{0x01, 0xE5, static_cast<std::uint8_t>(kDrive.size()), 0x00}, text(kDrive)});
  EXPECT_FALSE(std::ranges::search(stamp->second, number_record).empty()) << "0xE501 names the drive";
  for (const auto& [number, document] : state->archive.documents) EXPECT_TRUE(document.confirmed) << number;
  EXPECT_TRUE(state->marking.notifications.empty());
  EXPECT_EQ(day.operator_program.stop(), 0) << "the fake operator saw no violation";
}

}  // namespace backend::marking::detail_marking_day_e2e_test
