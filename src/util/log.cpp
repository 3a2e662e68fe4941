#include "util/log.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace util::log {
namespace detail_log {

using SinkList = std::vector<spdlog::sink_ptr>;

// The one sink every logger holds, for the program's life. A spdlog logger reads its own sink
// list without any lock, so that list is never changed once the logger exists: the sinks of the
// moment sit here instead, swapped as one list. A record holds the list it started with until
// it is written, so a sink that set_sinks() drops (a test's capture ending while a worker or a
// task of the service still logs) is destroyed only after its last record.
class SinkSwitch final : public spdlog::sinks::sink {
 public:
  explicit SinkSwitch(SinkList sinks) : current_(std::make_shared<const SinkList>(std::move(sinks))) {}

  void replace(SinkList sinks) { current_.store(std::make_shared<const SinkList>(std::move(sinks))); }

  void log(const spdlog::details::log_msg& msg) override {
    const auto sinks = current_.load();
    for (const auto& sink : *sinks) {
      if (sink->should_log(msg.level)) sink->log(msg);
    }
  }
  void flush() override {
    const auto sinks = current_.load();
    for (const auto& sink : *sinks) sink->flush();
  }
  // Patterns belong to the installed sinks themselves; nothing sets one through a logger.
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

 private:
  std::atomic<std::shared_ptr<const SinkList>> current_;
};

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<spdlog::logger>, std::less<>> loggers;
  std::shared_ptr<SinkSwitch> sinks =
      std::make_shared<SinkSwitch>(SinkList{std::make_shared<spdlog::sinks::stderr_sink_mt>()});
  Level root = Level::info;
  std::vector<PrefixLevel> prefixes;
};

// Made on first use and never destroyed by static teardown, so loggers outlive it; only
// release() ends it. The mutex guards making and ending, not the registry's own state.
std::mutex instance_mutex;
std::atomic<Registry*> instance{nullptr};

Registry& registry() {
  if (auto* r = instance.load(std::memory_order_acquire)) return *r;
  std::lock_guard lock(instance_mutex);
  auto* r = instance.load(std::memory_order_relaxed);
  if (r == nullptr) {
    r = new Registry;
    instance.store(r, std::memory_order_release);
  }
  return *r;
}

// Whether `prefix` names `target` or one of its ancestors on "::" boundaries.
bool covers(std::string_view prefix, std::string_view target) {
  if (!target.starts_with(prefix)) return false;
  const auto rest = target.substr(prefix.size());
  return rest.empty() || rest.starts_with("::");
}

Level resolve(const Registry& r, std::string_view target) {
  Level level = r.root;
  std::size_t best = 0;
  bool matched = false;
  for (const auto& p : r.prefixes) {
    if (covers(p.prefix, target) && (!matched || p.prefix.size() > best)) {
      level = p.level;
      best = p.prefix.size();
      matched = true;
    }
  }
  return level;
}

void apply_levels(Registry& r) {
  for (auto& [target, logger] : r.loggers) logger->set_level(resolve(r, target));
}

thread_local std::optional<std::string> recorded_name;

bool is_first_thread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

struct Described {
  std::string message;
  std::optional<std::source_location> where;
};

Described describe(const std::exception_ptr& error) {
  if (!error) return {"unknown failure", std::nullopt};
  try {
    std::rethrow_exception(error);
  } catch (const Failure& e) {
    return {e.what(), e.where()};
  } catch (const std::exception& e) {
    return {e.what(), std::nullopt};
  } catch (...) {
    return {"unknown exception", std::nullopt};
  }
}

// Without a console the default handler's words would go nowhere: the log gets them instead.
[[noreturn]] void on_terminate() {
  if (auto error = std::current_exception()) {
    report_failure(error);
  } else {
    report_failure("terminate called without an active exception");
  }
  get(kCrashTarget).flush();
  std::abort();
}

}  // namespace detail_log

using namespace detail_log;

Level parse_level(std::string_view word) {
  std::string lower(word);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "off") return Level::off;
  if (lower == "error") return Level::err;
  if (lower == "warn") return Level::warn;
  if (lower == "debug") return Level::debug;
  if (lower == "trace") return Level::trace;
  return Level::info;
}


spdlog::logger& get(std::string_view target) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.loggers.find(target);
  if (it == r.loggers.end()) {
    auto logger = std::make_unique<spdlog::logger>(std::string(target), r.sinks);
    logger->set_level(resolve(r, target));
    it = r.loggers.emplace(std::string(target), std::move(logger)).first;
  }
  return *it->second;
}

bool enabled(std::string_view target, Level level) { return get(target).should_log(level); }

void set_level(Level level) { set_levels(level, {}); }

void set_levels(Level root, std::vector<PrefixLevel> prefixes) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.root = root;
  r.prefixes = std::move(prefixes);
  apply_levels(r);
}

Level level_of(std::string_view target) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return resolve(r, target);
}

void set_sinks(std::vector<spdlog::sink_ptr> sinks) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (sinks.empty()) sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
  // Records being written meanwhile finish on the sinks they started with.
  r.sinks->replace(std::move(sinks));
}

void name_thread(std::string_view name) {
  recorded_name = std::string(name);
  // The system keeps at most 15 bytes of a thread's name.
  const std::string system_name(name.substr(0, 15));
  ::pthread_setname_np(::pthread_self(), system_name.c_str());
}

std::string thread_name() {
  if (recorded_name) return *recorded_name;
  if (is_first_thread()) return "main";
  return std::string(kUnnamedThread);
}

void report_failure(std::string_view message, const std::source_location* where) {
  auto& logger = get(kCrashTarget);
  if (!logger.should_log(Level::err)) return;
  try {
    if (where) {
      logger.error("thread '{}' failed: {} at {}:{}", thread_name(), message, where->file_name(), where->line());
    } else {
      logger.error("thread '{}' failed: {}", thread_name(), message);
    }
  } catch (...) {
    // A failure to write the record must not become a second failure.
  }
}

void report_failure(const std::exception_ptr& error) {
  const auto described = describe(error);
  report_failure(described.message, described.where ? &*described.where : nullptr);
}

void release() {
  std::unique_ptr<Registry> ended;
  {
    std::lock_guard lock(instance_mutex);
    ended.reset(instance.exchange(nullptr, std::memory_order_acq_rel));
  }
  if (ended) ended->sinks->flush();
  // The loggers, the sink switch and the sinks it holds (closing their files) end here.
}

void install_failure_hook() {
  static std::once_flag once;
  std::call_once(once, [] { std::set_terminate(on_terminate); });
}

}  // namespace util::log
