// The template registry: disk templates beside built-in ones, the program's filters and test in
// real templates, and the escaping of printed tildes.

#include "printer/renderer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "printer/options.hpp"
#include "printer/parser.hpp"

namespace printer::renderer {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Gives each test its own empty folder under the temp directory, named by process id and test name
// so that concurrent runs and different tests never share files.
class TemplateFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("printer_ptl_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears files left by an earlier run that did not reach TearDown.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Creates the parent folders, so that nested names such as "ffd4/extra.ptldrop" can be written.
  void write(const fs::path& relative, std::string_view text) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }

  fs::path root_;
};

// receipt.ptl imports dictionary.ptl and uses each filter, the test, both options and a printed
// value containing a tilde. One render therefore exercises everything init_templates registers.
constexpr BuiltinTemplate kBuiltins[] = {
    {"dictionary.ptl", "{% macro kind(code) %}{% if code == 1 %}ПРИХОД{% else %}РАСХОД{% endif %}{% endmacro kind %}"},
    {"receipt.ptl",
     "{% import 'dictionary.ptl' as dict %}~|B~КАССОВЫЙ ЧЕК\n"
     "{{ dict::kind(code=doc.operationType) }}\n"
     "{% for item in doc.items %}{{ item.name }}~>~{{ item.sum | sum }}\n{% endfor -%}\n"
     "ИТОГ ~>~{{ doc.totalSum | sum }}\n"
     "{% if opts.nds20 %}НДС 20%{% else %}НДС 18%{% endif %}\n"
     "{% if opts.bso %}БСО{% else %}ЧЕКОВ{% endif %}\n"
     "ФП: {{ doc.fiscalSign | format_fiscal_sign }}\n"
     "{% if doc.signs is bit_set(1) %}ПРИЗНАК 1{% endif %}\n"},
};

// signs 6 is binary 110, so bit_set(1) holds. The item name contains a tilde to show the escape.
const json kReceipt = {{"operationType", 1},
                       {"items", {{{"name", "Чай~Кофе"}, {"sum", 12345}}}},
                       {"totalSum", 12345},
                       {"fiscalSign", 123},
                       {"signs", 6}};

TEST_F(TemplateFolder, BuiltinTemplatesRenderWithTheFiltersTestAndEscape) {
  auto registry = init_templates(root_, kBuiltins);
  ASSERT_TRUE(registry) << registry.error().to_string();
  auto text = registry->render("receipt.ptl", json{{"doc", kReceipt}, {"opts", make_options(true, true)}});
  ASSERT_TRUE(text) << text.error().to_string();
  // A sum of 12345 prints as 123.45, and fiscal sign 123 prints as ten zero-padded digits. The
  // tilde in the item name is doubled, while the template's own markup tildes are not.
  EXPECT_EQ(*text,
            "~|B~КАССОВЫЙ ЧЕК\nПРИХОД\nЧай~~Кофе~>~123.45\nИТОГ ~>~123.45\nНДС 20%\nБСО\nФП: 0000000123\nПРИЗНАК 1\n");

  // The doubled tilde reaches the printed line as one tilde.
  auto lines = parser::parse(*text);
  ASSERT_TRUE(lines);
  EXPECT_EQ((*lines)[2].text, "Чай~Кофе");
  EXPECT_EQ((*lines)[2].right, "123.45");

  // With both options false, the else branches print instead.
  auto plain = registry->render("receipt.ptl", json{{"doc", kReceipt}, {"opts", make_options(false, false)}});
  ASSERT_TRUE(plain);
  EXPECT_NE(plain->find("НДС 18%\nЧЕКОВ\n"), std::string::npos);
}

