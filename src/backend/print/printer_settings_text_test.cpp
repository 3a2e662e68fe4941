// The reader of the stored print form settings on its own: which repeated keys make a text
// unreadable, and the kept fuzz inputs replayed.

#include "backend/print/printer_settings_text.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "backend/print/printer_settings_fuzz_check.hpp"
#include "util/test_support.hpp"

namespace backend::printer_settings_text_test {

// Repeats count in the settings object and in its two fragments, wherever those stand in the
// text; repeats inside members the reader ignores do not.
TEST(PrinterSettingsText, RepeatsCountInTheSettingsObjectAndItsFragmentsOnly) {
  struct Case {
    std::string text;
    bool readable;
  };
  const Case cases[] = {
      {R"({"globalFont":"B"})", true},
      {R"({"globalFont":"B","globalFont":"B"})", false},
      {R"({"ignored":1,"ignored":1})", false},
      {R"({"receiptTop":{"text":"a"},"receiptBottom":{"text":"a"}})", true},
      {R"({"receiptTop":{"text":"a","text":"a"}})", false},
      {R"({"receiptBottom":{"x":1,"x":2}})", false},
      {R"({"receiptBottom":{"x":{"y":1,"y":2}}})", true},
      {R"({"other":{"receiptTop":{"text":"a","text":"b"}}})", true},
      {R"({"other":[{"k":1,"k":2}],"receiptTop":{"text":"a"}})", true},
      // Only the JSON pointer of the fragment itself counts, not a key that looks like it.
      {R"({"receiptTop~1":{"t":1,"t":2}})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = print::read_printer_settings_text(c.text);
    EXPECT_EQ(read.has_value(), c.readable) << (read ? std::string() : read.error());
    if (!read) {
      EXPECT_NE(read.error().find("repeated"), std::string::npos) << read.error();
    }
  }
}

TEST(PrinterSettingsText, KeptFuzzInputsKeepEveryPromise) {
  util::testing::for_each_kept_input("src/backend/print/fuzz_corpus/printer_settings",
                                     [](std::string_view, std::span<const std::uint8_t> input) {
                                       print::fuzz::printer_settings_one(input.data(), input.size());
                                     });
}

}  // namespace backend::printer_settings_text_test
