#pragma once
// For tests and benchmarks: the service as its start-up list runs it, in-process, in a scratch
// folder of its own:
//   - the kkt-emulator program on a pty, its state kept in a file (a fresh register unless a
//     state is given), pointing at the fake operator, marking system and key server;
//   - the fake operator, marking system and key server on loopback, in-process;
//   - "data/config.toml" with the register on the emulator's pty, the HTTP port 0 (unless told)
//     and the log level; a fresh "data/storage.sqlite" made by the start-up;
//   - its own TESSEL_NAMESPACE, so it never meets a running service or another fixture.
//
//   service_fixture::ServiceFixture service;
//   ASSERT_TRUE(service.ready()) << service.failure();
//   auto reply = service.client().get("/WebSocket/isSwitchedOn");
//
// Everything it started is stopped (the service, the emulator, the fake peers) and its folder
// removed when it goes, whatever the test's outcome.

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/service_context.hpp"
#include "fake_operator/fake_operator.hpp"
#include "kkt_emulator/state.hpp"
#include "service_fixture/http_client.hpp"
#include "tessel_service/service.hpp"
#include "util/async.hpp"

namespace kkt_emulator::testing {
class EmulatorProgram;
}

namespace service_fixture {

// A folder under the system's temporary folder, removed with everything in it when it goes.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::string_view prefix = "tessel_service");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The whole text of a file ("" when it cannot be read).
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view text);

// Holds the register lock of `service` until `release` is cancelled; `held` turns true once taken.
boost::asio::awaitable<void> hold_register(backend::Backend service, std::shared_ptr<std::atomic<bool>> held,
                                           util::CancellationToken release);

struct Options {
  // The register's state at start; a fresh register (drive waiting for registration) when absent.
  std::optional<kkt_emulator::State> register_state;
  // Further arguments of the emulator program ("--auto-confirm", "--baud", …).
  std::vector<std::string> emulator_args;
  // Whether the table "kkt" names the emulator's pty.
  bool connect_register = true;
  // The table "1c-service"'s port; 0 lets the system choose one.
  std::uint16_t port = 0;
  std::string log_level = "debug";
  // Further TOML for data/config.toml (tables other than "kkt", "1c-service" and "logger").
  std::string config;
  // The start-up list; tests put test entries into its slots.
  tessel_service::Wiring wiring = tessel_service::wiring();
  // Last changes to the start options (hooks, limits).
  std::function<void(tessel_service::StartOptions&)> adjust;
  // Whether the constructor starts the service and waits until it listens.
  bool start = true;
  std::chrono::milliseconds ready_limit = std::chrono::seconds(60);
};

class ServiceFixture {
 public:
  explicit ServiceFixture(Options options = {});
  ~ServiceFixture();
  ServiceFixture(const ServiceFixture&) = delete;
  ServiceFixture& operator=(const ServiceFixture&) = delete;

  // Starts the service on a thread of its own (the same folder, emulator and peers as before)
  // and, when `wait` is true, waits until it listens or has ended. Whether it listens.
  bool start(bool wait = true);
  // Waits until the service listens or has ended; whether it listens.
  bool wait_ready();
  bool ready() const;
  // Why the fixture is not ready ("" when it is).
  std::string failure() const;

  // The HTTP port the service listens on (0 before it does).
  std::uint16_t port() const;
  // A client of the service's HTTP interface.
  HttpClient client() const { return HttpClient(port()); }
  // The service context as start-up made it (a clone); present from the context step on.
  std::optional<tessel_service::ServiceContext> context() const;

  // Cancels the service's token and waits for the service to end; its exit code.
  int stop();
  // Waits at most `limit` for the service to end by itself; its exit code.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
  bool running() const;

  const std::filesystem::path& root() const { return folder_.path(); }
  std::filesystem::path data() const { return root() / "data"; }
  std::filesystem::path log_file() const { return data() / "logs" / "ormix_kkt.log"; }
  std::string log_text() const { return read_file(log_file()); }
  // Waits at most `limit` until the log holds `text`.
  bool wait_for_log(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
  // The emulator's pty link and its state file.
  std::filesystem::path link() const { return root() / "kkt-emulator.tty"; }
  std::filesystem::path state_file() const { return root() / "kkt-emulator.state"; }

  fake_operator::FakeServer& operator_server() { return *operator_; }
  fake_operator::FakeServer& marking_server() { return *marking_; }
  fake_operator::FakeServer& key_server() { return *keys_; }

  // The system-wide name prefix this fixture's service uses.
  const std::string& name_space() const { return namespace_; }

 private:
  void write_config() const;

  Options options_;
  ScratchFolder folder_;
  std::string namespace_;
  std::optional<std::string> previous_namespace_;
  std::unique_ptr<fake_operator::FakeServer> operator_;
  std::unique_ptr<fake_operator::FakeServer> marking_;
  std::unique_ptr<fake_operator::FakeServer> keys_;
  std::unique_ptr<kkt_emulator::testing::EmulatorProgram> emulator_;
  std::string emulator_failure_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint16_t port_ = 0;
  bool listening_ = false;
  std::optional<int> exit_code_;
  std::optional<tessel_service::ServiceContext> context_;
  std::thread service_;
};

}  // namespace service_fixture
