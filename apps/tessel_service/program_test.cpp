// The service program itself, started in a scratch working folder of its own with its own
// TESSEL_NAMESPACE: the single instance, the configuration's port, the log's first record, the
// fatal start-up failures, the order of its shut-down and the stop command across name spaces.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "fake_operator/fake_operator.hpp"
#include "platform/file_lock.hpp"
#include "platform/named_lock.hpp"
#include "platform/test_namespace.hpp"
#include "service_control/stop.hpp"
#include "service_fixture/emulator_control.hpp"
#include "service_fixture/http_client.hpp"
#include "service_fixture/service_fixture.hpp"

extern char** environ;

namespace tessel_service::detail_program_test {

using namespace std::chrono_literals;
using service_fixture::read_file;
using service_fixture::write_file;

// A name space of its own for each test, so that no test meets a running service or another test;
// the service's shared-memory objects under it are removed when the test ends, also after a
// process that ended by a signal left them.
using platform::testing::NameSpaceAs;
using platform::testing::TestNamespace;

// The program running in `folder`; killed and reaped when the object goes.
class Program {
 public:
  explicit Program(const std::filesystem::path& folder, std::vector<std::string> args = {}) {
    args.insert(args.begin(), TESSEL_SERVICE_PROGRAM);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return pid_ > 0; }
  void signal(int number) const {
    if (pid_ > 0) ::kill(pid_, number);
  }
  // The exit code once it has ended within `limit` (-1 for an end by a signal); nothing when it
  // still runs.
  std::optional<int> wait(std::chrono::milliseconds limit = 60s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() >= until) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
};

std::filesystem::path log_of(const std::filesystem::path& folder) { return folder / "data/logs/ormix_kkt.log"; }

bool wait_for_log(const std::filesystem::path& folder, std::string_view text, std::chrono::milliseconds limit = 60s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (read_file(log_of(folder)).find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
}

// The lines of the log (CR LF ended) holding `part`.
std::vector<std::string> log_lines(const std::filesystem::path& folder, std::string_view part = {}) {
  const auto text = read_file(log_of(folder));
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    auto line = text.substr(start, end - start);
    if (line.find(part) != std::string::npos) out.push_back(std::move(line));
    start = end + 2;
  }
  return out;
}

// Whether the folder holds nothing at all.
bool empty_folder(const std::filesystem::path& folder) {
  return std::filesystem::directory_iterator(folder) == std::filesystem::directory_iterator();
}

// Waits until nobody holds the service's lock; whether that happened within `limit`.
bool lock_free_within(std::chrono::milliseconds limit, const std::function<void()>& at_release = {}) {
  auto lock = platform::NamedLock::open(service_control::kServiceLockName);
  if (!lock) return false;
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto taken = lock->try_lock();
    if (taken && *taken) {
      if (at_release) at_release();
      lock->unlock();
      return true;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(2ms);
  }
}

TEST(Program, ASecondInstanceEndsWith101BeforeTouchingAnyFile) {
  TestNamespace names;
  auto running = platform::NamedLock::open(service_control::kServiceLockName);
  ASSERT_TRUE(running.has_value());
  ASSERT_TRUE(running->try_lock().value_or(false));
  service_fixture::ScratchFolder folder;
  Program program(folder.path());
  ASSERT_TRUE(program.started());
  EXPECT_EQ(program.wait(), 101);
  EXPECT_TRUE(empty_folder(folder.path()));
}

TEST(Program, TheConfigurationChoosesThePort) {
  struct Case {
    const char* what;
    std::string resources;  // "" for no file
    std::string data;
    std::uint16_t port;
  };
  const Case cases[] = {
      {"neither file", "", "", 9401},
      {"the data folder's port wins", "[1c-service]\nport = 9500\n", "[1c-service]\nport = 9600\n", 9600},
      {"a data table without a port keeps the resources' port", "[1c-service]\nport = 9500\n",
       "[1c-service]\nother = 1\n", 9500},
      {"out of range", "", "[1c-service]\nport = 70000\n", 9401},
      {"a port as text", "", "[1c-service]\nport = \"9401\"\n", 9401},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestNamespace names;
    service_fixture::ScratchFolder folder;
    if (!c.resources.empty()) write_file(folder.path() / "resources/config.toml", c.resources);
    if (!c.data.empty()) write_file(folder.path() / "data/config.toml", c.data);
    Program program(folder.path());
    ASSERT_TRUE(wait_for_log(folder.path(), "start server at ")) << read_file(log_of(folder.path()));
    const auto starts = log_lines(folder.path(), "start server at ");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_TRUE(starts[0].ends_with(" INFO [tessel_service::http] start server at 127.0.0.1:" + std::to_string(c.port)))
        << starts[0];
    // The port may be taken on this machine (scripts/run beside the tests): then the service ends
    // by itself with 101, or by the SIGTERM sent here if it arrives during that failed start, which
    // lets a signal end it.
    program.signal(SIGTERM);
    const auto code = program.wait();
    const bool bound = log_lines(folder.path(), "error binding to ").empty();
    if (bound) {
      EXPECT_EQ(code, 0);
    } else {
      EXPECT_TRUE(code == 101 || code == -1) << (code ? std::to_string(*code) : "still running");
    }
  }
}

TEST(Program, WithoutConfigurationItLogsAtInfoAndLeavesTheRegisterUnconnected) {
  TestNamespace names;
  service_fixture::ScratchFolder folder;
  Program program(folder.path());
  ASSERT_TRUE(wait_for_log(folder.path(), "start server at "));
  program.signal(SIGTERM);
  program.wait();
  const auto text = read_file(log_of(folder.path()));
  // The first record, in the log's own form.
  static const std::regex first(
      R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \+03:00 INFO \[tessel_service\] Сервис для 1С версии 4\.0\.2\r\n)");
  EXPECT_TRUE(std::regex_search(text, first)) << text;
  EXPECT_EQ(log_lines(folder.path(), "init kkt connection error: no config").size(), 1u) << text;
  EXPECT_TRUE(log_lines(folder.path(), " DEBUG ").empty());
  EXPECT_TRUE(log_lines(folder.path(), " TRACE ").empty());
}

TEST(Program, AConfigurationThatIsNoTomlEndsWith101AndNoLog) {
  TestNamespace names;
  service_fixture::ScratchFolder folder;
  write_file(folder.path() / "data/config.toml", "[1c-service\nport = 1\n");
  Program program(folder.path());
  EXPECT_EQ(program.wait(), 101);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "data/logs"));
}

