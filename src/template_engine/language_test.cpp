// Each construct of the template language, as a table of small templates and their exact output.

#include <gtest/gtest.h>

#include "template_engine/template_engine.hpp"

namespace {

using nlohmann::json;
using template_engine::Registry;

// One row of a table: a template, its JSON context as text, and the exact text expected.
struct Case {
  const char* name;
  const char* text;
  const char* context;  // JSON
  const char* expected;
};

// A registry with one program filter and one program test of the kind the printer adds.
Registry make_registry() {
  // Each call builds a fresh registry, so templates from one case never reach another.
  Registry r;
  // Named arguments arrive as one JSON object; absent "left"/"right" default to angle brackets. A
  // text value is used as it is, and any other value as its JSON dump.
  r.add_filter("wrap", [](const json& v, const json& args) -> std::expected<json, std::string> {
    std::string out = args.value("left", std::string("<"));
    out += v.is_string() ? v.get<std::string>() : v.dump();
    out += args.value("right", std::string(">"));
    return out;
  });
  // An absent value arrives as nullptr and positional arguments as an array. Anything but an
  // unsigned value with an integer first argument gives false rather than an error. The bit number
  // is taken mod 64 so the shift stays defined.
  r.add_test("bit_set", [](const json* v, const json& args) -> std::expected<bool, std::string> {
    if (v == nullptr || !v->is_number_unsigned() || args.empty() || !args[0].is_number_integer())
      return false;
    return ((v->get<std::uint64_t>() >> (args[0].get<std::uint64_t>() % 64)) & 1) != 0;
  });
  return r;
}

// Adds the template under `name`, finalizes, then renders; the first failing step's Error is
// returned. json::parse throws on a malformed context.
std::expected<std::string, template_engine::Error> render(const char* text, const char* context,
                                                          const char* name = "t.txt") {
  Registry r = make_registry();
  if (auto a = r.add_template(name, text); !a) return std::unexpected(a.error());
  if (auto f = r.finalize(); !f) return std::unexpected(f.error());
  return r.render(name, json::parse(context));
}

// ASSERT_TRUE ends the test at the first render error; EXPECT_EQ reports a wrong output and goes
// on to the next row.
void run_table(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    auto out = render(c.text, c.context);
    ASSERT_TRUE(out.has_value()) << c.name << ": " << out.error().to_string();
    EXPECT_EQ(*out, c.expected) << c.name;
  }
}

// Covers lookups by dot, by index and by variable, literal escapes, the integer extremes and the
// float printing rules of append_float; "a.1.n" shows that a dot followed by a number indexes an
// array.
TEST(Language, OutputAndLookup) {
  run_table({
      {"plain text keeps every line end", "\nline\n\n", "{}", "\nline\n\n"},
      {"text value", "{{ doc.a }}", R"({"doc":{"a":"x y"}})", "x y"},
      {"nested lookup", "{{ doc.a.b.c }}", R"({"doc":{"a":{"b":{"c":"deep"}}}})", "deep"},
      {"index by integer", "{{ a[1] }}", R"({"a":["x","y"]})", "y"},
      {"index by dot number", "{{ a.1.n }}", R"({"a":[{"n":1},{"n":2}]})", "2"},
      {"index by text", R"({{ o["k 1"] }})", R"({"o":{"k 1":"v"}})", "v"},
      {"index by variable", "{{ o[key] }}", R"({"o":{"b":"v"},"key":"b"})", "v"},
      {"string literals", R"({{ "a\"b" }}{{ 'c\'d' }}{{ "\\n" }})", "{}", "a\"bc'd\\n"},
      {"signed integer", "{{ -42 }}", "{}", "-42"},
      {"unsigned from context", "{{ u }}", R"({"u":18446744073709551615})",
       "18446744073709551615"},
      {"smallest integer literal", "{{ -9223372036854775808 }}", "{}", "-9223372036854775808"},
      {"whole float prints without .0", "{{ f }}", R"({"f":2.0})", "2"},
      {"float literal", "{{ 1.5 }}", "{}", "1.5"},
      {"shortest float", "{{ f }}", R"({"f":0.1})", "0.1"},
      {"large float in plain notation", "{{ f }}", R"({"f":1e21})", "1000000000000000000000"},
      {"small float in plain notation", "{{ f }}", R"({"f":1e-7})", "0.0000001"},
      {"negative float", "{{ f }}", R"({"f":-0.25})", "-0.25"},
      {"booleans", "{{ true }} {{ False }} {{ b }}", R"({"b":true})", "true false true"},
      {"null prints nothing", "[{{ n }}]", R"({"n":null})", "[]"},
      {"array prints as JSON", "{{ a }}", R"({"a":[1,"x",null]})", R"([1,"x",null])"},
      {"array literal", "{{ [1, 2.5, 'a'] }}", "{}", R"([1,2.5,"a"])"},
  });
}

