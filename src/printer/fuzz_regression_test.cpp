// Every kept fuzz input (the seeds and the inputs that once failed) runs through both fuzz
// targets' checks without a failure.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "printer/fuzz_checks.hpp"
#include "util/test_support.hpp"

namespace {

void run_corpus(const char* name, int (*target)(const std::uint8_t*, std::size_t)) {
  util::testing::for_each_kept_input(std::string("src/printer/fuzz_corpus/") + name,
                                     [target](std::string_view, std::span<const std::uint8_t> input) {
                                       target(input.data(), input.size());
                                     });
}

TEST(FuzzRegression, PrintMarkupCorpus) { run_corpus("print_markup", printer::fuzz::print_markup_one); }
TEST(FuzzRegression, BitmapCorpus) { run_corpus("bitmap", printer::fuzz::bitmap_one); }

}  // namespace