TEST(Program, AnInstanceFileLockedElsewhereEndsWith101AndOneFailureRecord) {
  TestNamespace names;
  service_fixture::ScratchFolder folder;
  write_file(folder.path() / "data/config.toml", "[1c-service]\nport = 0\n");
  write_file(folder.path() / "data/instance.lock", "an earlier run\n");
  auto held = platform::FileLock::acquire(folder.path() / "data/instance.lock");
  ASSERT_TRUE(held.has_value());
  Program program(folder.path());
  EXPECT_EQ(program.wait(), 101);
  const auto crashes = log_lines(folder.path(), " [crash] ");
  ASSERT_EQ(crashes.size(), 1u) << read_file(log_of(folder.path()));
  EXPECT_NE(crashes[0].find(" ERROR [crash] thread 'main' failed: another instance holds data/instance.lock at "),
            std::string::npos)
      << crashes[0];
  EXPECT_TRUE(log_lines(folder.path(), "start server at ").empty());
  EXPECT_EQ(read_file(folder.path() / "data/instance.lock"), "an earlier run\n");
}

TEST(Program, APortInUseEndsWith101AfterTheStartRecord) {
  TestNamespace names;
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::address_v4::loopback(), 0});
  const auto port = std::to_string(taken.local_endpoint().port());
  service_fixture::ScratchFolder folder;
  write_file(folder.path() / "data/config.toml", "[1c-service]\nport = " + port + "\n");
  Program program(folder.path());
  EXPECT_EQ(program.wait(), 101);
  const auto lines = log_lines(folder.path(), "[tessel_service::http]");
  ASSERT_EQ(lines.size(), 2u) << read_file(log_of(folder.path()));
  EXPECT_TRUE(lines[0].ends_with(" INFO [tessel_service::http] start server at 127.0.0.1:" + port));
  EXPECT_TRUE(lines[1].ends_with(" ERROR [tessel_service::http] error binding to 127.0.0.1:" + port +
                                 ": Address already in use"))
      << lines[1];
}

