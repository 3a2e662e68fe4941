#include "ormix_tessel_ext/logger.hpp"

#include <array>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>

#include <spdlog/sinks/null_sink.h>
#include <toml++/toml.h>

#include "ormix_tessel_ext/config.hpp"
#include "util/log_file.hpp"
#include "util/utf.hpp"

namespace ormix_tessel_ext {

namespace {

// Whether the start-up has run since the library was loaded, or since the last release.
std::mutex start_mutex;
bool started = false;

}  // namespace

void init_once() {
  std::lock_guard lock(start_mutex);
  if (started) return;
  logger::init();
  started = true;
}

void release() {
  std::lock_guard lock(start_mutex);
  if (!started) return;
  util::log::release();
  started = false;
}

namespace logger {

namespace {

constexpr std::array<std::pair<std::string_view, util::log::Level>, 6> kLevels = {{
    {"off", util::log::Level::off},
    {"error", util::log::Level::err},
    {"warn", util::log::Level::warn},
    {"info", util::log::Level::info},
    {"debug", util::log::Level::debug},
    {"trace", util::log::Level::trace},
}};

constexpr std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace

util::log::Level level_of_config(std::string_view text) {
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  if (!util::is_valid_utf8(text)) return util::log::Level::debug;
  try {
    auto table = toml::parse(text);
    auto word = table["log_level"].value<std::string>();
    if (!word) return util::log::Level::debug;
    for (const auto& [name, level] : kLevels) {
      if (*word == name) return level;
    }
  } catch (const std::exception&) {
  }
  return util::log::Level::debug;
}

void init() {
  // Nothing may reach the host's standard error, which is the facade's default.
  util::log::set_sinks({std::make_shared<spdlog::sinks::null_sink_mt>()});

  // An empty text (a data folder whose path is not UTF-8 answers its subfolder's name, "") is
  // the working folder, never the file system's root.
  std::string folder = config::data_dir("").value_or(".");
  if (folder.empty()) folder = ".";
  auto level = util::log::Level::debug;
  {
    std::ifstream file(folder + "/config.toml", std::ios::binary);
    if (file) {
      std::ostringstream text;
      text << file.rdbuf();
      level = level_of_config(text.str());
    }
  }

  start_file(config::data_dir("logs").value_or("logs"), level, 10485760);
}

bool start_file(const std::string& logs, util::log::Level level, std::uint64_t max_size) {
  util::log::RollingFileOptions options{
      .file = logs + "/ormix_tessel_ext.log",
      .archive_pattern = logs + "/ormix_tessel_ext.{}.gz",
      .archives = 10,
      .max_size = max_size,
  };
  util::log::set_level(level);
  auto sink = util::log::open_rolling_file(std::move(options));
  util::log::set_sinks({sink ? *sink : std::make_shared<spdlog::sinks::null_sink_mt>()});
  return sink.has_value();
}

}  // namespace logger
}  // namespace ormix_tessel_ext
