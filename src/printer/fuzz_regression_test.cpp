// Every kept fuzz input (the seeds and the inputs that once failed) runs through both fuzz
// targets' checks without a failure.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "printer/fuzz_checks.hpp"

namespace {

void run_corpus(const char* name, int (*target)(const std::uint8_t*, std::size_t)) {
  const char* root = std::getenv("TESSEL_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  const auto corpus = std::filesystem::path(root) / "src/printer/fuzz_corpus" / name;
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().filename().string());
    target(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    ++files;
  }
  EXPECT_GT(files, 0u);
}

TEST(FuzzRegression, PrintMarkupCorpus) { run_corpus("print_markup", printer::fuzz::print_markup_one); }
TEST(FuzzRegression, BitmapCorpus) { run_corpus("bitmap", printer::fuzz::bitmap_one); }

}  // namespace
