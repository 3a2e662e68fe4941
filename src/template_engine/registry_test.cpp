// The registry: escaping by template-name suffix, loading a folder, the date filter, and many
// threads rendering from one registry.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "template_engine/internal/builtins.hpp"
#include "template_engine/template_engine.hpp"
#include "template_engine/test_support.hpp"

namespace {

using nlohmann::json;
using template_engine::Registry;

TEST(Escaping, ChosenByNameSuffixMacroOutputLeftAlone) {
  // Inside the macro, {{ label }} and {{ value }} are escaped when printed, and the macro's result
  // is then printed as it is. name | safe skips the escaper, and n shows a number passing through
  // it unchanged.
  const char* text =
      "{% macro line(label, value) %}~>~{{ label }}{{ value }}{% endmacro line %}"
      "~|~{{ name }}\n{{ line(label='L~', value=name) }}\n{{ name | safe }}\n{{ n }}";
  Registry r;
  r.add_escaper("ptl", template_engine::testing::double_tildes);
  // Only "a.ptl" ends in the registered suffix "ptl". "a.ptldrop" ends in "ptldrop" and "a.txt"
  // matches nothing, so those two are not escaped.
  for (const char* name : {"a.ptl", "a.ptldrop", "a.txt"}) ASSERT_TRUE(r.add_template(name, text));
  ASSERT_TRUE(r.finalize());
  const json context = {{"name", "a~b"}, {"n", 5}};

  // Data tildes are doubled once, template tildes and macro output stay as written.
  EXPECT_EQ(r.render("a.ptl", context).value(), "~|~a~~b\n~>~L~~a~~b\na~b\n5");
  // Without a matching escaper every printed value is copied as it is, so "a~b" keeps a single
  // tilde.
  for (const char* plain : {"a.ptldrop", "a.txt"})
    EXPECT_EQ(r.render(plain, context).value(), "~|~a~b\n~>~L~a~b\na~b\n5") << plain;
}

TEST(Escaping, TheRenderedTemplateDecidesAlsoForImportedMacros) {
  Registry r;
  r.add_escaper("ptl", template_engine::testing::double_tildes);
  // "lib.txt" has no escaper, yet its macro escapes v, because the escaper is chosen by "doc.ptl",
  // the name passed to render().
  ASSERT_TRUE(r.add_template("lib.txt", "{% macro show(v) %}{{ v }}{% endmacro show %}"));
  ASSERT_TRUE(r.add_template("doc.ptl", "{% import 'lib.txt' as lib %}{{ lib::show(v=x) }}"));
  ASSERT_TRUE(r.finalize());
  EXPECT_EQ(r.render("doc.ptl", json{{"x", "~"}}).value(), "~~");
}

TEST(Escaping, LongestSuffixWinsAndNumbersPassThroughTheEscaper) {
  Registry r;
  r.add_escaper("ptl", template_engine::testing::double_tildes);
  // Both ".html.ptl" and "ptl" match "a.html.ptl"; the longer one wins, so "~" is bracketed and
  // not doubled.
  r.add_escaper(".html.ptl", [](std::string_view text, std::string& out) {
    out += '[';
    out += text;
    out += ']';
  });
  ASSERT_TRUE(r.add_template("a.html.ptl", "{{ s }}{{ n }}"));
  ASSERT_TRUE(r.finalize());
  // The float 1.5 prints as "1.5" and then goes to the escaper like any text.
  EXPECT_EQ(r.render("a.html.ptl", json{{"s", "~"}, {"n", 1.5}}).value(), "[~][1.5]");
}

TEST(Registry, AddFolderLoadsFilesBySuffixUnderRelativeNames) {
  namespace fs = std::filesystem;
  // The process id keeps concurrent runs apart; remove_all clears what an earlier run left behind.
  const fs::path root = fs::temp_directory_path() / ("te_folder_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "ffd4");
  auto write = [&](const fs::path& p, const std::string& text) { std::ofstream(p) << text; };
  write(root / "receipt.ptl", "disk receipt");
  write(root / "receipt.ptldrop", "disk {{ x }}");
  // The import names "receipt.ptl", which add_folder skips because its name does not end in
  // ".ptldrop".
  write(root / "ffd4" / "extra.ptldrop", "{% import 'receipt.ptl' as r %}extra");
  write(root / "empty.ptldrop", "");

  Registry r;
  ASSERT_TRUE(r.add_folder(root, ".ptldrop"));
  EXPECT_TRUE(r.contains("receipt.ptldrop"));
  EXPECT_TRUE(r.contains("ffd4/extra.ptldrop"));
  EXPECT_TRUE(r.contains("empty.ptldrop"));
  EXPECT_FALSE(r.contains("receipt.ptl"));
  // finalize() fails while the imported template is missing; adding it afterwards lets the next
  // finalize() succeed.
  EXPECT_FALSE(r.finalize());  // the import names a template that is not loaded
  ASSERT_TRUE(r.add_template("receipt.ptl", "built in"));
  ASSERT_TRUE(r.finalize());
  EXPECT_EQ(r.render("receipt.ptl", json::object()).value(), "built in");
  EXPECT_EQ(r.render("receipt.ptldrop", json{{"x", 1}}).value(), "disk 1");
  // A folder that does not exist is not an error.
  EXPECT_TRUE(r.add_folder(root / "absent", ".ptldrop"));
  fs::remove_all(root);
}

TEST(Registry, AnEmptyFunctionRemovesTheName) {
  Registry r;
  r.add_escaper("txt", template_engine::testing::double_tildes);
  // nullptr removes the escaper registered just before, so "a.txt" prints "~" untouched. Removing
  // "join" makes finalize() report the filter that b.txt uses.
  r.add_escaper("txt", nullptr);
  r.add_filter("join", nullptr);
  ASSERT_TRUE(r.add_template("a.txt", "{{ s }}"));
  ASSERT_TRUE(r.add_template("b.txt", "{{ l | join }}"));
  auto f = r.finalize();
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().message, "unknown filter \"join\"");
  // Replacing b.txt with an empty template removes the only use of join, so finalize() succeeds.
  ASSERT_TRUE(r.add_template("b.txt", ""));
  ASSERT_TRUE(r.finalize());
  EXPECT_EQ(r.render("a.txt", json{{"s", "~"}}).value(), "~");
}

TEST(DateFilter, FormatsTheCivilFieldsAsWritten) {
  struct Case {
    const char* text;
    const char* pattern;
    const char* expected;
  };
  // A bare date reads as midnight, a missing second as 00, and fractional seconds are dropped.
  // "2021-12-31" is day 365 and a Friday, so "%j %w" gives "365 5".
  const Case cases[] = {
      {"2021-03-04T05:06:07", "%d.%m.%y %H:%M", "04.03.21 05:06"},
      {"2021-03-04T05:06:07", "%d.%m.%y", "04.03.21"},
      {"2021-03-04T05:06:07", "%Y%m%dT%H%M", "20210304T0506"},
      {"2021-03-04T05:06:07", "%a %A %j %u %S", "Thu Thursday 063 4 07"},
      {"2024-02-29T23:59:59", "%Y-%m-%d %H:%M:%S %b", "2024-02-29 23:59:59 Feb"},
      {"2021-12-31T00:00:00", "%j %w", "365 5"},
      {"2021-03-04", "%d.%m.%Y %H:%M", "04.03.2021 00:00"},
      {"2021-03-04 05:06", "%H:%M:%S", "05:06:00"},
      {"2021-03-04T05:06:07.250", "%S", "07"},
      {"2021-03-04T05:06:07", "", ""},
      {"2021-03-04T05:06:07", "%%|%p", "%|AM"},
  };
  for (const Case& c : cases) {
    auto out = template_engine::internal::format_date(c.text, c.pattern);
    ASSERT_TRUE(out) << c.text << " " << c.pattern << ": " << out.error();
    EXPECT_EQ(*out, c.expected) << c.text << " " << c.pattern;
  }
}

TEST(DateFilter, RefusesTextsThatAreNotDates) {
  // Rejected inputs include an unpadded month, a non-leap 29 February, hour 24, minute or second
  // 60, a zone suffix, a trailing dot, a missing time, a wrong separator and the compact form.
  for (const char* text : {"", "2021-3-4", "2021-02-29T00:00:00", "2021-13-01T00:00:00",
                           "2021-03-04T24:00:00", "2021-03-04T05:60:00", "2021-03-04T05:06:60",
                           "04.03.2021", "2021-03-04T05:06:07Z", "2021-03-04T05:06:07.",
                           "2021-03-04T", "2021-03-04X05:06:07", "20210304T050607"}) {
    EXPECT_FALSE(template_engine::internal::format_date(text, "%d")) << text;
  }
}

// A receipt-like template over several imports, rendered by many threads at once.
TEST(Registry, ManyThreadsRenderFromOneRegistry) {
  Registry r;
  r.add_escaper("ptl", template_engine::testing::double_tildes);
  // Turns an integer in hundredths into "units.hundredths": 205 becomes "2.05". Any other value is
  // returned unchanged.
  r.add_filter("sum", [](const json& v, const json&) -> std::expected<json, std::string> {
    if (!v.is_number_integer()) return v;
    const std::int64_t k = v.get<std::int64_t>();
    return std::to_string(k / 100) + "." + (k % 100 < 10 ? "0" : "") + std::to_string(k % 100);
  });
  // The "-" marks trim the newlines around the if block, so the macro yields only the chosen word.
  ASSERT_TRUE(r.add_template("dict.ptl",
                             "{% macro type(id) -%}\n{% if id == 1 %}ПРИХОД{% elif id == 2 %}"
                             "ВОЗВРАТ{% endif %}\n{%- endmacro type %}"));
  // The newline after the import tag is kept, so each expected text starts with "\n". The "-"
  // after the for and endfor tags drops the newline that follows them, leaving one line per item.
  ASSERT_TRUE(r.add_template("doc.ptl",
                             "{% import 'dict.ptl' as dict %}\n~|~{{ dict::type(id=doc.type) }}\n"
                             "{% for i in doc.items -%}\n{{ loop.index }}. {{ i.name }}~>~{{ i.sum | sum }}\n"
                             "{% endfor -%}\n~HW~ИТОГ~>~{{ doc.total | sum }}\n"));
  ASSERT_TRUE(r.finalize());

  std::vector<json> contexts;
  std::vector<std::string> expected;
  for (int c = 0; c < 8; ++c) {
    json items = json::array();
    std::string lines;
    std::int64_t total = 0;
    // Context c has 20 + c items with sums 100 * i + c, so item 3 of context 5 is 305 and prints
    // "3.05".
    for (int i = 0; i < 20 + c; ++i) {
      const std::int64_t sum = 100 * i + c;
      // Data tildes in names are expected doubled, while the template's own "~>~" stays single.
      items.push_back({{"name", "товар~" + std::to_string(i)}, {"sum", sum}});
      total += sum;
      lines += std::to_string(i + 1) + ". товар~~" + std::to_string(i) + "~>~" +
               std::to_string(sum / 100) + "." + (sum % 100 < 10 ? "0" : "") +
               std::to_string(sum % 100) + "\n";
    }
    // Even c gives type 1 and odd c type 2, which matches the word chosen for the expected text.
    contexts.push_back({{"doc", {{"type", c % 2 + 1}, {"items", items}, {"total", total}}}});
    expected.push_back("\n~|~" + std::string(c % 2 ? "ВОЗВРАТ" : "ПРИХОД") + "\n" + lines +
                       "~HW~ИТОГ~>~" + std::to_string(total / 100) + "." +
                       (total % 100 < 10 ? "0" : "") + std::to_string(total % 100) + "\n");
  }
  // Checked once on this thread first, so a broken template fails plainly before any threads
  // start.
  ASSERT_EQ(r.render("doc.ptl", contexts[0]).value(), expected[0]);

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  // Eight threads render 300 times each, starting at different contexts, so different contexts are
  // rendered at once from one registry.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < 300; ++n) {
        const std::size_t c = static_cast<std::size_t>((t + n) % 8);
        auto out = r.render("doc.ptl", contexts[c]);
        // Failures are counted atomically rather than asserted inside worker threads.
        if (!out || *out != expected[c]) ++mismatches;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
