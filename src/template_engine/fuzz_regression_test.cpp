// Every kept fuzz input (seeds and the inputs that once crashed) runs through the fuzz target's
// entry without a crash; the crashes found are also spelled out below.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "template_engine/template_engine.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void run_input(std::string_view input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

TEST(FuzzRegression, KeptCorpusRunsClean) {
  const char* root = std::getenv("TESSEL_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  const auto corpus =
      std::filesystem::path(root) / "src/template_engine/fuzz_corpus/template_parser";
  ASSERT_TRUE(std::filesystem::is_directory(corpus));
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().filename().string());
    run_input(input);
    ++files;
  }
  EXPECT_GT(files, 0u);
}

TEST(FuzzRegression, DeepNestingIsRefusedNotOverflowed) {
  auto repeat = [](std::string_view head, std::string_view part, std::string_view tail) {
    std::string s(head);
    for (int i = 0; i < 20000; ++i) s += part;
    return s += tail;
  };
  template_engine::Registry r;
  for (const std::string& text : {
           repeat("{{ ", "(", "1 }}"),
           repeat("{{ ", "[", "1 }}"),
           repeat("{{ ", "-", "1 }}"),
           repeat("{{ ", "x.y[", "1 }}"),
           repeat("{{ 1", " + 1", " }}"),
           repeat("{{ x", " | length", " }}"),
           repeat("{{ x", " is defined", " }}"),
           repeat("{% if ", "not ", "x %}{% endif %}"),
           repeat("", "{% if x %}", ""),
           repeat("", "{% for x in y %}", ""),
           repeat("", "{% block b %}", ""),
       }) {
    auto added = r.add_template("deep", text);
    ASSERT_FALSE(added) << text.substr(0, 40);
    EXPECT_EQ(added.error().kind, template_engine::ErrorKind::syntax);
  }
}

}  // namespace