// Absent keys, keys under absent values and keys under a text all read as false instead of
// failing. `and`/`or` stop early, so `missing == 1` is never evaluated. `-1 < u` checks
// signed-against-unsigned ordering at the uint64 maximum.
TEST(Language, Conditions) {
  run_table({
      {"if", "{% if a %}yes{% endif %}", R"({"a":1})", "yes"},
      {"if false", "{% if a %}yes{% endif %}", R"({"a":0})", ""},
      {"elif and else", "{% if a == 1 %}one{% elif a == 2 %}two{% else %}many{% endif %}",
       R"({"a":2})", "two"},
      {"else", "{% if a == 1 %}one{% elif a == 2 %}two{% else %}many{% endif %}", R"({"a":7})",
       "many"},
      {"absent key is false", "{% if doc.missing %}T{% else %}F{% endif %}", R"({"doc":{}})", "F"},
      {"absent under absent is false", "{% if x.y.z %}T{% else %}F{% endif %}", "{}", "F"},
      {"key under a text is absent", "{% if s.y %}T{% else %}F{% endif %}", R"({"s":"t"})", "F"},
      {"not absent", "{% if not doc.x %}T{% endif %}", R"({"doc":{}})", "T"},
      {"and short-circuits", "{% if doc.x and doc.x > 1 %}T{% else %}F{% endif %}",
       R"({"doc":{}})", "F"},
      {"or short-circuits", "{% if true or missing == 1 %}T{% endif %}", "{}", "T"},
      {"not binds looser than ==", "{% if not a == 2 %}T{% else %}F{% endif %}", R"({"a":2})",
       "F"},
      {"and binds tighter than or", "{% if true or false and false %}T{% endif %}", "{}", "T"},
      {"parentheses", "{% if (true or false) and false %}T{% else %}F{% endif %}", "{}", "F"},
      {"unsigned equals signed literal", "{% if code == 4 %}BSO{% endif %}", R"({"code":4})",
       "BSO"},
      {"integer equals float", "{% if 2 == 2.0 %}T{% endif %}", "{}", "T"},
      {"text never equals number", "{% if '1' == 1 %}T{% else %}F{% endif %}", "{}", "F"},
      {"!=", "{% if a != 4 %}T{% endif %}", R"({"a":5})", "T"},
      {"< > <= >=",
       "{{ 1 < 2 }}{{ 2 > 1 }}{{ 2 <= 2 }}{{ 3 >= 4 }}{{ -1 < u }}{{ 'a' < 'b' }}",
       R"({"u":18446744073709551615})", "truetruetruefalsetruetrue"},
      {"in text, array and object keys",
       "{{ '@' in m }}{{ 2 in [1, 2] }}{{ 'k' in o }}{{ 'z' not in o }}",
       R"({"m":"a@b","o":{"k":1}})", "truetruetruetrue"},
  });
}

