/*
 * Tests the stop command against a ScriptedServer: a loopback listener on its own thread that
 * records the request head and writes a canned reply. Lock names are built from space_, a
 * per-process name-space prefix set as TESSEL_NAMESPACE for each fixture test, so locks the tests
 * hold stay apart from other runs; TearDown restores the old value and deletes the lock files.
 * Each test sets the shortened limits from options(), and the timing assertions are bounds derived
 * from them: 400 ms per request step, 500 ms pause and 500 ms lock wait.
 */
#include "service_control/stop.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/named_lock.hpp"
#include "platform/test_namespace.hpp"

namespace service_control {
namespace detail_stop_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A loopback server that answers every connection with `reply` once it has read the request
// head, then closes it; with `hold` it keeps the connection open after the reply until it is
// stopped (an empty reply then means silence).
class ScriptedServer {
 public:
  // The address is zeroed, so the port is 0 and the kernel picks a free one; getsockname then
  // reads which. A failure to bind or listen aborts the test binary.
  explicit ScriptedServer(std::string reply, bool hold = false) : reply_(std::move(reply)), hold_(hold) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4) != 0)
      std::abort();
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // serve notices stopping_ within one 20 ms poll or 10 ms hold sleep, so the join returns
  // promptly.
  ~ScriptedServer() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
  }

  std::uint16_t port() const { return port_; }
  std::string request() const {
    std::lock_guard lock(mutex_);
    return request_;
  }

 private:
  // Waits until `fd` is readable or the server stops.
  bool readable(int fd) {
    // Polling in 20 ms slices, rather than blocking, lets a destructor stop the thread between
    // slices.
    pollfd p{fd, POLLIN, 0};
    while (!stopping_)
      if (::poll(&p, 1, 20) > 0) return true;
    return false;
  }

  void serve() {
    while (readable(listener_)) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      // A failed accept is skipped; the loop goes back to waiting on the listener.
      if (client < 0) continue;
      std::string head;
      char buffer[1024];
      // Only the head is read, up to the blank line; the command's request carries Content-Length:
      // 0, so no body is left behind.
      while (head.find("\r\n\r\n") == std::string::npos && readable(client)) {
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard lock(mutex_);
        // The head is stored under the mutex because request() reads it from the test thread; only
        // the latest connection's head is kept.
        request_ = head;
      }
      // An empty reply writes nothing; together with hold, the client sees neither data nor end of
      // stream and must time out.
      if (!reply_.empty()) (void)::write(client, reply_.data(), reply_.size());
      // Holding the connection open keeps the client waiting for more bytes instead of seeing the
      // close as an error.
      if (hold_)
        while (!stopping_) std::this_thread::sleep_for(10ms);
      ::close(client);
    }
  }

  std::string reply_;
  bool hold_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_ = false;
  mutable std::mutex mutex_;
  std::string request_;
  std::thread thread_;
};

// Chunk sizes in chunked transfer encoding are hexadecimal, e.g. a 25-byte name gives "19".
std::string hex(std::size_t n) {
  char text[20];
  std::snprintf(text, sizeof text, "%zx", n);
  return text;
}

// Content-Length is the body's byte count, so the client reads exactly the body and no more.
std::string ok(std::string_view body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + std::string(body);
}

