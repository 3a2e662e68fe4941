/*
 * Tests program lookup and detached starting with real files: helpers write shell scripts with
 * chosen permissions into a TempDir, read files back, poll for a condition and set an environment
 * variable for a scope. The lookup test calls find_program with an explicit own folder and PATH
 * while the working folder holds a decoy; the spawn tests go through the process's PATH and
 * observe the child through files it writes and its /proc entry.
 */
#include "platform/spawn.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/test_pty.hpp"

namespace platform {
namespace detail_spawn_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_program(const fs::path& path, const std::string& text, fs::perms perms = fs::perms::owner_all) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  fs::permissions(path, perms);
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Polls every 10 ms and checks the condition before the deadline, so a condition already true
// returns at once; false comes only after the limit has passed.
bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Sets an environment variable for the test's length.
class ScopedEnv {
 public:
  // Restores the old value, or unsets the variable if there was none, on destruction; name_ keeps
  // only the pointer, so the string must outlive the object.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(FindProgram, OwnFolderThenAbsolutePathFoldersNeverTheWorkingFolder) {
  testing::TempDir dir;
  const auto own = dir.path / "own", first = dir.path / "first", second = dir.path / "second",
             work = dir.path / "work";
  for (const auto& p : {own / "a", first / "a", first / "b", second / "b", second / "c", work / "e"})
    write_program(p, "#!/bin/sh\n");
  write_program(first / "d", "#!/bin/sh\n", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(first / "dir.exe");

  const auto cwd = fs::current_path();
  // With "work" as working folder, any lookup honouring "", "." or "work" in PATH would find
  // work/e.
  fs::current_path(work);
  const std::string path = ":.:work:" + first.string() + ":" + second.string();
  struct Case {
    std::string name;
    std::optional<fs::path> found;
  };
  // "a" exists in own and first, "b" in first and second, so these results show the search order.
  const Case cases[] = {
      {"a", own / "a"},                 // the program's own folder first
      {"b", first / "b"},               // then PATH in order
      {"c", second / "c"},
      {"d", std::nullopt},              // not executable
      {"dir.exe", std::nullopt},        // not a file
      {"e", std::nullopt},              // only in the working folder, which "", "." and "work" name
      {"./e", std::nullopt},
      {"work/e", std::nullopt},
      {(second / "c").string(), second / "c"},
      {"", std::nullopt},
      {"missing", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_program(c.name, own, path), c.found) << c.name;
  fs::current_path(cwd);
}

TEST(SpawnDetached, StartsWithoutOurDescriptorsInItsOwnSessionAndIsReaped) {
  testing::TempDir dir;
  const auto out = dir.path / "out";
  // Runs on after the parent returns: reports its arguments, whether descriptor 77 came over,
  // and its session.
  write_program(dir.path / "bin" / "reporter",
                "#!/bin/sh\n"
                "{ echo \"$0|$1|$2\"; if [ -e /proc/$$/fd/77 ]; then echo leaked; else echo clean; fi;\n"
                "  if [ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ]; then echo own-session; fi; } > " +
                    out.string() + ".tmp\n"
                "mv " + out.string() + ".tmp " + out.string() + "\n");
  ScopedEnv path("PATH", (dir.path / "bin").string() + ":/usr/bin:/bin");
  // A descriptor opened without close-on-exec, as a careless library might.
  const int stray = ::open("/dev/null", O_RDONLY);
  // dup2 leaves close-on-exec off, so descriptor 77 reaches the child unless spawn closes it.
  ASSERT_GE(::dup2(stray, 77), 0);

  const std::vector<std::string> args = {"one", "two words"};
  auto pid = spawn_detached("reporter", args);
  ::close(77);
  ::close(stray);
  ASSERT_TRUE(pid.has_value()) << pid.error().message;
  ASSERT_TRUE(wait_for([&] { return fs::exists(out); }));
  // A script sees the path it was found at as $0.
  EXPECT_EQ(read_all(out), (dir.path / "bin" / "reporter").string() + "|one|two words\nclean\nown-session\n");
  // Nobody here waits for it, yet it does not stay behind as a zombie.
  EXPECT_TRUE(wait_for([&] { return !fs::exists("/proc/" + std::to_string(*pid)); }));
}

TEST(SpawnDetached, AProgramOutsideTheSearchIsNotFound) {
  testing::TempDir dir;
  write_program(dir.path / "only-here", "#!/bin/sh\ntouch started\n");
  const auto cwd = fs::current_path();
  fs::current_path(dir.path);
  // "." and the empty entry both name the working folder holding only-here; "started" would appear
  // there had the script run.
  ScopedEnv path("PATH", ".::/usr/bin:/bin");
  auto pid = spawn_detached("only-here");
  fs::current_path(cwd);
  ASSERT_FALSE(pid.has_value());
  EXPECT_EQ(pid.error().kind, SpawnError::Kind::NotFound);
  EXPECT_FALSE(fs::exists(dir.path / "started"));
}

}  // namespace detail_spawn_test
}  // namespace platform
