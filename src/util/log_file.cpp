/*
 * Writes log records to a size-limited file and rotates it into numbered gzip archives.
 * open_rolling_file checks the archive pattern, creates the folder, opens the file for appending
 * and reads its current size. It then hands the descriptor to RollingGzipSink, which formats each
 * record with format_line, writes it, counts the bytes and rolls over once the size passes
 * max_size. init_service_logging builds the paths under the data folder, installs the sink and the
 * levels through the facade, and sets the terminate hook. base_sink's mutex serializes sink_it_,
 * so fd_ and size_ are used by one thread at a time.
 */
#include "util/log_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>

#include <fmt/compile.h>
#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>

#include "util/log.hpp"

namespace util::log {
namespace detail_log_file {

// critical shares the ERROR word with err; off and any other value give OFF.
std::string_view level_name(Level level) {
  switch (level) {
    case Level::trace: return "TRACE";
    case Level::debug: return "DEBUG";
    case Level::info: return "INFO";
    case Level::warn: return "WARN";
    case Level::err:
    case Level::critical: return "ERROR";
    default: return "OFF";
  }
}

// Turns an errno value into its generic-category message for error texts.
std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Compresses `source` into the gzip file `target`.
bool gzip_file(const std::string& source, const std::string& target) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  gzFile out = ::gzopen(target.c_str(), "wb");
  if (out == nullptr) {
    ::close(in);
    return false;
  }
  std::array<char, 65536> buffer;
  bool ok = true;
  for (;;) {
    // A read interrupted by a signal is retried rather than treated as failure.
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    // gzwrite returns the bytes it took, so any shortfall counts as failure.
    if (::gzwrite(out, buffer.data(), static_cast<unsigned>(n)) != static_cast<int>(n)) {
      ok = false;
      break;
    }
  }
  ::close(in);
  // gzclose writes the remaining compressed data, so a failure here also fails the archive.
  if (::gzclose(out) != Z_OK) ok = false;
  return ok;
}

class RollingGzipSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // The sink takes ownership of fd. size is the file's size at opening, so an existing file counts
  // toward the limit.
  RollingGzipSink(RollingFileOptions options, int fd, std::uint64_t size)
      : options_(std::move(options)), fd_(fd), size_(size) {}
  ~RollingGzipSink() override {
    if (fd_ >= 0) ::close(fd_);
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // fd_ is -1 after a failed reopen in roll_over, so each record retries the open; if that still
    // fails, the record is dropped.
    if (fd_ < 0) reopen();
    if (fd_ < 0) return;
    const std::string line = format_line(msg);
    std::string_view rest = line;
    while (!rest.empty()) {
      const ssize_t n = ::write(fd_, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      // A zero-byte write also stops the loop, which could otherwise spin forever.
      if (n <= 0) break;  // the rest of the record is lost
      rest.remove_prefix(static_cast<std::size_t>(n));
      size_ += static_cast<std::uint64_t>(n);
    }
    // The check follows the write, so a file can pass max_size by one record. With a limit of
    // 1000, a size of 990 and a 50-byte record, the file reaches 1040 and then rolls; a size
    // exactly equal to the limit does not roll.
    if (size_ > options_.max_size) roll_over();
  }
  void flush_() override {}  // every record goes straight to the file

 private:
  // With three archives: delete .2, rename .1 to .2 and .0 to .1, then gzip the file into .0. A
  // failed gzip removes the partial .0.
  void roll_over() {
    ::close(fd_);
    fd_ = -1;
    const std::string file = options_.file.string();
    if (options_.archives > 0) {
      ::unlink(archive_path(options_.archive_pattern, options_.archives - 1).c_str());
      // The loop counts down, so no rename overwrites an archive that has not moved yet; with zero
      // archives the whole block is skipped and the file is simply deleted.
      for (unsigned i = options_.archives - 1; i > 0; --i) {
        const auto from = archive_path(options_.archive_pattern, i - 1);
        ::rename(from.c_str(), archive_path(options_.archive_pattern, i).c_str());
      }
      const auto newest = archive_path(options_.archive_pattern, 0);
      if (!gzip_file(file, newest)) ::unlink(newest.c_str());
    }
    // Even when the archive could not be written the file starts anew, so it never grows
    // without bound.
    ::unlink(file.c_str());
    // This creates a fresh file; if it fails, sink_it_ retries on the next record.
    reopen();
  }

  void reopen() {
    // size_ is reset before the fstat, so a failed open or stat leaves it at 0.
    fd_ = ::open(options_.file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    size_ = 0;
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0) size_ = static_cast<std::uint64_t>(st.st_size);
  }

  RollingFileOptions options_;
  int fd_;
  std::uint64_t size_;
};

}  // namespace detail_log_file

using namespace detail_log_file;

