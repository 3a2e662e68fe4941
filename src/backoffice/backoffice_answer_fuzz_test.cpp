// Every kept input of the answer-reading fuzz target (seeds and the inputs that once failed) runs
// through the target's entry without a crash or a broken check.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "util/test_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace backoffice {
namespace {

TEST(BackofficeAnswerFuzz, KeptCorpusRunsClean) {
  util::testing::for_each_kept_input("src/backoffice/fuzz_corpus/backoffice_answer",
                                     [](std::string_view, std::span<const std::uint8_t> input) {
                                       EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
                                     });
}

}  // namespace
}  // namespace backoffice