TEST(Program, TheInstanceLockIsFreeOnlyAfterTheDatabaseThreadHasEnded) {
  TestNamespace names;
  service_fixture::ScratchFolder folder;
  write_file(folder.path() / "data/config.toml", "[1c-service]\nport = 0\n\n[logger]\nlog_level = \"debug\"\n");
  write_file(folder.path() / "data/instance.lock", "left by an earlier run");
  Program program(folder.path());
  ASSERT_TRUE(wait_for_log(folder.path(), "start server at 127.0.0.1:0"));
  EXPECT_FALSE(lock_free_within(0ms));
  program.signal(SIGTERM);
  std::string log_at_release;
  ASSERT_TRUE(lock_free_within(60s, [&] { log_at_release = read_file(log_of(folder.path())); }));
  EXPECT_NE(log_at_release.find("Shutdown signal received, exit."), std::string::npos) << log_at_release;
  EXPECT_EQ(program.wait(), 0);
  EXPECT_EQ(read_file(folder.path() / "data/instance.lock"), "left by an earlier run");
}

TEST(Program, EitherSignalShutsTheServiceDownNormally) {
  for (const int number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(::strsignal(number));
    TestNamespace names;
    service_fixture::ScratchFolder folder;
    write_file(folder.path() / "data/config.toml", "[1c-service]\nport = 0\n\n[logger]\nlog_level = \"debug\"\n");
    Program program(folder.path());
    ASSERT_TRUE(wait_for_log(folder.path(), "start server at 127.0.0.1:0"));
    // The initial connect has ended before the server starts: the shut-down meets no start-up.
    program.signal(number);
    EXPECT_EQ(program.wait(), 0);
    EXPECT_TRUE(lock_free_within(0ms));
    EXPECT_EQ(log_lines(folder.path(), "server future ended: ofd task Ok, ism task Ok, http server Ok").size(), 1u)
        << read_file(log_of(folder.path()));
    EXPECT_EQ(log_lines(folder.path(), "Shutdown signal received, exit.").size(), 1u);
    EXPECT_TRUE(log_lines(folder.path(), " [crash] ").empty());
  }
}

// Ctrl-C in a terminal reaches every process of the group, and a supervising script sends its own
// SIGTERM besides: further signals during the shut-down must not cut it short.
TEST(Program, SignalsDuringTheShutDownDoNotCutItShort) {
  TestNamespace names;
  service_fixture::ScratchFolder folder;
  write_file(folder.path() / "data/config.toml", "[1c-service]\nport = 0\n\n[logger]\nlog_level = \"debug\"\n");
  Program program(folder.path());
  ASSERT_TRUE(wait_for_log(folder.path(), "start server at 127.0.0.1:0"));
  std::optional<int> code;
  const auto until = std::chrono::steady_clock::now() + 60s;
  for (int i = 0; !code && std::chrono::steady_clock::now() < until; ++i) {
    program.signal(i % 2 == 0 ? SIGINT : SIGTERM);
    code = program.wait(1ms);
  }
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(lock_free_within(0ms));
  EXPECT_EQ(log_lines(folder.path(), "Shutdown signal received, exit.").size(), 1u)
      << read_file(log_of(folder.path()));
}

// "http_client_log_level" governs the HTTP machinery's own records and "log_level" everything
// else, the access records included.
TEST(Program, TheHttpMachineryHasItsOwnLevel) {
  struct Case {
    const char* log_level;
    const char* machinery_level;
    bool service_info;     // the start record of the service
    bool access_record;    // the request's access record
    bool machinery_debug;  // the listener's record of its shut-down
  };
  const Case cases[] = {
      {"error", "debug", false, false, true},
      {"debug", "error", true, true, false},
      {"info", "info", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.log_level) + "/" + c.machinery_level);
    TestNamespace names;
    service_fixture::ScratchFolder folder;
    const auto port = fake_operator::unused_port();
    write_file(folder.path() / "data/config.toml", "[1c-service]\nport = " + std::to_string(port) +
                                                       "\n\n[logger]\nlog_level = \"" + c.log_level +
                                                       "\"\nhttp_client_log_level = \"" + c.machinery_level + "\"\n");
    Program program(folder.path());
    service_fixture::HttpClient client(port);
    std::expected<service_fixture::Response, std::string> reply = std::unexpected("not sent");
    for (int i = 0; i < 6000 && !reply && program.started(); ++i) {
      reply = client.get("/WebSocket/isSwitchedOn");
      if (!reply) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, 200u);
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(), 0);
    const auto text = read_file(log_of(folder.path()));
    EXPECT_EQ(!log_lines(folder.path(), " INFO [tessel_service] Сервис для 1С версии ").empty(), c.service_info) << text;
    EXPECT_EQ(!log_lines(folder.path(), " DEBUG [api] \"GET /WebSocket/isSwitchedOn\" 200 ").empty(), c.access_record)
        << text;
    EXPECT_EQ(!log_lines(folder.path(), " DEBUG [http_server] signal received, starting graceful shutdown").empty(),
              c.machinery_debug)
        << text;
  }
}

