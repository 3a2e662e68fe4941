#pragma once
// For tests that run the emulator program with its --control socket: one connection to it. A
// connection either asks (fault and vanish requests, each answered by one line) or, once
// subscribe() succeeded, carries only the register's event lines (kkt_emulator/control.hpp).
// Closed when it goes.

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace service_fixture {

class EmulatorControl {
 public:
  explicit EmulatorControl(const std::filesystem::path& socket) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~EmulatorControl() {
    if (fd_ >= 0) ::close(fd_);
  }
  EmulatorControl(const EmulatorControl&) = delete;
  EmulatorControl& operator=(const EmulatorControl&) = delete;

  // Sends `request` and gives the line that answers it ("ok", "error …"; "" when none came
  // within a minute).
  std::string ask(std::string_view request) {
    const std::string text = std::string(request) + "\n";
    if (fd_ < 0 || ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) return {};
    return next_line(std::chrono::seconds(60));
  }

  // Asks for the event stream: from then on the connection carries event lines only.
  bool subscribe() { return ask("events") == "ok"; }

  // Waits at most `limit` for an event line starting with `start`; whether one came.
  bool wait_event(std::string_view start, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left <= std::chrono::milliseconds(0)) return false;
      const auto line = next_line(left);
      if (line.empty()) return false;
      if (line.starts_with(start)) return true;
    }
  }

  // Every event line the emulator has sent so far. The emulator writes an event to the socket
  // before it answers the request that caused it, so once a reply that needed the register has
  // come, every event before it is already here.
  std::vector<std::string> lines_so_far() {
    std::vector<std::string> lines;
    for (std::string line; !(line = next_line(std::chrono::milliseconds(0))).empty();) lines.push_back(line);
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
      if (fd_ < 0 || ::poll(&ready, 1, static_cast<int>(limit.count())) != 1) return {};
      char bytes[4096];
      const auto got = ::recv(fd_, bytes, sizeof bytes, 0);
      if (got <= 0) return {};
      buffer_.append(bytes, static_cast<std::size_t>(got));
    }
  }

  int fd_ = -1;
  std::string buffer_;
};

}  // namespace service_fixture
