// The firmware update against the emulated register: its stages, the commands and blocks it
// sends, the register's port found again after each restart, what the device holds after a
// failure on either side of the first restart, and one update over the kkt-emulator program's
// pty.

#include "kkt_device/firmware.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include "kkt_commands/kkt/register.hpp"
#include "kkt_config/records.hpp"
#include "kkt_device/test_support.hpp"
#include "util/log.hpp"

namespace kkt_device::firmware {
namespace {

using namespace std::chrono_literals;
using kkt_commands::testing::hex;
using kkt_config::testing::LogCapture;
using testing::Bytes;
using testing::run_sync;
using testing::TestDevice;
using Names = std::vector<std::string>;

constexpr std::uint16_t kClock = 0x1001, kVersion = 0x4001, kStart = 0x4201, kHeader = 0x4301, kBlock = 0x4401,
                        kTakeOver = 0x4501, kPrimary = 0x4601, kReboot = 0x7F01;

// A port list computed on each call.
class PortsFrom final : public platform::serial_ports::PortList {
 public:
  explicit PortsFrom(std::function<Names()> list) : list_(std::move(list)) {}
  Names list() const override { return list_(); }

 private:
  std::function<Names()> list_;
};

// An image: the header length, the header, then `body_size` bytes of body.
Bytes image_of(const Bytes& header, std::size_t body_size) {
  Bytes image = {static_cast<std::uint8_t>(header.size()), static_cast<std::uint8_t>(header.size() >> 8)};
  image.insert(image.end(), header.begin(), header.end());
  for (std::size_t i = 0; i < body_size; ++i) image.push_back(static_cast<std::uint8_t>(i * 13 + 1));
  return image;
}

Bytes body_of(const Bytes& image) { return Bytes(image.begin() + 2 + (image[0] | image[1] << 8), image.end()); }

// A register configured on COM5 beside COM1 and COM3. `ports_after` gives the ports the system
// lists after n restarts (0x7F received), the last entry for any later count; sessions for any
// port name reach the emulated register, and the names asked for are kept.
struct Update {
  explicit Update(std::string version, std::vector<Names> ports_after = {{"COM1", "COM3", "COM5"}})
      : kkt([&] {
          kkt_emulator::State state;
          state.kkt.firmware_version = std::move(version);
          return state;
        }()),
        lists(std::move(ports_after)) {
    configure({.wiredSerialName = "COM5", .media = kkt_config::ConnectionMedia::WIRE});
    access.ports = std::make_shared<PortsFrom>([this] {
      const auto received = kkt.emulator.received();
      const auto restarts = static_cast<std::size_t>(std::count_if(
          received.begin(), received.end(), [](const auto& r) { return r.command == kReboot; }));
      if (on_list) on_list(restarts);
      return lists[std::min(restarts, lists.size() - 1)];
    });
    access.session_for = [this](const std::string& port) {
      sessions_for.push_back(port);
      return kkt.session();
    };
    progress = std::make_shared<UpdateProgress>([this](const FirmwareUpdateProgress& p) { steps.push_back(p); });
  }

  void configure(kkt_config::Config config) { ASSERT_TRUE(kkt.config->write_section("kkt", config)); }

  Result<void> run(Bytes image) { return run_sync(update_firmware(kkt.device, std::move(image), progress, access)); }

  std::vector<std::uint32_t> percents() const {
    std::vector<std::uint32_t> out;
    for (const auto& s : steps) out.push_back(s.percent);
    return out;
  }
  int restart_waits() const {
    const auto sleeps = kkt.clock.sleeps();
    return static_cast<int>(std::count(sleeps.begin(), sleeps.end(), std::chrono::nanoseconds(kRestartWait)));
  }
  // Whether the device holds a session that reaches the register.
  bool device_answers() {
    auto answered = run_sync(kkt.device.run([](kkt_session::OpenSession& open) -> Result<std::uint32_t> {
      return lift(kkt_commands::kkt::get_date_time(open));
    }));
    return answered.has_value();
  }

