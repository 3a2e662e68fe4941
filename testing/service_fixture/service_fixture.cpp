/*
 * Builds a throwaway service environment and runs the service in-process. The constructor claims a
 * per-process namespace, starts three fake peers on loopback, optionally saves a register state,
 * launches the emulator program and checks its "ready <link>" line, then writes config.toml and
 * starts the service. The service runs on its own thread; its hooks and the thread's end publish
 * the port, the listening flag, a cloned context and the exit code under one mutex and wake
 * waiters through one condition variable. The destructor tears everything down and restores the
 * environment variable.
 */
#include "service_fixture/service_fixture.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <utility>

#include "kkt_emulator/emulator_program.hpp"
#include "util/log.hpp"

namespace service_fixture {

namespace detail_fixture {

// Numbers the fixtures of this process: namespaces and tray classes are new for each start.
std::atomic<unsigned> counter{0};

std::string address_of(const fake_operator::FakeServer& server) { return "127.0.0.1:" + std::to_string(server.port()); }

}  // namespace detail_fixture

// mkdtemp replaces the trailing six X's in the buffer itself and creates the folder, so afterwards
// `pattern` holds the created path; if it fails, the whole process aborts.
ScratchFolder::ScratchFolder(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + ".XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // Removal errors are swallowed so the destructor never throws.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // A file that cannot be opened inserts nothing, so the result is "".
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::filesystem::path& path, std::string_view text) {
  // Parent folders are made first, so config.toml can be written before the data folder exists;
  // each write replaces the whole file.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

ServiceFixture::ServiceFixture(Options options) : options_(std::move(options)), folder_("tessel_service_fixture") {
  // The counter is shared with the tray class names in start(): in process 4242 the first fixture
  // gets "fixture.4242.0.", and its first start takes tray number 1.
  const unsigned number = detail_fixture::counter++;
  namespace_ = "fixture." + std::to_string(::getpid()) + "." + std::to_string(number) + ".";
  // The earlier value is kept for the destructor; the emulator is launched after setenv, so it
  // inherits this namespace.
  if (const char* previous = std::getenv("TESSEL_NAMESPACE")) previous_namespace_ = previous;
  ::setenv("TESSEL_NAMESPACE", namespace_.c_str(), 1);

  // The peers come before the emulator because its arguments carry their ports.
  operator_ = std::make_unique<fake_operator::FakeServer>(fake_operator::ContainerKind::Operator);
  marking_ = std::make_unique<fake_operator::FakeServer>(fake_operator::ContainerKind::MarkingSystem);
  keys_ = std::make_unique<fake_operator::FakeServer>(fake_operator::ContainerKind::KeyServer);

  if (options_.register_state) {
    // A failed save is recorded in emulator_failure_, which skips the emulator launch and makes
    // start() return false.
    if (auto saved = kkt_emulator::save_state(*options_.register_state, state_file()); !saved)
      emulator_failure_ = "the register's state was not saved: " + saved.error();
  }
  if (emulator_failure_.empty()) {
    std::vector<std::string> args{"--link",
                                  link().string(),
                                  "--state",
                                  state_file().string(),
                                  "--ofd-address",
                                  detail_fixture::address_of(*operator_),
                                  "--ism-address",
                                  detail_fixture::address_of(*marking_),
                                  "--keys-address",
                                  detail_fixture::address_of(*keys_)};
    // Caller arguments go after the fixed ones.
    args.insert(args.end(), options_.emulator_args.begin(), options_.emulator_args.end());
    emulator_ = std::make_unique<kkt_emulator::testing::EmulatorProgram>(std::move(args));
    // Blocks on the emulator's first output line; anything other than exactly "ready <link>\n"
    // becomes the failure text.
    const auto line = emulator_->read_line();
    if (line != "ready " + link().string() + "\n") emulator_failure_ = "the emulator said: " + line;
  }

  // The config is written even after an emulator failure, but the service only starts without one.
  write_config();
  if (options_.start && emulator_failure_.empty()) start();
}

ServiceFixture::~ServiceFixture() {
  // The service is stopped and joined first, while the emulator and peers it talks to still exist.
  if (service_.joinable()) stop();
  context_.reset();
  if (emulator_) emulator_->stop();
  emulator_.reset();
  keys_.reset();
  marking_.reset();
  operator_.reset();
  // The service's log file goes with the folder.
  util::log::set_sinks({});
  util::log::set_level(util::log::Level::info);
  if (previous_namespace_) ::setenv("TESSEL_NAMESPACE", previous_namespace_->c_str(), 1);
  else ::unsetenv("TESSEL_NAMESPACE");
}

void ServiceFixture::write_config() const {
  // With the defaults this yields "[1c-service]\nport = 0\n\n[logger]\nlog_level = \"debug\"\n\n"
  // plus the [kkt] table; options_.config is appended last, so it must not repeat these tables.
  std::string text = "[1c-service]\nport = " + std::to_string(options_.port) + "\n\n[logger]\nlog_level = \"" +
                     options_.log_level + "\"\n\n";
  if (options_.connect_register)
    text += "[kkt]\nmedia = \"WIRE\"\nwiredSerialName = \"" + link().string() + "\"\n\n";
  text += options_.config;
  write_file(data() / "config.toml", text);
}

bool ServiceFixture::start(bool wait) {
  if (!emulator_failure_.empty()) return false;
  // A live run is not started twice; a thread whose run has ended is joined before the member is
  // reused.
  if (service_.joinable()) {
    if (running()) return wait ? wait_ready() : ready();
    service_.join();
  }
  {
    // Clears the previous run's results so waiters never see its port, listening flag or exit
    // code.
    std::lock_guard lock(mutex_);
    port_ = 0;
    listening_ = false;
    exit_code_.reset();
    context_.reset();
  }

  tessel_service::StartOptions start;
  start.root = root();
  start.wiring = options_.wiring;
  start.runtime_threads = 4;
  start.tray_class =
      "tessel_fixture_tray_" + std::to_string(::getpid()) + "_" + std::to_string(detail_fixture::counter++);
  // adjust runs before the wrappers below, so hooks it installs are kept and called after the
  // fixture's own.
  if (options_.adjust) options_.adjust(start);
  start.on_context = [this, theirs = std::move(start.on_context)](const tessel_service::ServiceContext& context) {
    {
      std::lock_guard lock(mutex_);
      context_.emplace(context.clone());
    }
    changed_.notify_all();
    if (theirs) theirs(context);
  };
  start.serve.on_listening = [this, theirs = std::move(start.serve.on_listening)](
                                 const boost::asio::ip::tcp::endpoint& endpoint) {
    {
      std::lock_guard lock(mutex_);
      port_ = endpoint.port();
      listening_ = true;
    }
    changed_.notify_all();
    if (theirs) theirs(endpoint);
  };
  // The exit code is published only after run() returns, which wakes stop(), wait_ready() and
  // wait_for_exit().
  service_ = std::thread([this, start = std::move(start)]() mutable {
    util::log::name_thread("service");
    const int code = tessel_service::run(std::move(start));
    {
      std::lock_guard lock(mutex_);
      exit_code_ = code;
    }
    changed_.notify_all();
  });
  return wait ? wait_ready() : true;
}

bool ServiceFixture::wait_ready() {
  std::unique_lock lock(mutex_);
  // On timeout neither condition holds, so the result is false; a run that listened and then ended
  // also gives false.
  changed_.wait_for(lock, options_.ready_limit, [this] { return listening_ || exit_code_.has_value(); });
  return listening_ && !exit_code_;
}

bool ServiceFixture::ready() const {
  std::lock_guard lock(mutex_);
  return listening_ && !exit_code_;
}

std::string ServiceFixture::failure() const {
  // Precedence: the emulator's failure, then an ended service with its log, then a service not yet
  // listening.
  if (!emulator_failure_.empty()) return emulator_failure_;
  std::lock_guard lock(mutex_);
  if (exit_code_)
    return "the service ended with " + std::to_string(*exit_code_) + "; its log:\n" + read_file(log_file());
  if (!listening_) return "the service does not listen yet; its log:\n" + read_file(log_file());
  return {};
}

std::uint16_t ServiceFixture::port() const {
  std::lock_guard lock(mutex_);
  return port_;
}

std::optional<tessel_service::ServiceContext> ServiceFixture::context() const {
  std::lock_guard lock(mutex_);
  // Empty before the context hook has run and after stop() or wait_for_exit() has reset it.
  if (!context_) return std::nullopt;
  return context_->clone();
}

bool ServiceFixture::running() const {
  std::lock_guard lock(mutex_);
  return service_.joinable() && !exit_code_;
}

int ServiceFixture::stop() {
  if (!service_.joinable()) {
    std::lock_guard lock(mutex_);
    // Never started: -1.
    return exit_code_.value_or(-1);
  }
  {
    // The token exists from the context step on; a start-up that fails before it ends by itself.
    std::unique_lock lock(mutex_);
    // This wait has no time limit.
    changed_.wait(lock, [this] { return context_.has_value() || exit_code_.has_value(); });
    if (context_) context_->token.cancel();
  }
  // Joined outside the lock because the thread's last step takes mutex_ to store its exit code.
  service_.join();
  std::lock_guard lock(mutex_);
  context_.reset();
  return exit_code_.value_or(-1);
}

std::optional<int> ServiceFixture::wait_for_exit(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [this] { return exit_code_.has_value(); });
  if (!exit_code_) return std::nullopt;
  const int code = *exit_code_;
  // The code is already stored; the lock is released so the thread can finish and be joined.
  lock.unlock();
  if (service_.joinable()) service_.join();
  lock.lock();
  context_.reset();
  return code;
}

bool ServiceFixture::wait_for_log(std::string_view text, std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  // Rereads the whole log every 20 ms; a zero limit still checks once.
  for (;;) {
    if (log_text().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

boost::asio::awaitable<void> hold_register(backend::Backend service, std::shared_ptr<std::atomic<bool>> held,
                                           util::CancellationToken release) {
  // The guard lives until the coroutine ends, which is when `release` is cancelled; `held` turns
  // true only once the lock is taken.
  auto guard = co_await service.lock_kkt();
  held->store(true);
  co_await release.cancelled();
}

}  // namespace service_fixture
