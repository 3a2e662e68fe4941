#pragma once
// The service's log file: one file of CR LF ended lines that rolls over into numbered gzip
// archives, and the one-call set-up of the service's logging around it.
//
// Line form (local time, the offset written as +03:00):
//   2023-03-01 10:15:42.123 +03:00 INFO [tessel_service::http] start server at 127.0.0.1:9401
//
// Roll-over: when a write leaves the file larger than `max_size` bytes, archive N-1 is deleted,
// the others move up one index (0 → 1, …), the file is gzip-compressed into archive 0 and a new
// empty file is started. A failure while writing or rolling loses that record and nothing else.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/sink.h>

namespace util::log {

// The record as one line of the file, its CR LF included.
std::string format_line(const spdlog::details::log_msg& msg);

struct RollingFileOptions {
  std::filesystem::path file;
  // The archives' path with "{}" in place of the index, e.g. "data/logs/ormix_kkt.{}.gz".
  std::string archive_pattern;
  unsigned archives = 10;
  std::uint64_t max_size = 10485760;
};

// Creates the file's folder and its parents when missing and opens the file for appending
// (creating it). Fails with the system's text when either cannot be done, or when the pattern
// does not hold "{}".
std::expected<std::shared_ptr<spdlog::sinks::sink>, std::string> open_rolling_file(RollingFileOptions options);

// The path of archive `index` under `pattern`.
std::string archive_path(std::string_view pattern, unsigned index);

// The targets of the HTTP machinery (the HTTP server's and the HTTP client's records) that take
// the machinery level rather than the root level.
std::vector<std::string> default_machinery_targets();

struct ServiceLogging {
  // The data folder as the service holds it ("data"); backslashes count as slashes.
  std::string data_folder;
  // Level words of the "logger" table: "log_level" and "http_client_log_level".
  std::optional<std::string> log_level;
  std::optional<std::string> http_client_log_level;
  std::vector<std::string> machinery_targets = default_machinery_targets();
  std::uint64_t max_size = 10485760;
};

// Sets up the service's logging once for the process: every record goes to
// <data folder>/logs/ormix_kkt.log (archives ormix_kkt.0.gz … ormix_kkt.9.gz beside it), the
// machinery targets at the "http_client_log_level" level and everything else at "log_level"
// (absent or unknown words: info), then installs the failure hook. On an error (the folder or
// the file cannot be created or opened) nothing is changed and the error names the cause.
// Returns the log file's path.
std::expected<std::filesystem::path, std::string> init_service_logging(const ServiceLogging& config);

}  // namespace util::log