// A port on which nothing listens.
std::uint16_t closed_port() {
  // The socket is bound to an ephemeral port and then closed without listening, so a connect to
  // that port is refused unless the port is reused in between.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The limits, shortened; the test's own lock namespace; lock files removed afterwards.
class StopCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The previous value is saved so TearDown can restore it or unset the variable.
    if (const char* old = std::getenv("TESSEL_NAMESPACE")) saved_ = old;
    ::setenv("TESSEL_NAMESPACE", space_.c_str(), 1);
  }
  void TearDown() override {
    for (const auto& path : lock_files_) std::filesystem::remove(path);
    if (saved_) ::setenv("TESSEL_NAMESPACE", saved_->c_str(), 1);
    else ::unsetenv("TESSEL_NAMESPACE");
  }
  // The lock is opened under the test's name space, its file recorded for removal, and taken; a
  // failed open or lock is reported as a test failure.
  platform::NamedLock hold(std::string_view name) {
    auto lock = platform::NamedLock::open(name);
    EXPECT_TRUE(lock.has_value());
    lock_files_.push_back(lock->path());
    EXPECT_EQ(lock->try_lock(), true);
    return std::move(*lock);
  }
  // Shortened limits: a 400 ms request timeout, 20 ms polls, a 500 ms lock wait and a 500 ms
  // pause.
  StopOptions options(std::uint16_t port) const {
    return {.port = port, .request_timeout = 400ms, .poll_interval = 20ms, .lock_wait_limit = 500ms,
            .fallback_pause = 500ms};
  }

  // The service's lock as an instance of the test's name space (or of one under it) names it.
  std::string instance_lock(std::string_view more_space = {}) const {
    // E.g. with space_ "h1-stop-1234-" and more_space "free-" this gives
    // "h1-stop-1234-free-ormix_tessel_service_lock", which is a lock nobody holds.
    return space_ + std::string(more_space) + std::string(kServiceLockName);
  }

  // The pid keeps parallel runs apart, and letters, digits and "-" keep the prefix within what
  // is_instance_lock_name accepts.
  const std::string space_ = "h1-stop-" + std::to_string(::getpid()) + "-";
  std::optional<std::string> saved_;
  std::vector<std::filesystem::path> lock_files_;
};

TEST(StopCommandLine, OnlyAnExactFirstArgumentStops) {
  struct Case {
    std::vector<const char*> argv;
    bool stop;
  };
  // Only argv[1] is compared, and only exactly: "run --stop" fails, while extra arguments after
  // "--stop" do not matter.
  const Case cases[] = {
      {{"tessel_service"}, false},
      {{"tessel_service", "--stop"}, true},
      {{"tessel_service", "--stop", "now", "--force"}, true},
      {{"tessel_service", "--STOP"}, false},
      {{"tessel_service", "-stop"}, false},
      {{"tessel_service", "--stop=1"}, false},
      {{"tessel_service", "--stop "}, false},
      {{"tessel_service", "run", "--stop"}, false},
      {{"tessel_service", ""}, false},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const char* a : c.argv) line += std::string(a) + " ";
    EXPECT_EQ(is_stop_command(static_cast<int>(c.argv.size()), c.argv.data()), c.stop) << line;
  }
}

TEST(StopCommandLine, ExitCodes) {
  EXPECT_EQ(exit_code(StopOutcome::Stopped), 0);
  EXPECT_EQ(exit_code(StopOutcome::NothingRunning), 0);
  for (auto failed : {StopOutcome::RefusedWhileHeld, StopOutcome::RequestFailed, StopOutcome::BadStatus,
                      StopOutcome::BodyUnreadable, StopOutcome::EmptyBody, StopOutcome::LockUnopenable,
                      StopOutcome::LockStillHeld})
    EXPECT_EQ(exit_code(failed), 1);
}

