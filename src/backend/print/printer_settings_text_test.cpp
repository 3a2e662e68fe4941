// The reader of the stored print form settings on its own: which repeated keys make a text
// unreadable, and the kept fuzz inputs replayed.

#include "backend/print/printer_settings_text.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "backend/print/printer_settings_fuzz_check.hpp"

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
  const char* root = std::getenv("TESSEL_SOURCE_DIR");
  ASSERT_NE(root, nullptr) << "TESSEL_SOURCE_DIR names the source tree";
  const auto corpus = std::filesystem::path(root) / "src/backend/print/fuzz_corpus/printer_settings";
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().filename().string());
    print::fuzz::printer_settings_one(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    ++files;
  }
  EXPECT_GT(files, 0u);
}

}  // namespace backend::printer_settings_text_test
