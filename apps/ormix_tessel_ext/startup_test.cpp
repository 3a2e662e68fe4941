// The start-up in fresh processes (it runs once per process): the fake host program loads the
// built library with a data folder of the test's own and the config.toml of each case.
#include <gtest/gtest.h>

#include <unistd.h>

#include <barrier>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

#include "fake_1c_host/fake_1c_host.hpp"

namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(Startup, LevelFromConfigInAFreshProcess) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> config;
    bool debug_lines;
  };
  const Case cases[] = {
      {"no config", std::nullopt, true},
      {"INFO", "log_level = \"INFO\"\n", true},
      {"leading blank", "log_level = \" info\"\n", true},
      {"off", "log_level = \"off\"\n", false},
      {"BOM and error", "\xEF\xBB\xBFlog_level = \"error\"\n", false},
      {"not TOML", "log_level = = \n", true},
  };
  const fs::path root = fs::temp_directory_path() / ("ormix-startup-" + std::to_string(::getpid()));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    fs::remove_all(root);
    const auto data = root / "ORMIX_KKT" / "1c_ext";
    fs::create_directories(data);
    if (c.config) std::ofstream(data / "config.toml", std::ios::binary) << *c.config;
    std::ofstream(root / "calls.txt") << "GetInterfaceRevision\n";
    const std::string command = "XDG_DATA_HOME='" + root.string() + "' '" FAKE_1C_HOST_PROGRAM "' '" ORMIX_TESSEL_EXT_SO
                                "' < '" + (root / "calls.txt").string() + "' > '" + (root / "out.txt").string() +
                                "' 2> '" + (root / "err.txt").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read(root / "out.txt"), "GetInterfaceRevision call=true result=3007\n");
    EXPECT_EQ(read(root / "err.txt"), "");  // nothing of the add-in reaches the host's streams
    const auto log = data / "logs" / "ormix_tessel_ext.log";
    ASSERT_TRUE(fs::exists(log));
    const auto text = read(log);
    EXPECT_EQ(text.find("DEBUG [ormix_tessel_ext] GetClassObject\r\n") != std::string::npos, c.debug_lines) << text;
    if (!c.debug_lines) {
      EXPECT_EQ(text, "");
    }
  }
  fs::remove_all(root);
}

// Runs in a process of its own: loads the library and lets `threads` threads make their first
// export call at the same moment. Exits 0 when the start-up ran once for all of them: every call's
// record is in the file and nothing reached standard error (a caller that went on before the
// logger was installed writes to the default sink, or to none). Exits 1 otherwise, saying why.
[[noreturn]] void first_calls_from_many_threads(const fs::path& root, int threads) {
  fs::create_directories(root);
  ::setenv("XDG_DATA_HOME", root.c_str(), 1);
  const int report = ::dup(STDERR_FILENO);
  const auto err = root / "err.txt";
  if (!std::freopen(err.c_str(), "w", stderr)) ::_exit(3);
  auto addin = fake_1c_host::AddIn::load(ORMIX_TESSEL_EXT_SO);
  if (!addin) ::_exit(2);
  std::barrier start(threads);
  std::vector<std::thread> callers;
  for (int i = 0; i < threads; ++i)
    callers.emplace_back([&] {
      start.arrive_and_wait();
      (void)addin->GetClassNames();
    });
  for (auto& caller : callers) caller.join();
  std::fflush(stderr);
  const std::string log = read(root / "ORMIX_KKT" / "1c_ext" / "logs" / "ormix_tessel_ext.log");
  const std::string line = "DEBUG [ormix_tessel_ext] GetClassNames\r\n";
  int records = 0;
  for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + line.size())) ++records;
  const std::string stray = read(err);
  std::error_code ignored;
  fs::remove_all(root, ignored);  // the folder is this process's own (its name holds its id)
  if (records == threads && stray.empty()) ::_exit(0);
  const std::string why = "records " + std::to_string(records) + " of " + std::to_string(threads) +
                          ", standard error: \"" + stray + "\"\n";
  (void)!::write(report, why.data(), why.size());
  ::_exit(1);
}

TEST(Startup, FirstCallsFromManyThreadsRunTheStartUpOnceAndAllWaitForIt) {
  // A process of its own started afresh: the library must not be loaded already.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path root = fs::temp_directory_path() / ("ormix-startup-threads-" + std::to_string(::getpid()));
  EXPECT_EXIT(first_calls_from_many_threads(root, 8), ::testing::ExitedWithCode(0), "");
}

// A log folder that cannot be made: the add-in works on without a file and writes nowhere else.
TEST(Startup, UnusableDataFolderKeepsTheHostRunning) {
  const fs::path root = fs::temp_directory_path() / ("ormix-startup-ro-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  std::ofstream(root / "ORMIX_KKT") << "a file where the folder should be";
  std::ofstream(root / "calls.txt") << "GetInterfaceRevision\n";
  const auto work = root / "work";
  fs::create_directories(work);
  fs::permissions(work, fs::perms::owner_read | fs::perms::owner_exec);
  const std::string command = "cd '" + work.string() + "' && XDG_DATA_HOME='" + root.string() + "' '" FAKE_1C_HOST_PROGRAM
                              "' '" ORMIX_TESSEL_EXT_SO "' < '" + (root / "calls.txt").string() + "' > '" +
                              (root / "out.txt").string() + "' 2> '" + (root / "err.txt").string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(read(root / "out.txt"), "GetInterfaceRevision call=true result=3007\n");
  EXPECT_EQ(read(root / "err.txt"), "");
  fs::permissions(work, fs::perms::owner_all);
  fs::remove_all(root);
}

}  // namespace