TEST(StopCommandLine, OnlyAnInstancesLockNameIsOpened) {
  struct Case {
    std::string name;
    bool accepted;
  };
  // Rejected names include separators, white space, an embedded NUL (the explicit length 29 keeps
  // it), non-ASCII bytes and any "..".
  const Case cases[] = {
      {"ormix_tessel_service_lock", true},
      {"hnew.ormix_tessel_service_lock", true},
      {"fixture.123.4.ormix_tessel_service_lock", true},
      {"tessel-test-99-0-ormix_tessel_service_lock", true},
      {"A_z-0.ormix_tessel_service_lock", true},
      {"ormix_tessel_service_lock_free", false},
      {"other_lock", false},
      {"", false},
      {"ORMIX_TESSEL_SERVICE_LOCK", false},
      {"../ormix_tessel_service_lock", false},
      {"..ormix_tessel_service_lock", false},
      {"a..b.ormix_tessel_service_lock", false},
      {"/run/lock/ormix_tessel_service_lock", false},
      {"a/ormix_tessel_service_lock", false},
      {"Global\\ormix_tessel_service_lock", false},
      {"a b.ormix_tessel_service_lock", false},
      {"a\tormix_tessel_service_lock", false},
      {std::string("a\0b.ormix_tessel_service_lock", 29), false},
      {"\xD0\xB0.ormix_tessel_service_lock", false},
      {"*.ormix_tessel_service_lock", false},
      {"ormix_tessel_service_lock\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_instance_lock_name(c.name), c.accepted) << c.name;
}

TEST_F(StopCommandTest, WaitsUntilTheInstanceReleasesTheLockItNamed) {
  auto instance = hold(kServiceLockName);
  // The body is padded with white space and CRLF to show it is trimmed before use.
  ScriptedServer server(ok(" \t " + instance_lock() + "\r\n"));
  std::thread release([&] {
    std::this_thread::sleep_for(200ms);
    instance.unlock();
  });
  const auto start = Clock::now();
  const auto outcome = stop_running_instance(options(server.port()));
  const auto elapsed = Clock::now() - start;
  release.join();
  EXPECT_EQ(outcome, StopOutcome::Stopped);
  // The lock is held until 200 ms, so the command cannot finish earlier. The upper bound stays
  // under the 500 ms wait limit plus the 500 ms pause, so it shows the lock was taken and no pause
  // ran.
  EXPECT_GE(elapsed, 200ms);
  EXPECT_LT(elapsed, 700ms);
  const auto request = server.request();
  // The recorded head must show the method, the path, the Host field with the port and the empty
  // body that post_stop sends.
  EXPECT_TRUE(request.starts_with("POST /stop HTTP/1.1\r\n")) << request;
  EXPECT_NE(request.find("Host: localhost:" + std::to_string(server.port()) + "\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("Content-Length: 0\r\n"), std::string::npos) << request;
}

TEST_F(StopCommandTest, EveryRoadEndsWithItsOutcomeAndPause) {
  struct Case {
    const char* what;
    std::string reply;
    bool hold;
    StopOutcome outcome;
    bool paused;
  };
  // Paused cases must take at least fallback_pause (500 ms), and unpaused ones must end before the
  // request timeout (400 ms). "short body" closes after 3 of 50 bytes, so the read fails at once
  // rather than timing out. "not a reply" fails at the head, and the chunked case checks that the
  // parser joins the name's two chunks.
  const Case cases[] = {
      {"free lock", ok(instance_lock("free-")), false, StopOutcome::Stopped, false},
      {"chunked name",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + hex(space_.size()) + "\r\n" + space_ + "\r\n" +
           hex(kServiceLockName.size()) + "\r\n" + std::string(kServiceLockName) + "\r\n0\r\n\r\n",
       false, StopOutcome::Stopped, false},
      {"empty", ok(""), false, StopOutcome::EmptyBody, true},
      {"blanks", ok(" \r\n\t\u00A0"), false, StopOutcome::EmptyBody, true},
      {"204", "HTTP/1.1 204 No Content\r\n\r\n", false, StopOutcome::EmptyBody, true},
      {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", false, StopOutcome::BadStatus, false},
      {"500", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", false, StopOutcome::BadStatus, false},
      {"slash", ok("ormix/tessel"), false, StopOutcome::LockUnopenable, true},
      {"backslash", ok("Global\\ormix_tessel_service_lock"), false, StopOutcome::LockUnopenable, true},
      {"another lock", ok("other_lock"), false, StopOutcome::LockUnopenable, true},
      {"a way out", ok("../" + instance_lock()), false, StopOutcome::LockUnopenable, true},
      {"short body", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nabc", false, StopOutcome::BodyUnreadable, true},
      {"not a reply", "hello\r\n\r\n", false, StopOutcome::RequestFailed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server(c.reply, c.hold);
    const auto start = Clock::now();
    EXPECT_EQ(stop_running_instance(options(server.port())), c.outcome);
    const auto elapsed = Clock::now() - start;
    if (c.paused) {
      EXPECT_GE(elapsed, 500ms);
      EXPECT_LT(elapsed, 1500ms);
    } else {
      EXPECT_LT(elapsed, 400ms);
    }
  }
  // The lock files the free-lock cases made.
  for (const auto& name : {instance_lock("free-"), instance_lock()})
    if (auto lock = platform::NamedLock::open_system_wide(name)) lock_files_.push_back(lock->path());
}

// The reply names the instance's lock with its name space: the command waits for exactly that
// lock from another name space and from none, never for a namesake in its own.
TEST_F(StopCommandTest, WaitsForTheNamedInstanceWhateverItsOwnNameSpace) {
  // The command runs first under a different, nested name space, then under none; in both cases
  // the reply's name must decide which lock is polled.
  const std::optional<std::string> command_spaces[] = {space_ + "command-", std::nullopt};
  for (const auto& command_space : command_spaces) {
    SCOPED_TRACE(command_space.value_or("no name space"));
    auto instance = hold(kServiceLockName);
    ScriptedServer server(ok(instance_lock()));
    // The flag is set before unlock, so reading true after the call returns shows the command
    // waited for the release rather than taking some other lock.
    std::atomic<bool> released = false;
    std::thread release([&] {
      std::this_thread::sleep_for(200ms);
      released = true;
      instance.unlock();
    });
    StopOutcome outcome;
    {
      platform::testing::NameSpaceAs command(command_space);
      outcome = stop_running_instance(options(server.port()));
    }
    const bool released_before_the_end = released;
    release.join();
    EXPECT_EQ(outcome, StopOutcome::Stopped);
    EXPECT_TRUE(released_before_the_end);
  }
}

TEST_F(StopCommandTest, TimeOutsEndTheRequest) {
  {
    // Silence: no reply head within the limit; no pause.
    ScriptedServer server("", true);
    const auto start = Clock::now();
    EXPECT_EQ(stop_running_instance(options(server.port())), StopOutcome::RequestFailed);
    const auto elapsed = Clock::now() - start;
    // Silence ends the head read at the 400 ms timeout, and a RequestFailed outcome skips the
    // pause, hence the bound below 850 ms.
    EXPECT_GE(elapsed, 400ms);
    EXPECT_LT(elapsed, 850ms);
  }
  {
    // A head, then a body that never ends: the body gets the limit again, then the pause.
    ScriptedServer server("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\nhalf", true);
    const auto start = Clock::now();
    EXPECT_EQ(stop_running_instance(options(server.port())), StopOutcome::BodyUnreadable);
    const auto elapsed = Clock::now() - start;
    // Once the head has arrived, the body read gets its own 400 ms and the 500 ms pause follows,
    // so at least 900 ms pass.
    EXPECT_GE(elapsed, 400ms + 500ms);
    EXPECT_LT(elapsed, 1800ms);
  }
}

TEST_F(StopCommandTest, ALockHeldBeyondTheLimitFails) {
  auto instance = hold(kServiceLockName);
  ScriptedServer server(ok(instance_lock()));
  const auto start = Clock::now();
  EXPECT_EQ(stop_running_instance(options(server.port())), StopOutcome::LockStillHeld);
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, 500ms);
  // The poll loop ends on the first check past 500 ms, at most about one 20 ms interval later, and
  // LockStillHeld never waits the pause.
  EXPECT_LT(elapsed, 500ms + 20ms + 300ms);  // about one poll beyond the limit, never the pause
}

TEST_F(StopCommandTest, ARefusedConnectionAsksTheServiceLock) {
  const auto port = closed_port();
  auto start = Clock::now();
  // Nobody holds the service's lock in the test's name space, so the refusal means nothing is
  // running.
  EXPECT_EQ(stop_running_instance(options(port)), StopOutcome::NothingRunning);
  EXPECT_LT(Clock::now() - start, 400ms);
  {
    auto instance = hold(kServiceLockName);
    start = Clock::now();
    EXPECT_EQ(stop_running_instance(options(port)), StopOutcome::RefusedWhileHeld);
    EXPECT_LT(Clock::now() - start, 400ms);
  }
  // Once the held lock has gone out of scope, the same refused connection again reports
  // NothingRunning.
  EXPECT_EQ(stop_running_instance(options(port)), StopOutcome::NothingRunning);
}

}  // namespace detail_stop_test
}  // namespace service_control
