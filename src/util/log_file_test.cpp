/*
 * Checks the log line form against fixed instants under set time zones, then drives
 * init_service_logging end to end: folder creation from a backslashed data folder, failure on an
 * unusable folder, separate machinery and service levels, and roll-over into ten gzip archives.
 * Each fixture test gets its own temporary folder, and TearDown empties the facade's sinks and
 * resets its level, so no later test writes into a deleted folder. Tests that read times set TZ
 * first, because format_line renders local time with its offset.
 */
#include "util/log_file.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "util/log.hpp"

namespace util::log {
namespace detail_log_file_test {

namespace fs = std::filesystem;
using namespace std::chrono;

// A unique temporary folder for one test, removed with everything in it when the object goes.
struct Folder {
  fs::path path;
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "tessel-log-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of the buffer in place, so `pattern` already holds the created
    // path; with no folder the test cannot run at all.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~Folder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path, ec);
  }
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads a gzip archive whole; a missing or unreadable archive gives a marker text, so the
// comparison fails instead of the test crashing.
std::string gunzip(const fs::path& path) {
  gzFile in = ::gzopen(path.c_str(), "rb");
  if (in == nullptr) return "<cannot open>";
  std::string out;
  char buffer[4096];
  int n;
  while ((n = ::gzread(in, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  ::gzclose(in);
  return out;
}

// 2023-03-01 10:15:42.123 in Moscow (UTC+3 all year).
spdlog::log_clock::time_point fixed_time() {
  // 07:15:42.123 UTC, which Moscow's +3 turns into the 10:15:42.123 the expected lines show.
  return sys_days(year(2023) / 3 / 1) + hours(7) + minutes(15) + seconds(42) + milliseconds(123);
}

// tzset makes the C library reread TZ, so the local-time conversion sees the new zone.
void use_moscow_time() {
  ::setenv("TZ", "Europe/Moscow", 1);
  ::tzset();
}

// Every test that sets up the service's logging leaves the facade as it found it.
class ServiceLoggingTest : public ::testing::Test {
 protected:
  void TearDown() override {
    set_sinks({});
    set_level(Level::info);
  }
  Folder folder;
};

TEST(LogLine, TheServiceLineForm) {
  use_moscow_time();
  const spdlog::details::log_msg msg(fixed_time(), {}, "tessel_service::http", Level::info,
                                     "start server at 127.0.0.1:9401");
  EXPECT_EQ(format_line(msg),
            "2023-03-01 10:15:42.123 +03:00 INFO [tessel_service::http] start server at 127.0.0.1:9401\r\n");
}

TEST(LogLine, LevelNamesAndOffsetSigns) {
  const std::pair<Level, const char*> levels[] = {
      {Level::err, "ERROR"}, {Level::warn, "WARN"}, {Level::info, "INFO"},
      {Level::debug, "DEBUG"}, {Level::trace, "TRACE"},
  };
  use_moscow_time();
  for (auto [level, name] : levels) {
    const spdlog::details::log_msg msg(fixed_time(), {}, "t", level, "m");
    EXPECT_EQ(format_line(msg), std::string("2023-03-01 10:15:42.123 +03:00 ") + name + " [t] m\r\n");
  }
  // West of Greenwich, with minutes in the offset (UTC-03:30 in winter); milliseconds padded.
  ::setenv("TZ", "America/St_Johns", 1);
  ::tzset();
  // 2023-01-02 03:00:00.007 UTC minus 3:30 is 23:30:00.007 on the day before, so the date in the
  // line moves back a day too.
  const spdlog::details::log_msg msg(sys_days(year(2023) / 1 / 2) + hours(3) + milliseconds(7), {}, "t",
                                     Level::info, "m");
  EXPECT_EQ(format_line(msg), "2023-01-01 23:30:00.007 -03:30 INFO [t] m\r\n");
  // Later tests expect Moscow time, so the zone is put back.
  use_moscow_time();
}

TEST_F(ServiceLoggingTest, CreatesTheFoldersAndWritesThroughTheFacade) {
  use_moscow_time();
  // The data folder as start-up holds it may use backslashes.
  const std::string data = (folder.path / "nested").string() + "\\data";
  auto file = init_service_logging({.data_folder = data});
  ASSERT_TRUE(file.has_value()) << file.error();
  EXPECT_EQ(*file, folder.path / "nested/data/logs/ormix_kkt.log");
  EXPECT_TRUE(fs::is_directory(folder.path / "nested/data/logs"));

  get("tessel_service::http").log(fixed_time(), {}, Level::info, "start server at 127.0.0.1:9401");
  get("tessel_service").debug("not written at info");
  EXPECT_EQ(read_file(*file),
            "2023-03-01 10:15:42.123 +03:00 INFO [tessel_service::http] start server at 127.0.0.1:9401\r\n");
}

TEST_F(ServiceLoggingTest, AnUnusableFolderFailsAndChangesNothing) {
  // A plain file named "logs" stands where the log folder goes, so creating that folder fails.
  std::ofstream(folder.path / "logs") << "a file where the folder should be";
  const auto before = level_of("tessel_service");
  auto file = init_service_logging({.data_folder = folder.path.string(), .log_level = "trace"});
  ASSERT_FALSE(file.has_value());
  EXPECT_NE(file.error().find("cannot create the log folder"), std::string::npos) << file.error();
  // The asked-for trace level is not applied, because a failed set-up changes nothing.
  EXPECT_EQ(level_of("tessel_service"), before);
}

TEST_F(ServiceLoggingTest, MachineryAndServiceLevelsAreSeparate) {
  struct Case {
    std::optional<std::string> log_level, http_client_log_level;
    std::vector<std::string> written;  // texts of the records below that reach the file
  };
  // "http_serverx" shares only a text prefix with the machinery target, not a whole component, so
  // it takes the root level and is never written at trace; "warning" is not a level word and
  // counts as info.
  const Case cases[] = {
      // No table: both info.
      {std::nullopt, std::nullopt, {"server info", "service info", "service error"}},
      {"error", "trace", {"server trace", "server info", "service error"}},
      {"DEBUG", "warning", {"server info", "service debug", "service info", "service error"}},
      {"off", "off", {}},
  };
  for (const auto& c : cases) {
    Folder data;
    SCOPED_TRACE(c.log_level.value_or("-") + "/" + c.http_client_log_level.value_or("-"));
    auto file = init_service_logging(
        {.data_folder = data.path.string(), .log_level = c.log_level, .http_client_log_level = c.http_client_log_level});
    ASSERT_TRUE(file.has_value());
    get("http_server::listener").trace("server trace");
    get("http_server::listener").info("server info");
    get("http_serverx").trace("not machinery");
    get("tessel_service").debug("service debug");
    get("tessel_service").info("service info");
    get("tessel_service").error("service error");
    std::vector<std::string> written;
    std::istringstream lines(read_file(*file));
    for (std::string line; std::getline(lines, line);) {
      ASSERT_TRUE(line.ends_with("\r"));
      // Keeps the text between "] " and the trailing "\r": for "… [t] m\r" the length is the
      // line's size minus the "] " position minus 3, leaving just "m".
      written.push_back(line.substr(line.find("] ") + 2, line.size() - line.find("] ") - 3));
    }
    EXPECT_EQ(written, c.written);
  }
}

// The lines of `text` without their time stamps (the first 31 bytes of each line).
std::string without_times(const std::string& text) {
  std::string out;
  std::istringstream lines(text);
  // The stamp "2023-03-01 10:15:42.123 +03:00 " is 10 + 1 + 12 + 1 + 6 + 1 = 31 bytes.
  for (std::string line; std::getline(lines, line);) out += line.substr(31) + "\n";
  return out;
}

TEST_F(ServiceLoggingTest, RollsOverIntoTenGzipArchives) {
  // Each record is a 45-byte line ("… INFO [t] 007\r\n"): with a limit of 100 bytes the third
  // record of each file crosses it.
  auto file = init_service_logging({.data_folder = folder.path.string(), .max_size = 100});
  ASSERT_TRUE(file.has_value());
  const auto logs = folder.path / "logs";
  auto& log = get("t");
  // 31 stamp bytes plus "INFO [t] 000\r\n" make 45: two records leave 90 bytes, the third makes
  // 135 and rolls.
  for (int i = 0; i < 3; ++i) log.info("{:03}", i);
  EXPECT_EQ(fs::file_size(*file), 0u);  // right after a roll the file is empty
  EXPECT_EQ(without_times(gunzip(logs / "ormix_kkt.0.gz")), "INFO [t] 000\r\nINFO [t] 001\r\nINFO [t] 002\r\n");
  log.info("003");
  EXPECT_EQ(without_times(read_file(*file)), "INFO [t] 003\r\n");

  // Ten more rolls: the eleventh drops the oldest, so archives 0..9 hold the rolls 11..2.
  for (int i = 4; i < 33; ++i) log.info("{:03}", i);
  // Archive N-1 is deleted on each roll, so with ten archives index 10 never appears.
  EXPECT_FALSE(fs::exists(logs / "ormix_kkt.10.gz"));
  for (int index = 0; index < 10; ++index) {
    // Archive 0 holds the newest roll, records 30 to 32; archive 9 holds records 3 to 5.
    const int first = (10 - index) * 3;
    EXPECT_EQ(without_times(gunzip(logs / fmt::format("ormix_kkt.{}.gz", index))),
              fmt::format("INFO [t] {:03}\r\nINFO [t] {:03}\r\nINFO [t] {:03}\r\n", first, first + 1, first + 2))
        << index;
  }
  EXPECT_EQ(fs::file_size(*file), 0u);
}

}  // namespace detail_log_file_test
}  // namespace util::log