  TestDevice kkt;
  std::vector<Names> lists;
  std::function<void(std::size_t restarts)> on_list;
  PortAccess access;
  Names sessions_for;
  std::vector<FirmwareUpdateProgress> steps;
  std::shared_ptr<UpdateProgress> progress;
};

class Firmware : public ::testing::Test {
 protected:
  void SetUp() override { util::log::set_level(util::log::Level::debug); }
  void TearDown() override { util::log::set_level(util::log::Level::info); }
};

TEST_F(Firmware, StagesCommandsAndTheNewPortAfterEachRestart) {
  const std::vector<std::uint16_t> transfer = {kClock, kStart, kHeader, kBlock, kBlock, kBlock, kTakeOver, kReboot,
                                               kClock, kVersion};
  struct Case {
    std::string version;
    std::vector<Names> ports_after;
    std::vector<std::uint32_t> percents;
    std::vector<std::uint16_t> before_transfer;
    Names sessions_for;
    int waits;
  };
  const Case cases[] = {
      // No restart into the primary firmware: the register stays on COM5 until the new firmware
      // restarts it onto COM7.
      {"3.2.1",
       {{"COM1", "COM3", "COM5"}, {"COM1", "COM3", "COM7"}},
       {10, 20, 40, 50, 60, 70, 80, 100},
       {kClock, kVersion},
       {"COM5", "COM7"},
       1},
      // Restarts into the primary firmware first: back on COM7, then on COM5 again.
      {"5.0",
       {{"COM1", "COM3", "COM5"}, {"COM1", "COM3", "COM7"}, {"COM1", "COM3", "COM5"}},
       {10, 20, 30, 40, 50, 60, 70, 80, 100},
       {kClock, kVersion, kPrimary, kReboot},
       {"COM7", "COM5"},
       2},
      {"",
       {{"COM1", "COM3", "COM5"}},
       {10, 20, 30, 40, 50, 60, 70, 80, 100},
       {kClock, kVersion, kPrimary, kReboot},
       {"COM5", "COM5"},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("version '" + c.version + "'");
    Update update(c.version, c.ports_after);
    LogCapture log(util::log::Level::debug);
    const Bytes image = image_of(hex("aa bb cc"), 1300);
    auto result = update.run(image);
    ASSERT_TRUE(result) << result.error();

    EXPECT_EQ(update.percents(), c.percents);
    EXPECT_EQ(update.steps.back(), (FirmwareUpdateProgress{100, "Прошивка завершена", true}));
    EXPECT_EQ(update.progress->get(), update.steps.back());
    auto expected = c.before_transfer;
    expected.insert(expected.end(), transfer.begin(), transfer.end());
    EXPECT_EQ(update.kkt.commands(), expected);
    EXPECT_EQ(update.kkt.payloads_of(kHeader), std::vector<Bytes>{hex("aa bb cc")});

    // Blocks: offset and length (u32 LE each), then the body's bytes.
    const auto blocks = update.kkt.payloads_of(kBlock);
    const std::pair<std::uint32_t, std::uint32_t> ranges[] = {{0, 512}, {512, 512}, {1024, 276}};
    ASSERT_EQ(blocks.size(), 3u);
    const Bytes body = body_of(image);
    for (std::size_t i = 0; i < 3; ++i) {
      const auto [offset, length] = ranges[i];
      Bytes head = {static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8), 0, 0,
                    static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8), 0, 0};
      EXPECT_EQ(Bytes(blocks[i].begin(), blocks[i].begin() + 8), head) << i;
      EXPECT_EQ(Bytes(blocks[i].begin() + 8, blocks[i].end()), Bytes(body.begin() + offset, body.begin() + offset + length));
    }
    EXPECT_EQ(update.kkt.state().kkt.firmware_image, Bytes(image.begin() + 2, image.end()));

    EXPECT_EQ(update.sessions_for, c.sessions_for);
    EXPECT_EQ(update.restart_waits(), c.waits);
    const auto lines = log.lines();
    const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_EQ(has("debug [kkt_device::firmware] Обновление прошивки - перезагрузка в первичную"), c.waits == 2);
    EXPECT_TRUE(has("debug [kkt_device::firmware] Обновление прошивки - запись"));
    EXPECT_TRUE(has("debug [kkt_device::firmware] Обновление прошивки - перезагрузка"));
    EXPECT_TRUE(has("debug [kkt_device::firmware] Обновление прошивки - запрос версии"));
    EXPECT_TRUE(has("debug [kkt_device::firmware] Обновление прошивки - текущая версия " + c.version));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "debug [kkt_session] Session::open()"),
              std::count(lines.begin(), lines.end(), "debug [kkt_session] Session::close()"));
    EXPECT_TRUE(update.device_answers()) << "the new session is in the device";
  }
}

TEST_F(Firmware, BodiesAreSentInBlocksOfAtMost512Bytes) {
  const std::pair<std::size_t, std::vector<std::size_t>> cases[] = {{512, {512}}, {0, {}}, {513, {512, 1}}};
  for (const auto& [size, lengths] : cases) {
    Update update("3.0");
    ASSERT_TRUE(update.run(image_of({}, size)));
    std::vector<std::size_t> sent;
    for (const auto& block : update.kkt.payloads_of(kBlock)) sent.push_back(block.size() - 8);
    EXPECT_EQ(sent, lengths) << size;
  }
}