TEST(Program, ThePostedStopEndsTheProgramAndFreesItsLock) {
  TestNamespace names;
  service_fixture::ScratchFolder folder;
  const auto port = fake_operator::unused_port();
  write_file(folder.path() / "data/config.toml", "[1c-service]\nport = " + std::to_string(port) + "\n");
  Program program(folder.path());
  ASSERT_TRUE(wait_for_log(folder.path(), "start server at "));
  service_fixture::HttpClient client(port);
  std::expected<service_fixture::Response, std::string> reply = std::unexpected("not sent");
  // The server listens right after its start record.
  for (int i = 0; i < 500 && !reply; ++i) {
    reply = client.post("/stop", "");
    if (!reply) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 200u);
  EXPECT_EQ(reply->body, names.prefix() + std::string(service_control::kServiceLockName));
  EXPECT_TRUE(lock_free_within(60s));
  EXPECT_EQ(program.wait(), 0);
}

using service_fixture::EmulatorControl;

// The stop command finds the service's lock by the name the stop route answers, whatever its own
// TESSEL_NAMESPACE says: run under another name space and under none, it ends with 0 only once the
// service it stopped has released its lock. The program runs in the fixture's name space, its
// shut-down held open for seconds by a call the register answers late. The command runs in this
// process at the service's port: "--stop" is the same function at the fixed port 9401, where a
// service this test did not start may answer.
TEST(Program, TheStopCommandWaitsForTheStoppedServicesLockWhateverItsOwnNameSpace) {
  const std::optional<std::string> command_spaces[] = {"tessel-stop-other-" + std::to_string(::getpid()) + "-",
                                                       std::nullopt};
  for (const auto& command_space : command_spaces) {
    SCOPED_TRACE(command_space ? "the command in " + *command_space : std::string("the command in no name space"));
    service_fixture::ScratchFolder sockets("stop_across");
    const auto control_socket = sockets.path() / "control";
    service_fixture::Options options;
    options.emulator_args = {"--control", control_socket.string()};
    const std::uint16_t port = fake_operator::unused_port();
    options.port = port;
    options.start = false;  // the program serves the fixture's folder: its register, peers and name space
    service_fixture::ServiceFixture fixture(std::move(options));
    // The service's lock file goes after the program (and with it the lock).
    struct RemovedAtEnd {
      std::filesystem::path path;
      ~RemovedAtEnd() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove(path, ignored);
      }
    } lock_file;
    if (auto lock = platform::NamedLock::open(service_control::kServiceLockName)) lock_file.path = lock->path();
    Program program(fixture.root());
    ASSERT_TRUE(program.started());
    service_fixture::HttpClient client(port);
    std::expected<service_fixture::Response, std::string> up = std::unexpected("not sent");
    for (int i = 0; i < 6000 && !up; ++i) {
      up = client.get("/WebSocket/isSwitchedOn");
      if (!up) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(up) << up.error() << "\n" << read_file(log_of(fixture.root()));

    // A register status the register answers three seconds late, in flight when the stop comes.
    EmulatorControl events(control_socket);
    ASSERT_TRUE(events.subscribe());
    EmulatorControl faults(control_socket);
    ASSERT_EQ(faults.ask("fault 3002 delay ms=3000"), "ok");
    auto call = std::async(std::launch::async,
                           [port] { return service_fixture::HttpClient(port).get("/Kkt/fsGetStatus"); });
    ASSERT_TRUE(events.wait_event("request 3002 "));
    ASSERT_FALSE(lock_free_within(0ms));

    service_control::StopOutcome outcome;
    {
      NameSpaceAs command(command_space);
      outcome = service_control::stop_running_instance({.port = port});
    }
    EXPECT_EQ(outcome, service_control::StopOutcome::Stopped);
    EXPECT_EQ(service_control::exit_code(outcome), 0);
    // Taken in the service's name space at once: the service had released it.
    EXPECT_TRUE(lock_free_within(0ms));

    const auto answered = call.get();
    ASSERT_TRUE(answered) << answered.error();
    EXPECT_EQ(answered->status, 200u);
    EXPECT_EQ(program.wait(), 0);
  }
}

}  // namespace tessel_service::detail_program_test
