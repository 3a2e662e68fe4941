// The drive's verdict on a code check read from its answer: the records it keeps, the answer
// without data, the shift flags a verdict raises, and the kept inputs of the fuzz target.

#include "backend/marking/check_answer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/marking/check_answer_fuzz_check.hpp"
#include "backend/marking/online_check.hpp"
#include "util/test_support.hpp"

namespace backend::marking::detail_check_answer_test {

using Bytes = std::vector<std::uint8_t>;

// Builds one record: the tag and the length, each as two little-endian bytes, then the value. For
// example, tag 2100 = 0x0834 gives the bytes 0x34, 0x08.
Bytes record(std::uint16_t tag, Bytes value) {
  Bytes out{static_cast<std::uint8_t>(tag), static_cast<std::uint8_t>(tag >> 8),
            static_cast<std::uint8_t>(value.size()), static_cast<std::uint8_t>(value.size() >> 8)};
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(CheckAnswerRecords, ReadFromTheDrivesData) {
  struct Case {
    const char* what;
    Bytes data;
    CheckAnswerRecords expected;
  };
  // " Товар\t1 " in IBM866.
  const Bytes text{0x20, 0x92, 0xAE, 0xA2, 0xA0, 0xE0, 0x09, 0x31, 0x20};
  // Worked trace of the length case: {0x0F, 0x01} reads as 0x010F and keeps 0x0F, and {0x02, 0, 0,
  // 0x01} reads as 0x01000002 and keeps 2. In the run-past case, the hand-written header claims 9
  // value bytes with only 6 left. The loop stops there, and the later 2105 record is never read.
  const Case cases[] = {
      {"nothing", {}, {}},
      {"every kept tag",
       concat({record(2100, {4}), record(2101, text), record(2102, {0}), record(2105, {1}), record(2005, {5})}),
       {"Товар\t1", 4, 0, 1, 5}},
      {"2103 and 2104 are skipped", concat({record(2103, {1, 2, 3}), record(2104, {0})}), {}},
      {"lengths 2 and 4 little-endian, their low byte",
       concat({record(2005, {0x0F, 0x01}), record(2105, {0x02, 0, 0, 0x01})}),
       {.processing_code = 2, .request_result = 0x0F}},
      {"lengths 0 and 3 read as 0", concat({record(2100, {}), record(2005, {7, 7, 7})}),
       {.code_type = 0, .request_result = 0}},
      {"a later record replaces an earlier one", concat({record(2105, {1}), record(2105, {3})}),
       {.processing_code = 3}},
      {"an empty text", record(2101, {0x20, 0xFF}), {.product_id = ""}},
      {"reading stops at a record running past the end",
       concat({record(2100, {2}), Bytes{0xD5, 0x07, 0x09, 0x00, 0x00}, record(2105, {1})}), {.code_type = 2}},
      {"fewer than 4 bytes left", concat({record(2102, {1}), Bytes{0x35, 0x08, 0x01}}), {.processing_mode = 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_check_answer_records(c.data), c.expected) << c.what;
}

TEST(ReadCheckAnswer, TheResultByteWithTheRecords) {
  // A result byte with data carrying a text and a code type gives a CheckResult with those two set
  // and the other records absent.
  const auto result = read_check_answer({0x0F, concat({record(2101, {'A', 'B'}), record(2100, {5})})});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (CheckResult{0x0F, "AB", 5, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));

  // Data holding only skipped tags leaves nothing but the result byte and raises no flag.
  const auto bare = read_check_answer({0x07, concat({record(2103, {1}), record(2104, {2})})});
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(*bare, CheckResult{0x07}) << "only the result byte";
  EXPECT_EQ(check_flags(*bare), CheckFlags{});

  // An empty vector counts as data and reads without error, unlike the absent data in the next
  // test.
  EXPECT_EQ(read_check_answer({0x03, Bytes{}}).value(), CheckResult{0x03}) << "empty data are still data";
}

TEST(ReadCheckAnswer, AnAnswerWithoutDataIsTheMarkingSystemsFailure) {
  for (const std::uint8_t byte : {0, 7, 255}) {
    // Absent data is an error whatever the result byte, and the byte appears in the error's text.
    const auto result = read_check_answer({byte, std::nullopt});
    ASSERT_FALSE(result);
    const auto* error = result.error().get<Error::MarkingError2>();
    ASSERT_NE(error, nullptr) << result.error();
    EXPECT_EQ(error->text, "Ошибка при обработке ответа ИСМ (" + std::to_string(byte) + ").");
  }
}

TEST(CheckFlagsTable, RequestResultAndProcessingCode) {
  struct Case {
    const char* what;
    Bytes data;
    CheckFlags expected;
  };
  // Trace of the "both" case: 0x15 & 0x0A is 0, so 2005 raises bit 1. The 2105 value {0x02, 0x01}
  // reads as 0x0102, whose low byte 2 raises bit 0.
  const Case cases[] = {
      {"no records", {}, {}},
      {"2005 = 0x05", record(2005, {0x05}), {.tag2112_bit1 = true}},
      {"2005 = 0x00", record(2005, {0x00}), {.tag2112_bit1 = true}},
      {"2005 = 0x02", record(2005, {0x02}), {}},
      {"2005 = 0x08", record(2005, {0x08}), {}},
      {"2005 of length 3 reads as 0", record(2005, {0x0A, 0x0A, 0x0A}), {.tag2112_bit1 = true}},
      {"2105 = 0", record(2105, {0}), {}},
      {"2105 = 1", record(2105, {1}), {.tag2113_bit0 = true}},
      {"2105 = 2", record(2105, {2}), {.tag2113_bit0 = true}},
      {"2105 = 3", record(2105, {3}), {}},
      {"both", concat({record(2005, {0x15}), record(2105, {0x02, 0x01})}), {true, true}},
  };
  for (const auto& c : cases) {
    // The result byte is 0 in every case, so the flags come from the data alone.
    const auto result = read_check_answer({0, c.data});
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(check_flags(*result), c.expected) << c.what;
  }
}

// The inputs kept for the fuzz target still pass its checks.
TEST(CheckAnswerFuzzRegression, EveryKeptInputPassesTheChecks) {
  // Each kept input is replayed through the fuzz body, which traps and ends the test process on
  // any disagreement. Its return value carries nothing.
  util::testing::for_each_kept_input("src/backend/marking/fuzz_corpus/marking_check_answer",
                                     [](std::string_view, std::span<const std::uint8_t> input) {
                                       fuzz::check_answer_one(input.data(), input.size());
                                     });
}

}  // namespace backend::marking::detail_check_answer_test
