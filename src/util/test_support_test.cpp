// The replay of a kept fuzz corpus: every file reaches the callback whole with its name, and a
// corpus that is empty, missing, or has no source tree to be found in fails the test.

#include "util/test_support.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace util::testing {
namespace {

// A scratch source tree named by TESSEL_SOURCE_DIR for the test's length; the previous value
// and the folder are put back and removed at the end, even when the test fails.
class KeptInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("TESSEL_SOURCE_DIR")) saved_ = old;
    std::string pattern = (std::filesystem::temp_directory_path() / "kept-inputs.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ::setenv("TESSEL_SOURCE_DIR", root_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("TESSEL_SOURCE_DIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("TESSEL_SOURCE_DIR");
    }
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }

  void write(const std::filesystem::path& relative, const std::vector<std::uint8_t>& content) {
    std::filesystem::create_directories((root_ / relative).parent_path());
    std::ofstream out(root_ / relative, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  }

  std::filesystem::path root_;

 private:
  std::optional<std::string> saved_;
};

TEST_F(KeptInputs, EveryFileReachesTheCallbackWholeWithItsName) {
  const std::map<std::string, std::vector<std::uint8_t>> files{
      {"empty", {}},
      {"text", bytes("{\"a\":1}")},
      {"binary", {0x00, 0xFF, 0x1A, 0x0D, 0x0A, 0x00}},  // NUL, EOF and CR LF bytes kept as they are
  };
  for (const auto& [name, content] : files) write(std::filesystem::path("src/mod/fuzz_corpus/target") / name, content);
  write("src/mod/fuzz_corpus/other/elsewhere", bytes("not this corpus"));

  std::map<std::string, std::vector<std::uint8_t>> seen;
  for_each_kept_input("src/mod/fuzz_corpus/target", [&](std::string_view name, std::span<const std::uint8_t> input) {
    EXPECT_TRUE(seen.emplace(std::string(name), std::vector<std::uint8_t>(input.begin(), input.end())).second) << name;
  });
  EXPECT_EQ(seen, files);
}

TEST_F(KeptInputs, AnEmptyCorpusFails) {
  std::filesystem::create_directories(root_ / "src/mod/fuzz_corpus/target");
  EXPECT_NONFATAL_FAILURE(
      for_each_kept_input("src/mod/fuzz_corpus/target", [](std::string_view, std::span<const std::uint8_t>) {}),
      "holds no input");
}

TEST_F(KeptInputs, AMissingCorpusFails) {
  EXPECT_FATAL_FAILURE(
      for_each_kept_input("src/mod/fuzz_corpus/none", [](std::string_view, std::span<const std::uint8_t>) {}),
      "fuzz_corpus/none");
}

TEST_F(KeptInputs, WithoutTheSourceTreeNamedItFails) {
  ::unsetenv("TESSEL_SOURCE_DIR");
  EXPECT_FATAL_FAILURE(
      for_each_kept_input("src/mod/fuzz_corpus/target", [](std::string_view, std::span<const std::uint8_t>) {}),
      "TESSEL_SOURCE_DIR names the source tree");
}

}  // namespace
}  // namespace util::testing
