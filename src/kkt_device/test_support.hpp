#pragma once
// For tests: a register device whose session talks to an emulated register in the same process
// (no waits: the clock skips them), a configuration in a temporary folder, and a way to run the
// device's coroutines to completion from a plain test.

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "kkt_commands/test_register.hpp"
#include "kkt_config/config_store.hpp"
#include "kkt_config/test_support.hpp"
#include "kkt_device/device.hpp"
#include "kkt_emulator/emulator.hpp"
#include "kkt_emulator/loopback_transport.hpp"
#include "platform/clock.hpp"

namespace kkt_device {

inline void PrintTo(const DeviceError& error, std::ostream* out) { *out << error.debug_string(); }

}  // namespace kkt_device

namespace kkt_device::testing {

using Bytes = std::vector<std::uint8_t>;

// Runs `operation` on an io_context of its own until it completes, and gives its result.
template <class T>
T run_sync(boost::asio::awaitable<T> operation) {
  boost::asio::io_context context;
  auto future = boost::asio::co_spawn(context, std::move(operation), boost::asio::use_future);
  context.run();
  return future.get();
}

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

}  // namespace kkt_device::testing
