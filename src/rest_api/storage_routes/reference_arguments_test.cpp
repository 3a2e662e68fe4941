// The argument text of the reference-number read: drive number, document number, and the texts
// that name no document.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rest_api/storage_routes/reference_arguments.hpp"

namespace rest_api::storage_routes::detail_reference_arguments_test {

// Each case pins one branch of read_reference_arguments. A text with no "/" gives
// NoDocumentNumber. An empty or non-digit second piece gives BadDocumentNumber carrying that piece
// unchanged. Pieces after the second are dropped, as in "x/17/x/y".
TEST(ReferenceArguments, TheSecondPieceIsAnUnsigned32BitDecimalNumber) {
  struct Case {
    std::string text;
    ReadReferenceArguments want;
  };
  // The drive number is never checked or decoded, so "a b%20c" and an empty first piece come back
  // as they are. Leading zeros pass because the bound applies to the value, not the length.
  // "4294967296" is one past UINT32_MAX and fails.
  const std::vector<Case> cases = {
      {"9999078902004567/17", ReferenceArguments{"9999078902004567", 17}},
      {"9999078902004567/+17", ReferenceArguments{"9999078902004567", 17}},
      {"9999078902004567/17/x/y", ReferenceArguments{"9999078902004567", 17}},
      {"a b%20c/0", ReferenceArguments{"a b%20c", 0}},
      {"/17", ReferenceArguments{"", 17}},
      {"x/4294967295", ReferenceArguments{"x", 4294967295u}},
      {"x/000000000000004294967295", ReferenceArguments{"x", 4294967295u}},
      {"", NoDocumentNumber{}},
      {"9999078902004567", NoDocumentNumber{}},
      {"x/", BadDocumentNumber{""}},
      {"x//17", BadDocumentNumber{""}},
      {"/", BadDocumentNumber{""}},
      {"x/+", BadDocumentNumber{"+"}},
      {"x/++1", BadDocumentNumber{"++1"}},
      {"x/-1", BadDocumentNumber{"-1"}},
      {"x/-0", BadDocumentNumber{"-0"}},
      {"x/1a", BadDocumentNumber{"1a"}},
      {"x/ 1", BadDocumentNumber{" 1"}},
      {"x/1 ", BadDocumentNumber{"1 "}},
      {"x/0x10", BadDocumentNumber{"0x10"}},
      {"x/4294967296", BadDocumentNumber{"4294967296"}},
      {"x/18446744073709551617", BadDocumentNumber{"18446744073709551617"}},
      {"x/١٧", BadDocumentNumber{"١٧"}},  // digits of another script
  };
  for (const auto& c : cases) {
    // One test runs every case, so the trace names the text that failed.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_reference_arguments(c.text), c.want);
  }
}

}  // namespace rest_api::storage_routes::detail_reference_arguments_test
