// Fuzz target of the template parser: the input is template text (optionally a library text, a
// NUL byte, then the main text). Whatever parses is also resolved and rendered over a fixed
// context, under small limits, so the renderer sees every shape the parser accepts.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "template_engine/template_engine.hpp"
#include "template_engine/test_support.hpp"

namespace {

const nlohmann::json& fuzz_context() {
  static const nlohmann::json context = nlohmann::json::parse(R"({
    "doc": {"code": 3, "user": "ООО ~Ромашка~", "totalSum": 12345, "fiscalSign": 45,
            "dateTime": "2021-03-04T05:06:07", "flags": 6, "ratio": 1.5, "none": null,
            "items": [{"name": "a~b", "sum": 100, "quantity": 2.0},
                      {"name": "c", "sum": -5, "nds": 1},
                      {"text": "note"}],
            "phones": ["+7 1", "+7 2"], "empty": [], "obj": {"k": "v"}},
    "opts": {"nds20": true}})");
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view library =
      "{% macro m(x, y=1) %}<{{ x }}{{ y }}>{% endmacro m %}"
      "{% block b %}lib{% endblock %}";
  std::string_view main = input;
  if (auto nul = input.find('\0'); nul != std::string_view::npos) {
    library = input.substr(0, nul);
    main = input.substr(nul + 1);
  }

  template_engine::Registry registry;
  registry.set_limits({.max_macro_depth = 24, .max_output_bytes = 1 << 20, .max_steps = 20000});
  registry.add_escaper("ptl", template_engine::testing::double_tildes);
  registry.add_filter("sum", [](const nlohmann::json& v, const nlohmann::json&)
                                 -> std::expected<nlohmann::json, std::string> { return v; });
  registry.add_test("bit_set", [](const nlohmann::json* v, const nlohmann::json& args)
                                   -> std::expected<bool, std::string> {
    return v != nullptr && !args.empty() && v->is_number_unsigned();
  });
  // Every failure is placed inside the text it names.
  auto check_place = [&](const template_engine::Error& e) {
    std::string_view text = e.template_name == "lib.ptl" ? library : main;
    if (e.template_name != "main.ptl" && e.template_name != "lib.ptl") __builtin_trap();
    const std::size_t lines = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (e.line == 0 || e.line > lines || e.column == 0 || e.column > text.size() + 1) __builtin_trap();
  };
  if (auto r = registry.add_template("lib.ptl", library); !r) return check_place(r.error()), 0;
  if (auto r = registry.add_template("main.ptl", main); !r) return check_place(r.error()), 0;
  if (auto r = registry.finalize(); !r) return check_place(r.error()), 0;
  auto out = registry.render("main.ptl", fuzz_context());
  if (!out) {
    check_place(out.error());
    return 0;
  }
  // Rendering has no hidden state: a second rendering gives the same text.
  auto again = registry.render("main.ptl", fuzz_context());
  if (!again || *again != *out) __builtin_trap();
  return 0;
}
