#pragma once
// The logging facade: one named logger per target (the module path, e.g. "kkt_session::codec").
//
// Usage:
//   auto& log = util::log::get("kkt_session::codec");
//   if (log.should_log(spdlog::level::debug)) log.debug(">> {}", hex);   // cheap test first
//
// Loggers share the sinks installed with set_sinks(); until one is installed they write to
// standard error. Levels come from configuration words through parse_level(): one root level,
// and optionally levels for target prefixes (set_levels()).
//
// Threads: a thread that its starter names (name_thread()) is reported under that name when it
// fails. Thread bodies run through guard_thread() so that an exception escaping them is written
// as one error record under kCrashTarget and ends that thread only, never the process.

#include <exception>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/logger.h>

namespace util::log {

using Level = spdlog::level::level_enum;

// "off", "error", "warn", "info", "debug", "trace", compared after lower-casing; any other word
// means info, and so does an absent one: parse_level(word.value_or("")).
Level parse_level(std::string_view word);

// The logger of `target`, created on first use with the current sinks and level. The reference
// stays valid for the program's life.
spdlog::logger& get(std::string_view target);

// True when a record of `level` for `target` would be written: lets callers skip building
// expensive texts (hex dumps).
bool enabled(std::string_view target, Level level);

// One level for every logger, present and future; forgets the prefix levels.
void set_level(Level level);

// A level for the targets under `prefix`.
struct PrefixLevel {
  std::string prefix;
  Level level;
};

// The root level and the prefix levels, for every logger present and future. A target takes
// the level of the longest prefix that matches it on whole "::" components ("http_server"
// matches "http_server" and "http_server::listener", not "http_servers"); a target that no
// prefix matches takes the root level.
void set_levels(Level root, std::vector<PrefixLevel> prefixes);

// The level that `target` takes under the current levels.
Level level_of(std::string_view target);

// Replaces the sinks of every logger, present and future (the service's rolling file, a test's
// capture). An empty list restores standard error.
void set_sinks(std::vector<spdlog::sink_ptr> sinks);

// Ends the facade's state: flushes and destroys every logger and the installed sinks (closing
// their files), levels and prefixes included. A later call starts afresh, as at the first use,
// with standard error as the sink. For a library about to be unloaded: the caller makes sure
// nothing logs meanwhile and that no reference from get() is used afterwards. The service never
// calls it; its loggers live as long as the process.
void release();

// ---- Thread failures ---------------------------------------------------------------------

// The target of the failure records.
inline constexpr std::string_view kCrashTarget = "crash";
// The name a failure record gives a thread that nobody named.
inline constexpr std::string_view kUnnamedThread = "<unnamed>";

// Records `name` as the calling thread's name (and gives it to the system, cut to its 15-byte
// limit). Starters call it first thing in the thread they start.
void name_thread(std::string_view name);

// The calling thread's recorded name; "main" for the process's first thread when nobody named
// it; kUnnamedThread otherwise.
std::string thread_name();

// An exception that knows where it was raised: its place goes into the failure record.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message, std::source_location where = std::source_location::current())
      : std::runtime_error(message), where_(where) {}
  const std::source_location& where() const noexcept { return where_; }

 private:
  std::source_location where_;
};

// Writes one error record under kCrashTarget naming the calling thread, `message` and, when
// given, the place: "thread 'db' failed: disk full at src/storage/executor.cpp:97".
void report_failure(std::string_view message, const std::source_location* where = nullptr);
// The same for an exception (a Failure brings its place; others have none).
void report_failure(const std::exception_ptr& error);

// Makes the failure record the process's last word on an exception that nothing caught (a
// thread started without guard_thread, a noexcept boundary): std::terminate writes it, then
// aborts as before. Installed by the service's logging set-up; harmless to call twice.
void install_failure_hook();

// Runs `body`; an exception escaping it is reported and swallowed, so only this body ends.
template <class F>
void run_guarded(F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
    report_failure(std::current_exception());
  }
}

// A thread body that names its thread `name` and then runs `body` guarded:
//   std::thread(util::log::guard_thread("wna-event-loop", [state] { ... }));
// An empty name leaves the thread unnamed.
template <class F>
auto guard_thread(std::string name, F body) {
  return [name = std::move(name), body = std::move(body)]() mutable noexcept {
    if (!name.empty()) name_thread(name);
    run_guarded(body);
  };
}

}  // namespace util::log
