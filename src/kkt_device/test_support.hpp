#pragma once
// For tests: a register device whose session talks to an emulated register in the same process
// (no waits: the clock skips them), a configuration in a temporary folder, the kkt-emulator
// program serving a pty for the tests over the real serial link, a way to run the device's
// coroutines to completion from a plain test, the command identifiers to look for in what the
// register received, and the small helpers the tests of several operations use.

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kkt_commands/command.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "kkt_commands/test_register.hpp"
#include "kkt_config/config_store.hpp"
#include "kkt_config/test_support.hpp"
#include "kkt_device/device.hpp"
#include "kkt_device/device_error.hpp"
#include "kkt_emulator/emulator.hpp"
#include "kkt_emulator/emulator_program.hpp"
#include "kkt_emulator/loopback_transport.hpp"
#include "kkt_emulator/run_sync.hpp"
#include "kkt_emulator/state.hpp"
#include "kkt_session/session.hpp"
#include "platform/clock.hpp"
#include "transform/registration_data.hpp"

namespace kkt_device {

inline void PrintTo(const DeviceError& error, std::ostream* out) { *out << error.debug_string(); }

}  // namespace kkt_device

namespace kkt_device::testing {

using Bytes = std::vector<std::uint8_t>;
using Commands = std::vector<std::uint16_t>;
using kkt_commands::testing::hex;

constexpr std::uint16_t fs_command(std::uint8_t code) {
  return kkt_commands::command_id(kkt_commands::kFiscalDriveClass, code);
}
constexpr std::uint16_t kkt_command(std::uint8_t code) {
  return kkt_commands::command_id(kkt_commands::kRegisterClass, code);
}

// The register's commands.
inline constexpr std::uint16_t kKktInfo = kkt_command(0x01);
inline constexpr std::uint16_t kGetClock = kkt_command(0x10);
inline constexpr std::uint16_t kReadParameter = kkt_command(0x21);
inline constexpr std::uint16_t kWriteParameter = kkt_command(0x22);
inline constexpr std::uint16_t kWriteParameterFirst = kkt_command(0x23);
inline constexpr std::uint16_t kReadBack = kkt_command(0x50);
inline constexpr std::uint16_t kReadBackMore = kkt_command(0x51);
// The fiscal drive's commands.
inline constexpr std::uint16_t kStatus = fs_command(0x30);
inline constexpr std::uint16_t kShiftState = fs_command(0x10);
inline constexpr std::uint16_t kCancel = fs_command(0x06);
inline constexpr std::uint16_t kDataBlock = fs_command(0x07);
inline constexpr std::uint16_t kValidity = fs_command(0x32);
inline constexpr std::uint16_t kOfdReceipt = fs_command(0x41);

// Runs a coroutine to completion on an io_context of its own, and gives its result.
using kkt_emulator::testing::run_sync;

// A device wired to an emulated register. The emulator and the clock outlive the device's
// session (members are destroyed in reverse order; clones of `device` must not outlive this).
class TestDevice {
 public:
  explicit TestDevice(kkt_emulator::State state = {},
                      kkt_emulator::CommandTable commands = kkt_emulator::CommandTable::standard())
      : emulator(std::move(state), std::move(commands)),
        config(std::make_shared<kkt_config::ConfigStore>(dir.path() / "resources", std::vector<std::string>{})),
        device(config, clock) {
    connect();
  }

  platform::SkippingClock clock;
  kkt_emulator::Emulator emulator;
  kkt_config::testing::TempDir dir;
  std::shared_ptr<kkt_config::ConfigStore> config;
  Device device;

  // A new session over the emulator in the device's cell.
  void connect() { run_sync(device.replace_session(session())); }
  // An empty cell: no register connection configured.
  void disconnect() { run_sync(device.replace_session(std::nullopt)); }
  // A session over the emulator, not yet in the device.
  kkt_session::Session session() {
    return kkt_session::Session(std::make_unique<kkt_emulator::LoopbackTransport>(emulator, clock), clock);
  }

