#pragma once
// For the end-to-end tests of the v3 channel (the service in-process, the emulator program on its
// pty with its control socket, shm-peer processes as 1C's clients): what a peer's reply was, the
// register's event stream, the register lock held by the test, and a bounded wait.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/service_context.hpp"
#include "service_fixture/emulator_control.hpp"
#include "service_fixture/service_fixture.hpp"
#include "shared_memory/channel_fixture.hpp"
#include "util/async.hpp"

namespace tessel_service::shared_mem::e2e {

using namespace std::chrono_literals;

inline constexpr std::string_view kV3 = "ormix_tessel_ext_shared_mem_v3";
inline constexpr std::string_view kDevice = "ORMIX_KKT_0";

inline std::string unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// The reply of a peer run with --print, or what the peer said instead.
inline std::string reply_of(const tessel_shared_memory::testing::PeerRun& run) {
  for (const auto& line : run.lines)
    if (line.starts_with("reply ")) return unhex(std::string_view(line).substr(6));
  return run.lines.empty() ? "no output" : run.lines.front();
}

// Waits at most a minute for `done`; a generous bound, only for things already set going.
template <class Done>
bool eventually(Done done) {
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A connection to the emulator's control socket that asked for its event stream.
class EventStream : public service_fixture::EmulatorControl {
 public:
  explicit EventStream(const std::filesystem::path& control)
      : EmulatorControl(control), subscribed_(subscribe()) {}
  bool subscribed() const { return subscribed_; }

 private:
  bool subscribed_;
};

// The register lock of the service held by the test from construction until release() or its
// end, so that a failed assertion never leaves the service stuck; whichever call of the
// service needs the register waits meanwhile.
class HeldRegister {
 public:
  explicit HeldRegister(const ServiceContext& context) {
    boost::asio::co_spawn(context.runtime->executor(),
                          service_fixture::hold_register(context.service_object, held_, release_),
                          boost::asio::detached);
  }
  ~HeldRegister() { release(); }
  HeldRegister(const HeldRegister&) = delete;
  HeldRegister& operator=(const HeldRegister&) = delete;

  // Whether the lock was taken within a minute.
  bool taken() const {
    return eventually([&] { return held_->load(); });
  }
  void release() { release_.cancel(); }

 private:
  std::shared_ptr<std::atomic<bool>> held_ = std::make_shared<std::atomic<bool>>(false);
  util::CancellationToken release_;
};

}  // namespace tessel_service::shared_mem::e2e
