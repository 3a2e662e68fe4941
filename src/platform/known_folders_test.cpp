/*
 * Runs local_app_data_folder over a table of XDG_DATA_HOME and HOME values, setting them for each
 * case and restoring them afterwards.
 */
#include "platform/known_folders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets or clears one environment variable for the test's scope.
class EnvValue {
 public:
  EnvValue(const char* name, const char* value) : name_(name) {
    // The old value is copied now, because the pointer from getenv may not stay valid after the
    // setenv below.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~EnvValue() {
    // A variable that was unset before the test is unset again, not left empty.
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(KnownFolders, LocalAppDataFollowsXdgThenHome) {
  struct Case {
    const char* xdg;
    const char* home;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"/x/data", "/home/u", "/x/data"},
      {"", "/home/u", "/home/u/.local/share"},
      {nullptr, "/home/u", "/home/u/.local/share"},
      {nullptr, nullptr, std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // Both guards live in the loop body, so each case's values are undone before the next case
    // sets its own.
    EnvValue xdg("XDG_DATA_HOME", c.xdg);
    EnvValue home("HOME", c.home);
    auto folder = platform::local_app_data_folder();
    if (c.expected) {
      ASSERT_TRUE(folder.has_value());
      EXPECT_EQ(folder->string(), *c.expected);
    } else {
      EXPECT_FALSE(folder.has_value());
    }
  }
}

}  // namespace
