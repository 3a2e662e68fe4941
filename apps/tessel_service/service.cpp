#include "tessel_service/service.hpp"

#include <boost/asio/signal_set.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <memory>
#include <mutex>
#include <source_location>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "api/runtime.hpp"
#include "backend/backend.hpp"
#include "kkt_config/config_store.hpp"
#include "kkt_config/records.hpp"
#include "kkt_device/connection.hpp"
#include "platform/file_lock.hpp"
#include "platform/named_lock.hpp"
#include "printer/renderer.hpp"
#include "service_control/stop.hpp"
#include "service_control/tray_menu.hpp"
#include "storage/executor.hpp"
#include "storage/open.hpp"
#include "tessel_service/logger.hpp"
#include "util/log.hpp"
#include "wna/wna.hpp"

#ifndef TESSEL_SERVICE_VERSION
#error "TESSEL_SERVICE_VERSION is defined by the build"
#endif

namespace tessel_service {

namespace detail_service {

spdlog::logger& log() { return util::log::get("tessel_service"); }

// The threads of this process besides the calling one, as the system lists them.
std::size_t other_threads() {
  std::error_code ec;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) ++count;
  return count > 0 ? count - 1 : 0;
}

// `name` under the service's root folder, kept relative when the root is the working folder.
std::filesystem::path under(const std::filesystem::path& root, std::string_view name) {
  if (root.empty() || root == ".") return name;
  return root / name;
}

// Runtimes that have been shut down stay allocated until the process ends. Work that was
// running on the blocking pool when its runtime stopped (a file checksum, a register exchange)
// keeps the runtime's context alive by itself until it ends, and its task is dropped then; a
// completion coming from anywhere else later still finds the stopped context there, which never
// runs it.
//
// The program's signal set goes with its runtime and stays in place to the process's end: a
// further SIGINT or SIGTERM during the shut-down (Ctrl-C reaches every process of a terminal's
// group, and a supervising script sends its own SIGTERM besides) is caught and ignored rather
// than ending the process half-way with the signal's default action.
void retire(std::shared_ptr<Runtime> runtime, std::unique_ptr<boost::asio::signal_set> signals) {
  struct Retired {
    std::shared_ptr<Runtime> runtime;
    std::unique_ptr<boost::asio::signal_set> signals;
  };
  static std::mutex mutex;
  static auto* retired = new std::vector<Retired>();  // never freed, on purpose
  std::lock_guard lock(mutex);
  retired->push_back({std::move(runtime), std::move(signals)});
}

// The channel threads started so far; they are stopped and joined in start order.
class ChannelThreads {
 public:
  explicit ChannelThreads(std::shared_ptr<std::atomic<bool>> stop) : stop_(std::move(stop)) {}
  ~ChannelThreads() { join(); }
  ChannelThreads(const ChannelThreads&) = delete;
  ChannelThreads& operator=(const ChannelThreads&) = delete;

  // Starts `entry` on a thread of its own with a clone of `context`; the system's text when the
  // thread cannot be started.
  std::optional<std::string> start(const ChannelThread& entry, const ServiceContext& context) {
    try {
      threads_.emplace_back(util::log::guard_thread(
          "", [run = entry.run, context = context.clone(), stop = StopFlag(stop_)]() { run(context, stop); }));
      return std::nullopt;
    } catch (const std::system_error& e) {
      return entry.name + ": " + e.what();
    }
  }

  // Sets the stop flag (if not yet) and waits for every thread, in start order.
  void join() {
    stop_->store(true);
    for (auto& thread : threads_)
      if (thread.joinable()) thread.join();
    threads_.clear();
  }

 private:
  std::shared_ptr<std::atomic<bool>> stop_;
  std::vector<std::thread> threads_;
};

}  // namespace detail_service

std::string_view version() { return TESSEL_SERVICE_VERSION; }

boost::asio::awaitable<void> init_device(kkt_device::Device device) { co_await kkt_device::init_session(device); }

namespace detail_service {

// Why start-up could not go on, and where; `logged` when a record of it was written already.
struct Fatal {
  std::string cause;
  std::source_location where;
  bool logged = false;
};

std::unexpected<Fatal> fatal(std::string cause, std::source_location where = std::source_location::current()) {
  return std::unexpected(Fatal{std::move(cause), where});
}

// What start-up has begun so far. end() stops and releases it in the shut-down's order, after a
// normal run and after a failed start alike, so that a failed start leaves nothing running
// either: no channel thread, no database thread, no runtime worker.
struct Started {
  std::optional<platform::NamedLock> instance;
  std::shared_ptr<Runtime> runtime;
  std::unique_ptr<boost::asio::signal_set> signals;
  bool logging = false;
  std::optional<platform::FileLock> instance_file;
  std::optional<storage::executor::Started> database;
  std::optional<ServiceContext> context;
  std::optional<ChannelThreads> channels;
  std::optional<wna::Tray> tray;

