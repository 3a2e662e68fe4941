#pragma once
// Helpers shared by the tests: the bytes of a text, and the replay of a kept fuzz corpus (the
// seeds and the inputs that once failed) that the regression tests of several modules run.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace util::testing {

// The bytes of `text` as they stand, for the byte-taking overloads under test.
inline std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Gives `run` every file of the corpus folder `folder` (a path relative to the source tree, which
// TESSEL_SOURCE_DIR names, as CTest sets it) with its name, under a trace naming the file. Fails
// the test when TESSEL_SOURCE_DIR is unset, the folder is missing, or it holds no file: a corpus
// that cannot be found must not pass as one that ran clean.
inline void for_each_kept_input(std::string_view folder,
                                const std::function<void(std::string_view name, std::span<const std::uint8_t> input)>& run) {
  const char* root = std::getenv("TESSEL_SOURCE_DIR");
  ASSERT_NE(root, nullptr) << "TESSEL_SOURCE_DIR names the source tree";
  const auto corpus = std::filesystem::path(root) / folder;
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    run(name, input);
    ++files;
  }
  EXPECT_GT(files, 0u) << corpus << " holds no input";
}

}  // namespace util::testing
