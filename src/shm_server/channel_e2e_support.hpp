#pragma once
// For the end-to-end tests of the v3 channel (the service in-process, the emulator program on its
// pty with its control socket, shm-peer processes as 1C's clients): what a peer's reply was, the
// register's event stream, the register lock held by the test, and a bounded wait.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/service_context.hpp"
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

// A connection to the emulator's control socket that asked for its event stream; closed when it
// goes.
class EventStream {
 public:
  explicit EventStream(const std::filesystem::path& control) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, control.c_str(), sizeof address.sun_path - 1);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd_, "events\n", 7, MSG_NOSIGNAL) != 7)
      return;
    subscribed_ = next_line(60s) == "ok";
  }
  ~EventStream() {
    if (fd_ >= 0) ::close(fd_);
  }
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  bool subscribed() const { return subscribed_; }

  // Every event line the emulator has sent so far. The emulator writes an event to the socket
  // before it answers the request that caused it, so once a reply that needed the register has
  // come, every event before it is already here.
  std::vector<std::string> lines_so_far() {
    std::vector<std::string> lines;
    for (std::string line; !(line = next_line(0ms)).empty();) lines.push_back(line);
    return lines;
  }

 private:
  // The next line without its "\n", waiting at most `limit` for more bytes; "" when none came.
  std::string next_line(std::chrono::milliseconds limit) {
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(limit.count())) != 1) return {};
      char bytes[4096];
      const auto got = ::recv(fd_, bytes, sizeof bytes, 0);
      if (got <= 0) return {};
      buffer_.append(bytes, static_cast<std::size_t>(got));
    }
  }

  int fd_ = -1;
  bool subscribed_ = false;
  std::string buffer_;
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