// Of four files, only the two ending in ".ptldrop" load. The disk receipt.ptl is skipped by its
// suffix, and receipt.ptldrop is a separate name, so the built-in receipt still renders.
TEST_F(TemplateFolder, OnlyPtldropFilesAreLoadedAndNeverReplaceBuiltins) {
  write("receipt.ptl", "disk receipt.ptl");
  write("receipt.ptldrop", "disk {{ doc.name }}");
  write("ffd4/extra.ptldrop", "extra");
  // Broken syntax that would fail initialisation if the file were loaded, so success also proves
  // the file was skipped.
  write("notes.txt", "{{ broken");
  auto registry = init_templates(root_, kBuiltins);
  ASSERT_TRUE(registry) << registry.error().to_string();

  EXPECT_TRUE(registry->contains("receipt.ptldrop"));
  EXPECT_TRUE(registry->contains("ffd4/extra.ptldrop"));
  EXPECT_FALSE(registry->contains("notes.txt"));
  // Disk templates are not escaped: their name does not end in "ptl".
  EXPECT_EQ(registry->render("receipt.ptldrop", json{{"doc", {{"name", "a~b"}}}, {"opts", json::object()}}).value(),
            "disk a~b");
  auto receipt = registry->render("receipt.ptl", json{{"doc", kReceipt}, {"opts", json::object()}});
  ASSERT_TRUE(receipt);
  EXPECT_TRUE(receipt->starts_with("~|B~КАССОВЫЙ ЧЕК\n"));
}

// The filters and the test are registered before add_folder, because the first finalize resolves
// the disk templates and needs them.
TEST_F(TemplateFolder, DiskTemplatesMayUseTheProgramsFilters) {
  write("sums.ptldrop", "{{ doc.v | sum }} {{ doc.v | format_fiscal_sign }} {{ doc.v is bit_set(0) }}");
  auto registry = init_templates(root_, kBuiltins);
  ASSERT_TRUE(registry) << registry.error().to_string();
  // 5 gives "0.05" through sum and "0000000005" through format_fiscal_sign, and bit 0 of 5 (binary
  // 101) is set.
  EXPECT_EQ(registry->render("sums.ptldrop", json{{"doc", {{"v", 5}}}}).value(), "0.05 0000000005 true");
}

TEST_F(TemplateFolder, AFaultyDiskTemplateFailsInitialisation) {
  write("bad.ptldrop", "{% if doc.x %}never closed");
  auto registry = init_templates(root_, kBuiltins);
  ASSERT_FALSE(registry);
  // The error names the faulty disk template.
  EXPECT_EQ(registry.error().template_name, "bad.ptldrop");
}

TEST_F(TemplateFolder, DiskTemplatesAreResolvedAmongThemselvesBeforeTheBuiltins) {
  // An import of a built-in template from a disk template is refused: the disk templates are
  // resolved before the built-ins join them.
  write("uses_builtin.ptldrop", "{% import 'dictionary.ptl' as dict %}{{ dict::kind(code=1) }}");
  // The whole initialisation fails, not just the one disk template.
  EXPECT_FALSE(init_templates(root_, kBuiltins));
}

TEST_F(TemplateFolder, AMissingFolderLoadsNothing) {
  // An absent folder is not an error; the built-ins still load.
  auto registry = init_templates(root_ / "absent", kBuiltins);
  ASSERT_TRUE(registry);
  EXPECT_TRUE(registry->contains("receipt.ptl"));
}

// The folder does not exist, so only the built-ins are loaded. The valid ok.ptl comes first, and
// the error still names the faulty broken.ptl.
TEST(BuiltinTemplates, AFaultyBuiltinFailsWithItsName) {
  constexpr BuiltinTemplate broken[] = {{"ok.ptl", "fine"}, {"broken.ptl", "{{ x "}};
  auto registry = init_templates(fs::path("/nonexistent-printer-folder"), broken);
  ASSERT_FALSE(registry);
  EXPECT_EQ(registry.error().template_name, "broken.ptl");
}

TEST(BuiltinTemplates, TheProgramsSetInitialises) {
  // From the test's working directory, which has no resources/ptl folder.
  auto registry = init_templates();
  ASSERT_TRUE(registry) << registry.error().to_string();
  // Every built-in listed by builtin_templates is checked by its name.
  for (const BuiltinTemplate& builtin : builtin_templates()) EXPECT_TRUE(registry->contains(builtin.name));
}

// Rendering fails both when the template reads a key the document lacks (totalSum fed to sum) and
// when the template name is not registered.
TEST(Rendering, AnAbsentKeyFailsTheRendering) {
  auto registry = init_templates(fs::path("/nonexistent-printer-folder"), kBuiltins);
  ASSERT_TRUE(registry);
  json doc = kReceipt;
  doc.erase("totalSum");
  EXPECT_FALSE(registry->render("receipt.ptl", json{{"doc", doc}, {"opts", json::object()}}));
  EXPECT_FALSE(registry->render("missing.ptl", json{{"doc", doc}, {"opts", json::object()}}));
}

}  // namespace
}  // namespace printer::renderer