  // The next request gets this answer instead of the register's own.
  void reply(std::uint8_t klass, std::uint8_t code, Bytes payload = {}) {
    emulator.inject({kkt_emulator::FaultKind::reply, 0, {}, false, {0, klass, code, std::move(payload)}});
  }
  // The next `count` requests are answered as usual (to reach a later request with a fault).
  void pass(int count) {
    for (int i = 0; i < count; ++i) emulator.inject({kkt_emulator::FaultKind::none});
  }
  // The next request gets no answer: the exchange times out.
  void silence() { emulator.inject({kkt_emulator::FaultKind::silence}); }

  std::vector<std::uint16_t> commands() const {
    std::vector<std::uint16_t> out;
    for (const auto& r : emulator.received()) out.push_back(r.command);
    return out;
  }
  // The payloads of the requests with `command`, in order.
  std::vector<Bytes> payloads_of(std::uint16_t command) const {
    std::vector<Bytes> out;
    for (const auto& r : emulator.received()) {
      if (r.command == command) out.push_back(r.payload);
    }
    return out;
  }
  kkt_emulator::State state() const { return emulator.state(); }
};

// The kkt-emulator program serving a pty at path() in a scratch folder of its own until the end of
// the test, started with `args` beside --link; given a `state`, the program starts from it and
// keeps its state in state_file(). Declare it before the devices that use its link: members end
// in reverse order, the program before its folder.
class EmulatorLink {
 public:
  explicit EmulatorLink(std::vector<std::string> args = {},
                        const std::optional<kkt_emulator::State>& state = std::nullopt)
      : saved_(state ? kkt_emulator::save_state(*state, state_file()) : std::expected<void, std::string>{}),
        program_(arguments(std::move(args), state.has_value())) {}

  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path path() const { return dir_.path() / "kkt"; }
  std::filesystem::path state_file() const { return dir_.path() / "state.json"; }
  kkt_emulator::testing::EmulatorProgram& program() { return program_; }

  // Whether the given state was saved and the program serves the link ("ready PATH" its first line).
  ::testing::AssertionResult ready() {
    if (!saved_) return ::testing::AssertionFailure() << "the state was not saved: " << saved_.error();
    const auto line = program_.read_line();
    if (line == "ready " + path().string() + "\n") return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "emulator said: " << line;
  }
  // A session over the real serial transport to the link.
  kkt_session::Session session() const { return kkt_session::Session::new_serial(path().string()); }

 private:
  std::vector<std::string> arguments(std::vector<std::string> args, bool keeps_state) const {
    args.insert(args.begin(), {"--link", path().string()});
    if (keeps_state) args.insert(args.begin() + 2, {"--state", state_file().string()});
    return args;
  }

  kkt_config::testing::TempDir dir_;
  std::expected<void, std::string> saved_;
  kkt_emulator::testing::EmulatorProgram program_;
};

// How many times `command` stands in `commands`.
inline int count_of(const std::vector<std::uint16_t>& commands, std::uint16_t command) {
  return static_cast<int>(std::ranges::count(commands, command));
}

// The error of the command set carried in a device error, as the variant `E`, or null.
template <class E>
const E* command_error(const DeviceError& error) {
  const auto* command = error.get<kkt_commands::KktCommandError>();
  return command ? command->get<E>() : nullptr;
}

// A register holding `value` as its parameter `id`.
inline kkt_emulator::State holding(std::uint16_t id, Bytes value) {
  kkt_emulator::State state;
  state.parameters[id] = std::move(value);
  return state;
}

// The registration data the register keeps, read by the command set.
inline std::optional<transform::RegistrationData> stored_registration(TestDevice& kkt) {
  auto read = run_sync(kkt.device.run([](kkt_session::OpenSession& link) {
    return lift(kkt_commands::kkt::configs::read_registration_data(link));
  }));
  EXPECT_TRUE(read) << read.error();
  return read ? *read : std::nullopt;
}

// A record's JSON as it serializes itself.
template <class T>
std::string json_of(const T& record) {
  std::string out;
  record.serialize(out);
  return out;
}

// The parts one after the other.
inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// How many log lines end with `text`.
inline int count_ending(const std::vector<std::string>& lines, std::string_view text) {
  return static_cast<int>(std::ranges::count_if(lines, [&](const std::string& l) { return l.ends_with(text); }));
}

}  // namespace kkt_device::testing
