// The inputs kept for the update fuzz targets still pass their checks.

#include <gtest/gtest.h>

#include "backend/update/update_fuzz_checks.hpp"
#include "storage/test_support.hpp"
#include "util/test_support.hpp"

namespace backend::update::detail_fuzz_regression_test {

// Each kept input goes through the same body as its fuzz target; a failed check traps and ends the
// process, and the bodies' return value, always 0, is ignored.
TEST(UpdateFuzzRegression, StoredStates) {
  util::testing::for_each_kept_input("src/backend/update/fuzz_corpus/update_state",
                                     [](std::string_view, std::span<const std::uint8_t> input) {
                                       fuzz::state_one(input.data(), input.size());
                                     });
}

TEST(UpdateFuzzRegression, Answers) {
  util::testing::for_each_kept_input("src/backend/update/fuzz_corpus/update_answer",
                                     [](std::string_view, std::span<const std::uint8_t> input) {
                                       fuzz::answer_one(input.data(), input.size());
                                     });
}

TEST(UpdateFuzzRegression, Archives) {
  // One folder serves every archive input: archive_one rewrites 7.zip each time and removes the
  // installer and the side copy after its checks, so inputs do not see each other's files.
  storage::test::TempDir dir;
  util::testing::for_each_kept_input("src/backend/update/fuzz_corpus/update_archive",
                                     [&dir](std::string_view, std::span<const std::uint8_t> input) {
                                       fuzz::archive_one(input.data(), input.size(), dir.path());
                                     });
}

}  // namespace backend::update::detail_fuzz_regression_test