// The progress seen by a reader during the two waits, and the lock held across them.
TEST_F(Firmware, DuringTheWaitsTheProgressSaysRestartingAndOtherOperationsWait) {
  class WatchingClock final : public platform::Clock {
   public:
    time_point now() const override { return inner.now(); }
    void sleep_for(std::chrono::nanoseconds d) override {
      if (d == kRestartWait && on_wait) on_wait();
      inner.sleep_for(d);
    }
    platform::SkippingClock inner;
    std::function<void()> on_wait;
  } clock;
  Update update("5.0");
  Device device(update.kkt.config, clock);
  run_sync(device.replace_session(update.kkt.session()));
  std::vector<FirmwareUpdateProgress> seen;
  std::vector<bool> other_operation_ran;
  clock.on_wait = [&] {
    seen.push_back(update.progress->get());
    // Another caller's operation cannot start: it is not served while the update holds the lock.
    std::atomic<bool> ran = false;
    std::thread other([&] {
      boost::asio::io_context context;
      boost::asio::cancellation_signal give_up;
      boost::asio::co_spawn(context, device.has_session(),
                            boost::asio::bind_cancellation_slot(give_up.slot(), [&](std::exception_ptr error, bool) {
                              if (!error) ran = true;
                            }));
      context.run_for(50ms);
      give_up.emit(boost::asio::cancellation_type::all);  // leaves the lock's queue
      context.run();
    });
    other.join();
    other_operation_ran.push_back(ran);
  };
  ASSERT_TRUE(run_sync(update_firmware(device, image_of({1}, 10), update.progress, update.access)));
  EXPECT_EQ(seen, (std::vector<FirmwareUpdateProgress>{{30, "Перезагрузка ККТ", false},
                                                        {60, "Перезагрузка ККТ", false}}));
  EXPECT_EQ(other_operation_ran, (std::vector<bool>{false, false}));
}

// Before the register was restarted or written to, its old session still fits and goes back
// into the device; nothing new is built.
TEST_F(Firmware, AFailureBeforeTheRegisterWasTouchedPutsTheOriginalSessionBack) {
  struct Case {
    std::string name;
    std::string version;
    std::vector<Names> ports_after;
    std::function<void(TestDevice&)> fault;
    std::function<bool(const DeviceError&)> error;
    std::uint32_t last_percent;
    Names sessions_for;
  };
  const auto kkt_error = [](const DeviceError& e) { return e.get<kkt_commands::KktCommandError>() != nullptr; };
  const auto no_connection = [](const DeviceError& e) { return e == DeviceError::no_connection(); };
  const Case cases[] = {
      {"the register does not answer", "3.0", {{"COM5"}}, [](TestDevice& k) { k.silence(); }, kkt_error, 10, {}},
      {"the version read fails", "3.0", {{"COM5"}}, [](TestDevice& k) { k.pass(1), k.reply(4, 0); }, kkt_error, 20,
       {}},
      {"no port to reconnect to", "3.0", {{"COM1", "COM5"}, {"COM1"}}, nullptr, no_connection, 40, {}},
      {"the reconnected register does not answer", "3.0", {{"COM5"}}, [](TestDevice& k) { k.pass(2), k.silence(); },
       kkt_error, 40, {"COM5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Update update(c.version, c.ports_after);
    if (c.name == "no port to reconnect to") {
      // The snapshot sees COM1 and COM5; the reconnection only COM1.
      int calls = 0;
      update.access.ports = std::make_shared<PortsFrom>([calls]() mutable {
        return ++calls == 1 ? Names{"COM1", "COM5"} : Names{"COM1"};
      });
    }
    if (c.fault) c.fault(update.kkt);
    auto result = update.run(image_of({1}, 600));
    ASSERT_FALSE(result);
    EXPECT_TRUE(c.error(result.error())) << result.error();
    EXPECT_EQ(update.steps.back().percent, c.last_percent);
    EXPECT_FALSE(update.progress->get().finished);
    const auto commands = update.kkt.commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), kStart), 0);
    EXPECT_EQ(update.sessions_for, c.sessions_for) << "no session rebuilt";
    EXPECT_TRUE(update.device_answers()) << "the original session is back";
  }
}

