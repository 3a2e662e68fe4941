/*
 * Test helpers. found and absent build the expected-of-optional values that read_section gives for
 * a present or a missing section. TempDir makes a unique folder under the system temporary
 * directory and removes it, with its contents, when the object is destroyed. write_text and
 * read_text store and read a file's bytes without newline translation.
 */
#pragma once
// Test helpers: a temporary folder and a capture of the log records.

#include <cstdlib>
#include <expected>
#include <optional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "kkt_config/config_error.hpp"
#include "util/log_capture.hpp"

namespace kkt_config::testing {

// What read_section gives for a present section and for a missing one.
template <class T>
std::expected<std::optional<T>, ConfigError> found(T record) {
  return std::optional<T>(std::move(record));
}
template <class T>
std::expected<std::optional<T>, ConfigError> absent() {
  return std::optional<T>();
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kkt_config_test.XXXXXX").string();
    // mkdtemp fills in the XXXXXX suffix in place, which is why the pattern is a mutable string.
    // If it fails, the test program aborts.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    // Owner permissions are added back first so that a test that made the folder read-only still
    // has it removed. Errors are collected into a code, so the destructor never throws.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& child) const { return path_ / child; }

 private:
  std::filesystem::path path_;
};

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  // Missing parent folders are created, so tests can write nested paths in one call.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

using util::log::LogCapture;

}  // namespace kkt_config::testing