// Splices each literal into `{"v": …}` as JSON text; e.g. "\"0\"" gives the one-character text 0,
// which is true because only an empty text is false.
TEST(Language, TruthOfEveryKindOfValue) {
  const std::pair<const char*, bool> values[] = {
      {"false", false}, {"0", false},       {"0.0", false}, {"\"\"", false},
      {"[]", false},    {"{}", false},      {"null", false}, {"true", true},
      {"1", true},      {"-1", true},       {"0.5", true},  {"\"0\"", true},
      {"[0]", true},    {"{\"a\":0}", true}, {"\" \"", true},
  };
  // Copies each pair out of the table, which is cheap for a pointer and a bool.
  for (auto [value, truth] : values) {
    std::string context = std::string(R"({"v":)") + value + "}";
    auto out = render("{% if v %}T{% else %}F{% endif %}", context.c_str());
    ASSERT_TRUE(out) << value;
    EXPECT_EQ(*out, truth ? "T" : "F") << value;
  }
}

// The "unsigned plus signed" row checks that uint64 max plus -1 stays unsigned. "~" prints each
// side first, so 2.0 joins as "2" and the row reads N7-2.
TEST(Language, Arithmetic) {
  run_table({
      {"integer +", "{{ a + 1 }}", R"({"a":41})", "42"},
      {"integer -", "{{ 2 - 5 }}", "{}", "-3"},
      {"left to right", "{{ 10 - 2 + 3 }}", "{}", "11"},
      {"parentheses", "{{ 10 - (2 + 3) }}", "{}", "5"},
      {"float on one side", "{{ 1 + 1.5 }}", "{}", "2.5"},
      {"whole float sum", "{{ 0.5 + 1.5 }}", "{}", "2"},
      {"unsigned plus signed", "{{ u + -1 }}", R"({"u":18446744073709551615})",
       "18446744073709551614"},
      {"unary minus of a value", "{{ -a }}", R"({"a":3})", "-3"},
      {"~ joins printed texts", "{{ 'N' ~ a ~ '-' ~ 2.0 }}", R"({"a":7})", "N7-2"},
      {"code numbers from 1", "{% for c in l %}{{ loop.index0 + 1 }}{% endfor %}",
       R"({"l":[0,0,0]})", "123"},
  });
}

// In "nested loops shadow loop" the inner loop prints 1 2 each time and the outer loop.index then
// prints 1, then 2, giving "121|122|". Object keys come out sorted, so {"b":2,"a":1} iterates a
// before b, and the whole loop object prints with sorted keys.
TEST(Language, Loops) {
  run_table({
      {"loop.last joins a list", "{% for p in l %}{{ p }}{% if not loop.last %}, {% endif %}{% endfor %}",
       R"({"l":["a","b","c"]})", "a, b, c"},
      {"loop.index and loop.first",
       "{% for p in l %}{% if loop.first %}[{% endif %}{{ loop.index }}:{{ p }};{% endfor %}",
       R"({"l":["x","y"]})", "[1:x;2:y;"},
      {"loop.length", "{% for p in l %}{{ loop.length }}{% endfor %}", R"({"l":[1,2]})", "22"},
      {"nested loops shadow loop",
       "{% for a in l %}{% for b in l %}{{ loop.index }}{% endfor %}{{ loop.index }}|{% endfor %}",
       R"({"l":[1,2]})", "121|122|"},
      {"loop variable shadows context", "{% for a in l %}{{ a }}{% endfor %}{{ a }}",
       R"({"l":[1,2],"a":"ctx"})", "12ctx"},
      {"key and value over an object", "{% for k, v in o %}{{ k }}={{ v }};{% endfor %}",
       R"({"o":{"b":2,"a":1}})", "a=1;b=2;"},
      {"loop over a computed list", "{% for x in [1, 'a'] %}{{ x }}{% endfor %}", "{}", "1a"},
      {"loop as an object", "{% for x in l %}{{ loop }}{% endfor %}", R"({"l":[7]})",
       R"({"first":true,"index":1,"index0":0,"last":true,"length":1})"},
      {"else of an empty loop", "{% for x in l %}{{ x }}{% else %}none{% endfor %}",
       R"({"l":[]})", "none"},
      {"loop over items with fields",
       "{% for i in doc.items %}{{ i.name }}={{ i.sum }}\n{% endfor %}",
       R"({"doc":{"items":[{"name":"a","sum":1},{"name":"b","sum":2}]}})", "a=1\nb=2\n"},
  });
}