// Once 0x46 or the transfer was sent the register may be anywhere: the device gets a session
// built from the configuration, as at start-up (or none when it names no wired port).
TEST_F(Firmware, AFailureAfterTheRegisterWasTouchedRebuildsTheSessionFromTheConfiguration) {
  struct Case {
    std::string name;
    std::string version;
    std::vector<Names> ports_after;
    std::function<void(Update&)> fault;
    std::uint32_t last_percent;
    Names sessions_for;  // the last one is the rebuilt session's
    bool session_after;
  };
  const Case cases[] = {
      {"0x46 refused", "5.0", {{"COM5"}}, [](Update& u) { u.kkt.pass(2), u.kkt.reply(4, 1); }, 30, {"COM5"}, true},
      {"a block refused", "3.0", {{"COM5"}}, [](Update& u) { u.kkt.pass(5), u.kkt.reply(4, 9); }, 50,
       {"COM5", "COM5"}, true},
      {"no port after the restart", "3.0", {{"COM5"}, {}}, nullptr, 70, {"COM5", "COM5"}, true},
      {"the configuration changed meanwhile", "3.0", {{"COM5"}, {}},
       [](Update& u) {
         u.on_list = [&u](std::size_t restarts) {
           if (restarts > 0) u.configure({.wiredSerialName = "COM5", .media = kkt_config::ConnectionMedia::BLUETOOTH});
         };
       },
       70, {"COM5"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Update update(c.version, c.ports_after);
    if (c.fault) c.fault(update);
    auto result = update.run(image_of({1}, 600));
    ASSERT_FALSE(result);
    EXPECT_EQ(update.steps.back().percent, c.last_percent);
    EXPECT_EQ(update.sessions_for, c.sessions_for);
    EXPECT_EQ(run_sync(update.kkt.device.has_session()), c.session_after);
    if (c.session_after) {
      EXPECT_TRUE(update.device_answers());
    }
  }
}

TEST_F(Firmware, RefusalsBeforeTheLockLeaveTheDeviceAsItWas) {
  // Images too short for their header.
  for (const Bytes& image : {Bytes{}, Bytes{0x01}, hex("05 00 01 02")}) {
    Update update("3.0");
    auto result = update.run(image);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), DeviceError(kkt_commands::KktCommandError(kkt_commands::WrongResponseLength{})));
    EXPECT_TRUE(update.kkt.commands().empty());
    EXPECT_TRUE(update.device_answers());
  }
  // No wired port configured.
  {
    Update update("3.0");
    update.configure({.wiredSerialName = "COM5", .media = kkt_config::ConnectionMedia::WIFI});
    auto result = update.run(image_of({1}, 1));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), DeviceError::no_connection());
    EXPECT_TRUE(update.device_answers()) << "the cell is unchanged";
  }
  // A port configured but no session in the device.
  {
    Update update("3.0");
    update.kkt.disconnect();
    auto result = update.run(image_of({1}, 1));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), DeviceError::no_connection());
    EXPECT_TRUE(update.kkt.commands().empty());
    EXPECT_FALSE(run_sync(update.kkt.device.has_session()));
  }
}

// Over the emulator program: the register is configured on one link; after the restart the
// system lists it under a second link to the same pty, which the device then keeps.
TEST_F(Firmware, AnUpdateOverTheEmulatorProgramsPty) {
  testing::EmulatorLink emulator;
  ASSERT_TRUE(emulator.ready());
  const auto link = emulator.path().string();
  const auto moved = (emulator.dir() / "kkt-after-restart").string();

  platform::SkippingClock clock;
  auto config = std::make_shared<kkt_config::ConfigStore>(emulator.dir() / "resources", std::vector<std::string>{});
  ASSERT_TRUE(config->write_section("kkt", kkt_config::Config{.wiredSerialName = link,
                                                              .media = kkt_config::ConnectionMedia::WIRE}));
  Device device(config, clock);
  run_sync(device.replace_session(emulator.session()));

  int calls = 0;
  auto access = system_ports();
  access.ports = std::make_shared<PortsFrom>([&]() -> Names {
    // Snapshot and first reconnection: the configured link; after the restart: the second one.
    if (++calls <= 2) return {"/dev/ttyS-test-absent", link};
    std::error_code ignored;
    std::filesystem::create_symlink(std::filesystem::read_symlink(link), moved, ignored);
    return {"/dev/ttyS-test-absent", moved};
  });
  auto progress = std::make_shared<UpdateProgress>();
  auto result = run_sync(update_firmware(device, image_of(hex("01 02"), 700), progress, access));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(progress->get(), (FirmwareUpdateProgress{100, "Прошивка завершена", true}));

  // The device now reaches the register through the second link; the first one is gone.
  std::filesystem::remove(link);
  auto answered = run_sync(device.run([](kkt_session::OpenSession& open) -> Result<std::string> {
    return lift(kkt_commands::kkt::get_firmware_version(open));
  }));
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_EQ(*answered, "3.5.30");
  std::filesystem::remove(moved);
}

}  // namespace
}  // namespace kkt_device::firmware