// Builds "YYYY-MM-DD hh:mm:ss.mmm ±hh:mm LEVEL [target] text" in local time, ended by CRLF. A
// tm_gmtoff of 10800 prints +03:00, and -16200 prints -04:30.
std::string format_line(const spdlog::details::log_msg& msg) {
  using namespace std::chrono;
  const auto since_epoch = msg.time.time_since_epoch();
  const auto secs = duration_cast<seconds>(since_epoch);
  auto millis = duration_cast<milliseconds>(since_epoch - secs).count();
  std::time_t t = static_cast<std::time_t>(secs.count());
  // At -1500 ms since the epoch, secs is -1 and millis is -500, which becomes 500 ms past second
  // -2.
  if (millis < 0) {  // before 1970: the fraction counts forward from the earlier second
    millis += 1000;
    --t;
  }
  std::tm local{};
  ::localtime_r(&t, &local);
  // tm_gmtoff is seconds east of UTC; the sign is printed separately and the absolute value is
  // split into hours and minutes.
  const long offset = local.tm_gmtoff;
  const long offset_abs = offset < 0 ? -offset : offset;
  // Compiled once: the format is not parsed again for every record.
  std::string out = fmt::format(FMT_COMPILE("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03} {}{:02}:{:02} {} ["), local.tm_year + 1900,
                                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis,
                                offset < 0 ? '-' : '+', offset_abs / 3600, offset_abs % 3600 / 60, level_name(msg.level));
  // Room for the whole line at once: a long record is copied once, never grown into.
  out.reserve(out.size() + msg.logger_name.size() + 2 + msg.payload.size() + 2);
  out.append(msg.logger_name.data(), msg.logger_name.size());
  out.append("] ");
  out.append(msg.payload.data(), msg.payload.size());
  out.append("\r\n");
  return out;
}

// Only the first "{}" is replaced: "logs/x.{}.gz" with index 3 gives "logs/x.3.gz". A pattern
// without one comes back unchanged.
std::string archive_path(std::string_view pattern, unsigned index) {
  std::string out(pattern);
  if (const auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, std::to_string(index));
  return out;
}

std::expected<std::shared_ptr<spdlog::sinks::sink>, std::string> open_rolling_file(RollingFileOptions options) {
  // Without "{}" every index would map to the same archive name, so such a pattern is refused
  // before anything is opened.
  if (options.archive_pattern.find("{}") == std::string::npos)
    return std::unexpected("the archive pattern \"" + options.archive_pattern + "\" holds no {}");
  const auto folder = options.file.parent_path();
  // A bare file name has an empty parent and is opened relative to the working directory.
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected("cannot create the log folder " + folder.string() + ": " + ec.message());
  }
  // These are the same flags reopen uses, and O_APPEND keeps every write at the end of the file.
  const int fd = ::open(options.file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected("cannot open the log file " + options.file.string() + ": " + errno_text(errno));
  struct stat st {};
  std::uint64_t size = 0;
  // If fstat fails, size starts at 0, and only bytes written from now on count toward the limit.
  if (::fstat(fd, &st) == 0) size = static_cast<std::uint64_t>(st.st_size);
  return std::make_shared<RollingGzipSink>(std::move(options), fd, size);
}

std::vector<std::string> default_machinery_targets() { return {"http_server", "http_client"}; }

std::expected<std::filesystem::path, std::string> init_service_logging(const ServiceLogging& config) {
  // Backslashes become slashes, so a folder written Windows-style still forms a usable path.
  std::string folder = config.data_folder;
  for (auto& c : folder)
    if (c == '\\') c = '/';
  folder += "/logs";
  // With ten archives the files run from ormix_kkt.0.gz, the newest, to ormix_kkt.9.gz.
  RollingFileOptions options{
      .file = folder + "/ormix_kkt.log",
      .archive_pattern = folder + "/ormix_kkt.{}.gz",
      .archives = 10,
      .max_size = config.max_size,
  };
  const auto path = options.file;
  auto sink = open_rolling_file(std::move(options));
  // On failure nothing is installed, and the previous sinks and levels stay in effect.
  if (!sink) return std::unexpected(sink.error());

  // A missing or unknown level word means info.
  const Level root = parse_level(config.log_level.value_or(""));
  const Level machinery = parse_level(config.http_client_log_level.value_or(""));
  std::vector<PrefixLevel> prefixes;
  // Each listed target becomes a prefix with the same level, so the targets under it share that
  // level.
  for (const auto& target : config.machinery_targets) prefixes.push_back({target, machinery});
  // The sink is installed first, then the levels, then the terminate hook; the function returns
  // the path of the live file.
  set_sinks({*sink});
  set_levels(root, std::move(prefixes));
  install_failure_hook();
  return path;
}

}  // namespace util::log
