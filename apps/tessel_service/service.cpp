#include "tessel_service/service.hpp"

#include <boost/asio/signal_set.hpp>

#include <atomic>
#include <csignal>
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

// A fatal start-up failure once logging is set up: one failure record naming this thread, the
// failure and where it arose.
int fatal(const std::string& message, std::source_location where = std::source_location::current()) {
  util::log::report_failure(message, &where);
  return kExitFatal;
}

// `name` under the service's root folder, kept relative when the root is the working folder.
std::filesystem::path under(const std::filesystem::path& root, std::string_view name) {
  if (root.empty() || root == ".") return name;
  return root / name;
}

// Runtimes that have been shut down stay allocated until the process ends. Work that was
// running on the blocking pool when its runtime stopped (a file checksum, a register exchange)
// completes later by queueing its continuation on the runtime's context: the stopped context
// must still be there to take it, and it never runs it.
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

int run(StartOptions options) {
  using detail_service::fatal;
  using detail_service::log;

  // 1. One instance at a time.
  auto instance = platform::NamedLock::open(service_control::kServiceLockName);
  if (!instance) return kExitFatal;
  if (auto taken = instance->try_lock(); !taken || !*taken) return kExitFatal;

  // 2. The runtime.
  auto started_runtime = Runtime::start(options.runtime_threads);
  if (!started_runtime) return kExitFatal;
  std::shared_ptr<Runtime> runtime = std::move(*started_runtime);

  // 3. The token and the stop flag.
  util::CancellationToken token;
  auto stop_flag = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<boost::asio::signal_set> signals;
  if (options.handle_signals) {
    signals = std::make_unique<boost::asio::signal_set>(runtime->executor(), SIGINT, SIGTERM);
    signals->async_wait([token](const boost::system::error_code& ec, int) mutable {
      if (!ec) token.cancel();
    });
  }

  // 4–6. The folders and the configuration.
  const auto resources = detail_service::under(options.root, "resources");
  auto opened_config = kkt_config::ConfigStore::open(resources);
  if (!opened_config) return kExitFatal;
  std::shared_ptr<kkt_config::ConfigStore> config = std::move(*opened_config);
  const std::string data_folder = config->data_dir().string();

  // 7. The service's own table.
  std::optional<std::uint16_t> port;
  if (auto section = config->read_section<kkt_config::ServiceConfig>("1c-service"); section && *section)
    port = (*section)->port;

  // 8–9. Logging.
  if (!logger::init(*config, data_folder)) return kExitFatal;
  log().info("Сервис для 1С версии {}", version());

  // 10. The instance file.
  auto instance_file = platform::FileLock::acquire(config->data_dir() / "instance.lock");
  if (!instance_file) return fatal("cannot lock " + (config->data_dir() / "instance.lock").string() + ": " +
                                   instance_file.error().message);

  // 11–12. The database and its thread.
  auto connection = storage::open(config->data_dir());
  if (!connection) return fatal("cannot open the database: " + connection.error().text());
  auto database = storage::executor::start(std::move(*connection));
  if (!database) return fatal("cannot start the database thread: " + database.error().text());

  // 13–14. The register device and its connection.
  kkt_device::Device device(config);
  runtime->block_on(init_device(device));

  // 15. The print templates.
  const auto disk_templates = detail_service::under(options.root, printer::renderer::kDiskTemplateFolder);
  auto templates = printer::renderer::init_templates(disk_templates, printer::renderer::builtin_templates());
  if (!templates) return fatal("cannot load the print templates: " + templates.error().to_string());

  // 16–17. The service object and the context.
  std::optional<ServiceContext> context;
  context.emplace(backend::Backend(std::make_shared<const printer::renderer::Registry>(std::move(*templates)), config,
                                   device, database->storage),
                  runtime, token);
  if (options.on_context) options.on_context(*context);

  // 18. The channel threads.
  detail_service::ChannelThreads channels(stop_flag);
  for (const auto& entry : options.wiring.channel_threads) {
    if (auto failed = channels.start(entry, *context)) return fatal("cannot start a channel thread " + *failed);
  }

  // 19. The tray.
  std::optional<wna::Tray> tray;
  {
    auto builder = service_control::service_tray(
        token, detail_service::under(options.root, service_control::kRegistrationUtility));
    builder.class_name = options.tray_class;
    auto built = wna::Tray::build(std::move(builder));
    if (built) {
      tray.emplace(std::move(*built));
    } else {
      log().error("Cannot create systray window.");
      log().error("{}", built.error());
    }
  }

  // 20. The server future.
  const bool served = serve(context->clone(), token, port, options.wiring, options.serve);

  // Shut-down.
  if (tray) {
    tray->drop();
    tray.reset();
  }
  channels.join();          // sets the stop flag first
  database->thread.stop();  // after the channels: what they stored while ending is written
  instance_file->release();
  context.reset();
  runtime->shutdown();
  detail_service::retire(std::move(runtime), std::move(signals));
  instance->unlock();
  return served ? kExitOk : kExitFatal;
}

}  // namespace tessel_service