// `is defined` is true for a key holding null. The two default rows show that default() replaces
// only an absent key, not a false value. "filter binds tighter than +" reads as 1 + (l | length) =
// 3. "шт" | length counts 2 characters, not 4 bytes.
TEST(Language, TestsAndFilters) {
  run_table({
      {"defined", "{{ a is defined }}{{ b is defined }}{{ b is not defined }}{{ b is undefined }}",
       R"({"a":null})", "truefalsetruetrue"},
      {"not … is defined", "{% if not doc.x is defined %}absent{% endif %}", R"({"doc":{}})",
       "absent"},
      {"containing text", R"({% if m is containing("@") %}mail{% else %}phone{% endif %})",
       R"({"m":"a@b.ru"})", "mail"},
      {"containing, empty text", R"({% if m is containing("@") %}mail{% else %}phone{% endif %})",
       R"({"m":""})", "phone"},
      {"containing array element", "{{ l is containing(2) }}", R"({"l":[1,2]})", "true"},
      {"program test with argument", "{{ v is bit_set(1) }}{{ v is bit_set(0) }}{{ v is not bit_set(2) }}",
       R"({"v":6})", "truefalsefalse"},
      {"program test on absent value", "{{ v is bit_set(1) }}", "{}", "false"},
      {"starting_with / ending_with", "{{ s is starting_with('ab') }}{{ s is ending_with('x') }}",
       R"({"s":"abc"})", "truefalse"},
      {"date", R"({{ d | date(format="%d.%m.%y %H:%M") }})", R"({"d":"2021-03-04T05:06:07"})",
       "04.03.21 05:06"},
      {"date for a QR code", R"({{ d | date(format="%Y%m%dT%H%M") }})",
       R"({"d":"2021-03-04T05:06:07"})", "20210304T0506"},
      {"default of an absent key", R"({{ doc.x | default(value="-") }})", R"({"doc":{}})", "-"},
      {"default keeps a present false value", R"({{ doc.x | default(value="-") }})",
       R"({"doc":{"x":false}})", "false"},
      {"default then a filter", R"({{ doc.x | default(value="a") | wrap }})", R"({"doc":{}})", "<a>"},
      {"program filter with named arguments", R"({{ s | wrap(left="[", right="]") }})",
       R"({"s":"x"})", "[x]"},
      {"argument from the context", R"({{ s | wrap(left=l) }})", R"({"s":"x","l":"{"})", "{x>"},
      {"filter chain", R"x({{ s | wrap | wrap(left="(", right=")") }})x", R"({"s":"x"})", "(<x>)"},
      {"filter binds tighter than +", "{{ 1 + l | length }}", R"({"l":[1,2]})", "3"},
      {"join and length", R"({{ l | join(sep=", ") }} {{ "шт" | length }})", R"({"l":["a",1,2.5]})",
       "a, 1, 2.5 2"},
      {"trim", R"([{{ " a b " | trim }}])", "{}", "[a b]"},
  });
}

// Macros see only their parameters, not the render context (`doc is defined` is false inside one).
// Arguments are passed by name in any order. A macro's output is a text value that can be
// compared.
TEST(Language, Macros) {
  run_table({
      {"sibling macro, body keeps its line breaks",
       "{% macro m(x) %}\n<{{ x }}>\n{% endmacro m %}[{{ m(x=1) }}]", "{}", "[\n<1>\n]"},
      {"self:: call", "{% macro m(x) %}<{{ x }}>{% endmacro %}{{ self::m(x='a') }}", "{}", "<a>"},
      {"keyword arguments in any order",
       "{% macro m(a, b) %}{{ a }}{{ b }}{% endmacro m %}{{ m(b=2, a=1) }}", "{}", "12"},
      {"default parameter",
       "{% macro m(a, b='d') %}{{ a }}{{ b }}{% endmacro m %}{{ m(a=1) }}{{ m(a=1, b=2) }}", "{}",
       "1d12"},
      {"macro sees only its parameters",
       "{% macro m() %}{{ doc is defined }}{% endmacro m %}{{ m() }}", R"({"doc":{}})", "false"},
      {"macro calling a sibling",
       "{% macro a(x) %}a{{ b(x=x) }}{% endmacro a %}{% macro b(x) %}b{{ x }}{% endmacro b %}{{ a(x=1) }}",
       "{}", "ab1"},
      {"macro output compared",
       "{% macro m() %}x{% endmacro m %}{% if m() == 'x' %}T{% endif %}", "{}", "T"},
      {"dictionary-style macro trims its own white space",
       "{% macro op(id) -%}\n"
       "  {% if id == 1 %}ПРИХОД{% elif id == 2 %}ВОЗВРАТ ПРИХОДА{% endif %}\n"
       "{%- endmacro op %}\n"
       "[{{ op(id=2) }}][{{ op(id=9) }}]",
       "{}", "\n[ВОЗВРАТ ПРИХОДА][]"},
      {"passing an object", "{% macro m(o) %}{{ o.k }}{% endmacro %}{{ m(o=doc) }}",
       R"({"doc":{"k":"v"}})", "v"},
      {"recursion within the limit",
       "{% macro c(n) %}{% if n > 0 %}{{ n }}{{ c(n=n - 1) }}{% endif %}{% endmacro c %}{{ c(n=3) }}",
       "{}", "321"},
  });
}

// In the "dictionary-style macro" row the -%} and {%- around the body strip the spaces and line
// ends around the if. Only the line end after {% endmacro %} is left, so the output starts with
// "\n". id 9 matches no branch and gives "[]".
TEST(Language, WhiteSpaceControl) {
  run_table({
      {"no implicit trimming", "{% if true %}\n  a\n{% endif %}\n", "{}", "\n  a\n\n"},
      {"{%- trims before", "a  \n {%- if true %}b{% endif %}", "{}", "ab"},
      {"-%} trims after", "{% if true -%}  \n\t b{% endif %}", "{}", "b"},
      {"trims tabs, CR, LF", "a \t\r\n{%- if true %}b{% endif %}", "{}", "ab"},
      {"{{- and -}}", "x \n {{- 1 -}} \n y", "{}", "x1y"},
      {"{#- and -#}", "x\n {#- c -#}\n y", "{}", "xy"},
      {"a comment right after -%} stops the trim", "{% if true -%}{# c #}\n b{% endif %}", "{}",
       "\n b"},
      {"the trim ends at the comment", "{% if true -%}\n{# c #}\n b{% endif %}", "{}", "\n b"},
      {"a trim stops at an output tag", "{% if true -%}{{ '' }}  x{% endif %}", "{}", "  x"},
      {"trim on both sides of a text", "{% if true -%}  x  {%- endif %}", "{}", "x"},
      {"only white space is trimmed", "a{%- if true -%}b{%- endif -%}c", "{}", "abc"},
      {"non-breaking space is not trimmed", "{% if true -%}\xC2\xA0x{% endif %}", "{}",
       "\xC2\xA0x"},
      {"template's own leading and trailing line ends", "\n{{ 1 }}\n\n", "{}", "\n1\n\n"},
      {"raw", "{% raw %}{{ x }}{% if %}{% endraw %}", "{}", "{{ x }}{% if %}"},
      {"raw with trims", "a {%- raw -%} {{ x }} {%- endraw -%} b", "{}", "a{{ x }}b"},
      {"lines of markup", "{% if a -%}\n~|~КАССОВЫЙ ЧЕК\n{% endif -%}\n~|~{{ u }}\n",
       R"({"a":true,"u":"ООО"})", "~|~КАССОВЫЙ ЧЕК\n~|~ООО\n"},
      {"a tag inside a tag delimiter stays text", "{ {{ 1 }} }", "{}", "{ 1 }"},
      {"minus with spaces is subtraction", "{{ 3 - 1 }}", "{}", "2"},
  });
}

// Covers imports through a middle library and a three-level extends chain in one registry. All
// templates are added before one finalize, so imports and extends can name templates added later.
TEST(Language, ImportAndInheritance) {
  Registry r = make_registry();
  // For id 1 the nested if picks 20% or 18% from opts.nds20; id 2 gives 10%; any other id gives an
  // empty text, trimmed by the - marks.
  ASSERT_TRUE(r.add_template("dict.ptl",
                             "{% macro nds(id, opts) -%}\n"
                             "{% if id == 1 %}НДС {% if opts.nds20 %}20%{% else %}18%{% endif %}"
                             "{% elif id == 2 %}НДС 10%{% endif %}\n"
                             "{%- endmacro nds %}\n"
                             "{% macro join(l) %}{% for x in l %}{{ x }}{% if not loop.last %}, "
                             "{% endif %}{% endfor %}{% endmacro join %}\n"));
  ASSERT_TRUE(r.add_template("lib.ptl",
                             "{% import \"dict.ptl\" as dict %}"
                             "{% macro rate(item, opts) %}<{{ dict::nds(id=item.nds, opts=opts) }}>"
                             "{% endmacro rate %}"));
  ASSERT_TRUE(r.add_template("receipt.ptl",
                             "{% import \"lib.ptl\" as lib %}{% import \"dict.ptl\" as dict %}"
                             "{% for i in doc.items %}{{ lib::rate(item=i, opts=opts) }}{% endfor %}"
                             "|{{ dict::join(l=doc.phones) }}"));
  ASSERT_TRUE(r.add_template("base.txt",
                             "head\n{% block body %}base body{% endblock body %}\n"
                             "{% block foot %}base foot{% endblock %}\n"));
  // Text outside blocks in an extending template ("ignored text") is not printed; only its blocks
  // replace the parent's, and an import there still works inside its block.
  ASSERT_TRUE(r.add_template("child.txt",
                             "{% extends \"base.txt\" %}{% import \"dict.ptl\" as d %}"
                             "ignored text\n"
                             "{% block body %}child {{ doc.x }} {{ d::nds(id=2, opts=doc) }}"
                             "{% endblock body %}"));
  // super() in grandchild's body is child's body, wrapped as <child …>; its foot wraps base's
  // foot, because child does not override foot.
  ASSERT_TRUE(r.add_template("grandchild.txt",
                             "{% extends \"child.txt\" %}"
                             "{% block foot %}[{{ super() }}]{% endblock %}"
                             "{% block body %}<{{ super() }}>{% endblock %}"));
  ASSERT_TRUE(r.finalize()) << r.finalize().error().to_string();

  const json doc = json::parse(R"({"doc":{"x":"X","items":[{"nds":1},{"nds":2},{"nds":6}],
                                   "phones":["+7 1","+7 2"]},"opts":{"nds20":true}})");
  // Items with nds 1, 2 and 6 give "<НДС 20%>", "<НДС 10%>" and "<>"; .value() throws if rendering
  // failed, which fails the test.
  EXPECT_EQ(r.render("receipt.ptl", doc).value(), "<НДС 20%><НДС 10%><>|+7 1, +7 2");
  const json no_options = json::parse(R"({"doc":{"items":[{"nds":1}],"phones":[]},"opts":{}})");
  // With opts empty, opts.nds20 is absent and so false, giving 18%; an empty phone list joins to
  // nothing after "|".
  EXPECT_EQ(r.render("receipt.ptl", no_options).value(), "<НДС 18%>|");
  EXPECT_EQ(r.render("base.txt", doc).value(), "head\nbase body\nbase foot\n");
  // child's body uses doc.x = "X" and d::nds(id=2) = "НДС 10%"; foot is not overridden, so base's
  // foot is printed.
  EXPECT_EQ(r.render("child.txt", doc).value(), "head\nchild X НДС 10%\nbase foot\n");
  EXPECT_EQ(r.render("grandchild.txt", doc).value(),
            "head\n<child X НДС 10%>\n[base foot]\n");
}

}  // namespace