  void end() {
    if (tray) {
      tray->drop();
      tray.reset();
    }
    if (channels) channels->join();              // sets the stop flag first
    if (database) database->thread.stop();       // after the channels: what they stored while ending is written
    if (instance_file) instance_file->release();
    context.reset();
    if (runtime) {
      runtime->shutdown();
      retire(std::move(runtime), std::move(signals));
    }
    if (instance) instance->unlock();
  }
};

// Start-up's steps into `started`, then the server future; the cause of a fatal failure.
std::expected<void, Fatal> start_and_serve(StartOptions& options, Started& started) {
  // 1. One instance at a time.
  auto instance = platform::NamedLock::open(service_control::kServiceLockName);
  if (!instance) return fatal("cannot open the lock " + std::string(service_control::kServiceLockName) +
                                              ": " + instance.error().message);
  auto taken = instance->try_lock();
  if (!taken) return fatal("cannot take the lock " + instance->path().string() + ": " +
                                           taken.error().message);
  if (!*taken)
    return fatal("another instance holds the lock " +
                                 platform::system_wide_name(service_control::kServiceLockName) + " (" +
                                 instance->path().string() + ")");
  started.instance.emplace(std::move(*instance));

  // 2. The runtime.
  auto runtime = Runtime::start(options.runtime_threads);
  if (!runtime) return fatal("cannot start the runtime: " + runtime.error());
  started.runtime = std::move(*runtime);

  // 3. The token and the stop flag.
  util::CancellationToken token;
  auto stop_flag = std::make_shared<std::atomic<bool>>(false);
  if (options.handle_signals) {
    started.signals = std::make_unique<boost::asio::signal_set>(started.runtime->executor(), SIGINT, SIGTERM);
    started.signals->async_wait([token](const boost::system::error_code& ec, int) mutable {
      if (!ec) token.cancel();
    });
  }

  // 4–6. The folders and the configuration (read before logging exists: the cause comes back).
  const auto resources = under(options.root, "resources");
  std::string config_cause;
  auto opened_config = kkt_config::ConfigStore::open(resources, &config_cause);
  if (!opened_config) return fatal(config_cause);
  std::shared_ptr<kkt_config::ConfigStore> config = std::move(*opened_config);
  const std::string data_folder = config->data_dir().string();

  // 7. The service's own table.
  std::optional<std::uint16_t> port;
  if (auto section = config->read_section<kkt_config::ServiceConfig>("1c-service"); section && *section)
    port = (*section)->port;

  // 8–9. Logging.
  if (auto logging = logger::init(*config, data_folder); !logging) return fatal(logging.error());
  started.logging = true;
  log().info("Сервис для 1С версии {}", version());

  // 10. The instance file.
  const auto instance_path = config->data_dir() / "instance.lock";
  auto instance_file = platform::FileLock::acquire(instance_path);
  if (!instance_file) {
    if (instance_file.error().kind == platform::FileLockError::Kind::Held)
      return fatal("another instance holds " + instance_path.string());
    return fatal("cannot lock " + instance_path.string() + ": " + instance_file.error().message);
  }
  started.instance_file.emplace(std::move(*instance_file));

  // 11–12. The database and its thread.
  auto connection = storage::open(config->data_dir());
  if (!connection) return fatal("cannot open the database: " + connection.error().text());
  auto database = storage::executor::start(std::move(*connection));
  if (!database) return fatal("cannot start the database thread: " + database.error().text());
  started.database.emplace(std::move(*database));

  // 13–14. The register device and its connection.
  kkt_device::Device device(config);
  started.runtime->block_on(init_device(device));

  // 15. The print templates.
  const auto disk_templates = under(options.root, printer::renderer::kDiskTemplateFolder);
  auto templates = printer::renderer::init_templates(disk_templates, printer::renderer::builtin_templates());
  if (!templates) return fatal("cannot load the print templates: " + templates.error().to_string());

  // 16–17. The service object and the context.
  started.context.emplace(backend::Backend(std::make_shared<const printer::renderer::Registry>(std::move(*templates)),
                                           config, device, started.database->storage),
                          started.runtime, token);
  if (options.on_context) options.on_context(*started.context);

  // 18. The channel threads.
  started.channels.emplace(stop_flag);
  for (const auto& entry : options.wiring.channel_threads) {
    if (auto failed = started.channels->start(entry, *started.context))
      return fatal("cannot start a channel thread " + *failed);
  }

  // 19. The tray.
  {
    auto builder = service_control::service_tray(token, under(options.root, service_control::kRegistrationUtility));
    builder.class_name = options.tray_class;
    auto built = wna::Tray::build(std::move(builder));
    if (built) {
      started.tray.emplace(std::move(*built));
    } else {
      log().error("Cannot create systray window.");
      log().error("{}", built.error());
    }
  }

  // 20. The server future; a port that cannot be listened on has been logged already.
  auto served = serve(started.context->clone(), token, port, options.wiring, options.serve);
  if (!served) return std::unexpected(Fatal{std::move(served.error()), std::source_location::current(), true});
  return {};
}

}  // namespace detail_service

int run(StartOptions options) {
  detail_service::Started started;
  auto served = detail_service::start_and_serve(options, started);
  if (!served) {
    // Nothing a failed start began is worth finishing: a signal ends the process from here on.
    started.signals.reset();
    std::fprintf(stderr, "tessel_service: %s\n", served.error().cause.c_str());
    std::fflush(stderr);
    if (started.logging && !served.error().logged)
      util::log::report_failure(served.error().cause, &served.error().where);
  }
  started.end();
  return served ? kExitOk : kExitFatal;
}

int finish_process(int code, std::chrono::milliseconds limit) {
  const bool stopped = util::stop_blocking_pool(limit);
  const auto others = detail_service::other_threads();
  if (stopped && others == 0) return code;
  const std::string why = stopped ? std::to_string(others) + " other thread(s) still running at exit"
                                  : "blocking work still running " + std::to_string(limit.count()) +
                                        " ms after the shut-down";
  std::fprintf(stderr, "tessel_service: %s; ending without waiting for it\n", why.c_str());
  detail_service::log().error("{}; ending without waiting for it", why);
  detail_service::log().flush();
  std::_Exit(code);
}

}  // namespace tessel_service
