// The compiled-in template table: every template file of src/printer/templates, byte for byte,
// under its path name, in the order the registry adds them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "printer/renderer.hpp"

namespace {

namespace fs = std::filesystem;
using printer::renderer::BuiltinTemplate;

// The registration order of all built-in templates.
const std::vector<std::string> kOrder = {
    "1c/text.ptl",
    "archiveDocument.ptl",
    "ffd4/closeArchive.ptl",
    "ffd4/closeShift.ptl",
    "ffd4/currentStateReport.ptl",
    "ffd4/dictionary4.ptl",
    "ffd4/fiscalReport.ptl",
    "ffd4/fiscalReportCorrection.ptl",
    "ffd4/marking.ptl",
    "ffd4/openShift.ptl",
    "ffd4/receipt.ptl",
    "ffd4/receiptCorrection.ptl",
    "ffd4/sumReport4.ptl",
    "closeArchive.ptl",
    "closeShift.ptl",
    "correctionCash.ptl",
    "currentStateReport.ptl",
    "depositCash.ptl",
    "dictionary.ptl",
    "encashment.ptl",
    "fiscalReport.ptl",
    "fiscalReportCorrection.ptl",
    "openShift.ptl",
    "receipt.ptl",
    "receiptCorrection.ptl",
    "sumReport.ptl",
    "withdrawalCash.ptl",
    "xReport.ptl",
    "zReport.ptl",
};

// The template files below src/printer/templates by their path names.
std::map<std::string, std::string> template_files() {
  // Without TESSEL_SOURCE_DIR the folder is taken relative to the working directory, so the test
  // then has to run from the source root.
  const char* root = std::getenv("TESSEL_SOURCE_DIR");
  const fs::path folder = fs::path(root ? root : ".") / "src/printer/templates";
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Only regular .ptl files count; directories and any other files in the tree are skipped.
    if (!entry.is_regular_file() || entry.path().extension() != ".ptl") continue;
    // Binary mode leaves line endings as they are, which the byte-for-byte comparison needs.
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Keys are relative paths with forward slashes, e.g. templates/ffd4/receipt.ptl becomes
    // "ffd4/receipt.ptl" on every platform, the form the names in kOrder take.
    files[entry.path().lexically_relative(folder).generic_string()] = text.str();
  }
  return files;
}

TEST(BuiltinTemplateTable, HoldsEveryTemplateFileByteForByte) {
  const auto files = template_files();
  ASSERT_FALSE(files.empty()) << "TESSEL_SOURCE_DIR must name the source tree";
  std::map<std::string, std::string> table;
  for (const BuiltinTemplate& builtin : printer::renderer::builtin_templates()) {
    // emplace reports false for a name already seen; the first text is kept and the repeated name
    // is reported.
    EXPECT_TRUE(table.emplace(builtin.name, builtin.text).second) << "twice: " << builtin.name;
  }
  // Map equality needs the same names and identical texts, so a missing, extra or changed file
  // fails.
  EXPECT_EQ(table, files);
}

TEST(BuiltinTemplateTable, KeepsTheRegistrationOrder) {
  std::vector<std::string> names;
  for (const BuiltinTemplate& builtin : printer::renderer::builtin_templates()) names.emplace_back(builtin.name);
  std::vector<std::string> expected;
  // Filtering kOrder by the names present lets a template be absent here, but a name outside
  // kOrder, a duplicate or a swap still fails, e.g. a table {receipt.ptl, 1c/text.ptl} expects
  // {1c/text.ptl, receipt.ptl}.
  std::copy_if(kOrder.begin(), kOrder.end(), std::back_inserter(expected),
               [&](const std::string& name) { return std::ranges::find(names, name) != names.end(); });
  EXPECT_EQ(names, expected);
}

TEST(BuiltinTemplateTable, HoldsTheFfd105ReportAndCashTemplates) {
  std::vector<std::string> names;
  for (const BuiltinTemplate& builtin : printer::renderer::builtin_templates()) names.emplace_back(builtin.name);
  for (const std::string& name : kOrder) {
    // ffd4/ names are not required by this test; every other name of kOrder must be in the table.
    if (name.starts_with("ffd4/")) continue;
    EXPECT_NE(std::ranges::find(names, name), names.end()) << name;
  }
}

}  // namespace
