#include "util/log.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <string>

#include <spdlog/sinks/stdout_sinks.h>

namespace util::log {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<spdlog::logger>, std::less<>> loggers;
  std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stderr_sink_mt>()};
  Level level = Level::info;
};

Registry& registry() {
  static Registry* instance = new Registry;  // never destroyed: loggers outlive static teardown
  return *instance;
}

}  // namespace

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
    auto logger = std::make_unique<spdlog::logger>(std::string(target), r.sinks.begin(), r.sinks.end());
    logger->set_level(r.level);
    it = r.loggers.emplace(std::string(target), std::move(logger)).first;
  }
  return *it->second;
}

bool enabled(std::string_view target, Level level) { return get(target).should_log(level); }

void set_level(Level level) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.level = level;
  for (auto& [_, logger] : r.loggers) logger->set_level(level);
}

void set_sinks(std::vector<spdlog::sink_ptr> sinks) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (sinks.empty()) sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
  r.sinks = std::move(sinks);
  for (auto& [_, logger] : r.loggers) logger->sinks() = r.sinks;
}

}  // namespace util::log
