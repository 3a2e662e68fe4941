// The start-up in fresh processes (it runs once per process): the fake host program loads the
// built library with a data folder of the test's own and the config.toml of each case.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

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
