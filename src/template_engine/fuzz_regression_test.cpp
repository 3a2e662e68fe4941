// Every kept fuzz input (seeds and the inputs that once crashed) runs through the fuzz target's
// entry without a crash; the crashes found are also spelled out below.

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "template_engine/template_engine.hpp"
#include "util/test_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

TEST(FuzzRegression, KeptCorpusRunsClean) {
  util::testing::for_each_kept_input("src/template_engine/fuzz_corpus/template_parser",
                                     [](std::string_view, std::span<const std::uint8_t> input) {
                                       LLVMFuzzerTestOneInput(input.data(), input.size());
                                     });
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

// Runs `fn` on a thread with a stack of `bytes`.
void on_small_stack(std::size_t bytes, void (*fn)()) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, [](void* f) -> void* {
              reinterpret_cast<void (*)()>(f)();
              return nullptr;
            }, reinterpret_cast<void*>(fn)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// The deepest template the limits allow: every macro level holds the deepest statement nesting
// and the deepest expression. It must fail with a limit error on a 2 MiB stack, not crash.
TEST(FuzzRegression, DeepestTemplatesFailWithinASmallStack) {
  on_small_stack(std::size_t{2} << 20, [] {
    std::string text = "{% macro m(n) %}";
    for (int i = 0; i < 90; ++i) text += "{% if n > 0 %}";
    text += "{{ m(n=n - 1) }}{{ ";
    for (int i = 0; i < 40; ++i) text += "(";
    text += "n";
    for (int i = 0; i < 40; ++i) text += " + 1)";
    text += " }}";
    for (int i = 0; i < 90; ++i) text += "{% endif %}";
    text += "{% endmacro m %}{{ m(n=100) }}";
    template_engine::Registry r;
    ASSERT_TRUE(r.add_template("deep", text));
    ASSERT_TRUE(r.finalize());
    auto out = r.render("deep", nlohmann::json::object());
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, template_engine::ErrorKind::limit);
  });
}

}  // namespace
