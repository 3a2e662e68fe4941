#pragma once
// The logging facade: one named logger per target (the module path, e.g. "kkt_session::codec").
//
// Usage:
//   auto& log = util::log::get("kkt_session::codec");
//   if (log.should_log(spdlog::level::debug)) log.debug(">> {}", hex);   // cheap test first
//
// Loggers share the sinks installed with add_sink(); until one is installed they write to
// standard error. Levels come from configuration words through parse_level().

#include <memory>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>

namespace util::log {

using Level = spdlog::level::level_enum;

// "off", "error", "warn", "info", "debug", "trace", compared after lower-casing; any other word
// means info.
Level parse_level(std::string_view word);

// The logger of `target`, created on first use with the current sinks and level. The reference
// stays valid for the program's life.
spdlog::logger& get(std::string_view target);

// True when a record of `level` for `target` would be written: lets callers skip building
// expensive texts (hex dumps).
bool enabled(std::string_view target, Level level);

// The level of every logger, present and future.
void set_level(Level level);

// Replaces the sinks of every logger, present and future (the service's rolling file, a test's
// capture). An empty list restores standard error.
void set_sinks(std::vector<spdlog::sink_ptr> sinks);

}  // namespace util::log
