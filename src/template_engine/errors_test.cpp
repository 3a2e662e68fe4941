// Failures: each names the template, the line and column, and the cause.

#include <gtest/gtest.h>

#include "template_engine/template_engine.hpp"

namespace {

using nlohmann::json;
using template_engine::Error;
using template_engine::ErrorKind;
using template_engine::Registry;

// One row of the table: the templates are added in the order listed, context is parsed as JSON,
// and a column of 0 skips the column check.
struct ErrorCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> templates;  // the last one is rendered
  const char* context;
  ErrorKind kind;
  const char* where;  // template named by the error
  std::uint32_t line;
  std::uint32_t column;
  const char* cause;  // part of the message
};

// Adds, finalizes and renders; returns the first error.
std::optional<Error> first_error(const ErrorCase& c) {
  Registry r;
  r.add_test("bit_set", [](const json*, const json&) -> std::expected<bool, std::string> {
    return false;
  });
  for (const auto& [name, text] : c.templates) {
    // Stops at the first failing add, so syntax cases report their error here and never reach
    // finalize.
    if (auto a = r.add_template(name, text); !a) return a.error();
  }
  // Errors found across templates, such as a missing import or an extends cycle, come from
  // finalize.
  if (auto f = r.finalize(); !f) return f.error();
  auto out = r.render(c.templates.back().first, json::parse(c.context));
  if (!out) return out.error();
  // No error at all makes the ASSERT in the loop fail for that case.
  return std::nullopt;
}

TEST(Errors, NameTemplateLineColumnAndCause) {
  const ErrorCase cases[] = {
      // syntax
      {"unclosed output tag", {{"a.ptl", "ab\n  {{ x"}}, "{}", ErrorKind::syntax, "a.ptl", 2, 3,
       "unclosed tag"},
      {"unclosed statement tag", {{"a.ptl", "{% if x"}}, "{}", ErrorKind::syntax, "a.ptl", 1, 1,
       "unclosed tag"},
      {"unclosed comment", {{"a.ptl", "x{# note"}}, "{}", ErrorKind::syntax, "a.ptl", 1, 2,
       "unclosed comment"},
      {"if without endif", {{"a.ptl", "\n{% if x %}y"}}, "{}", ErrorKind::syntax, "a.ptl", 2, 1,
       "missing \"endif\""},
      {"for without endfor", {{"a.ptl", "{% for x in l %}"}}, "{}", ErrorKind::syntax, "a.ptl", 1,
       1, "missing \"endfor\""},
      {"wrong end-macro name", {{"d.ptl", "{% macro nds(id) %}x\n{% endmacro ndz %}"}}, "{}",
       ErrorKind::syntax, "d.ptl", 2, 13, "closes macro \"nds\""},
      {"macro without endmacro", {{"d.ptl", "{% macro m() %}x"}}, "{}", ErrorKind::syntax, "d.ptl",
       1, 1, "missing \"endmacro\""},
      {"endif alone", {{"a.ptl", "x{% endif %}"}}, "{}", ErrorKind::syntax, "a.ptl", 1, 5,
       "without a matching opening tag"},
      {"unknown statement", {{"a.ptl", "{% include 'x' %}"}}, "{}", ErrorKind::syntax, "a.ptl", 1,
       4, "unknown statement"},
      {"column counts characters", {{"a.ptl", "Чек {{ 1 + }}"}}, "{}", ErrorKind::syntax, "a.ptl",
       1, 12, "expected a value"},
      {"unclosed string", {{"a.ptl", "{{ 'abc }}"}}, "{}", ErrorKind::syntax, "a.ptl", 1, 4,
       "unclosed string"},
      {"positional filter argument", {{"a.ptl", "{{ d | date('%d') }}"}}, "{}", ErrorKind::syntax,
       "a.ptl", 1, 13, "must be named"},
      {"macro inside if", {{"a.ptl", "{% if x %}{% macro m() %}{% endmacro %}{% endif %}"}}, "{}",
       ErrorKind::syntax, "a.ptl", 1, 11, "top level"},
      {"super outside a block", {{"a.ptl", "{{ super() }}"}}, "{}", ErrorKind::syntax, "a.ptl", 1,
       4, "outside a block"},
      {"macro defined twice", {{"a.ptl", "{% macro m() %}{% endmacro %}{% macro m() %}{% endmacro %}"}},
       "{}", ErrorKind::syntax, "a.ptl", 1, 30, "defined twice"},
      {"trailing tokens", {{"a.ptl", "{% else x %}"}}, "{}", ErrorKind::syntax, "a.ptl", 1, 4,
       "without a matching"},
      // resolution
      {"import of a missing template", {{"r.ptl", "\n{% import \"dict.ptl\" as dict %}"}}, "{}",
       ErrorKind::unknown_template, "r.ptl", 2, 1, "unknown template \"dict.ptl\""},
      {"unknown namespace", {{"r.ptl", "{{ dict::m() }}"}}, "{}", ErrorKind::unresolved, "r.ptl", 1,
       4, "unknown namespace"},
      {"unknown macro", {{"d.ptl", ""}, {"r.ptl", "{% import 'd.ptl' as d %}{{ d::m() }}"}}, "{}",
       ErrorKind::unresolved, "r.ptl", 1, 29, "has no macro \"m\""},
      {"unknown macro parameter",
       {{"r.ptl", "{% macro m(a) %}{% endmacro %}{{ m(a=1, b=2) }}"}}, "{}",
       ErrorKind::unresolved, "r.ptl", 1, 41, "no parameter \"b\""},
      {"missing macro argument", {{"r.ptl", "{% macro m(a) %}{% endmacro %}{{ m() }}"}}, "{}",
       ErrorKind::unresolved, "r.ptl", 1, 34, "needs the argument \"a\""},
      {"unknown filter", {{"r.ptl", "{{ 1 | nope }}"}}, "{}", ErrorKind::unresolved, "r.ptl", 1, 6,
       "unknown filter"},
      {"unknown test", {{"r.ptl", "{{ 1 is nope }}"}}, "{}", ErrorKind::unresolved, "r.ptl", 1, 6,
       "unknown test"},
      {"extends cycle", {{"a.txt", "{% extends 'b.txt' %}"}, {"b.txt", "{% extends 'a.txt' %}"}},
       "{}", ErrorKind::unresolved, "a.txt", 1, 1, "cycle"},
      // rendering
      {"absent key printed", {{"r.ptl", "line\n  {{ doc.user }}"}}, R"({"doc":{}})",
       ErrorKind::absent_value, "r.ptl", 2, 6, "`doc.user` printed"},
      {"absent key compared", {{"r.ptl", "{% if doc.code == 4 %}{% endif %}"}}, R"({"doc":{}})",
       ErrorKind::absent_value, "r.ptl", 1, 7, "`doc.code` compared"},
      {"absent key in arithmetic", {{"r.ptl", "{{ n + 1 }}"}}, "{}", ErrorKind::absent_value,
       "r.ptl", 1, 4, "`n` used in arithmetic"},
      {"absent key filtered", {{"r.ptl", "{{ d | date }}"}}, "{}", ErrorKind::absent_value, "r.ptl",
       1, 4, "`d` passed to filter \"date\""},
      {"absent key used as an index", {{"r.ptl", "{{ a[k] }}"}}, R"({"a":{}})",
       ErrorKind::absent_value, "r.ptl", 1, 6, "`k` used as an index"},
      {"absent key iterated", {{"r.ptl", "{% for x in doc.items %}{% endfor %}"}}, R"({"doc":{}})",
       ErrorKind::absent_value, "r.ptl", 1, 13, "iterated"},
      {"absent key passed to a macro", {{"r.ptl", "{% macro m(a) %}{% endmacro %}{{ m(a=x) }}"}},
       "{}", ErrorKind::absent_value, "r.ptl", 1, 38, "passed as \"a\""},
      {"absent key inside an imported macro",
       {{"d.ptl", "{% macro m(o) %}\n{{ o.name }}{% endmacro %}"},
        {"r.ptl", "{% import 'd.ptl' as d %}{{ d::m(o=doc) }}"}},
       R"({"doc":{}})", ErrorKind::absent_value, "d.ptl", 2, 4, "`o.name` printed"},
      {"bad date text", {{"r.ptl", "{{ d | date(format='%d.%m.%y') }}"}},
       R"({"d":"2021-02-30T00:00:00"})", ErrorKind::filter, "r.ptl", 1, 6,
       "not a date of the form YYYY-MM-DDTHH:MM:SS"},
      {"date of a number", {{"r.ptl", "{{ d | date }}"}}, R"({"d":1614834367})", ErrorKind::filter,
       "r.ptl", 1, 6, "not unsigned integer"},
      {"containing on an absent value", {{"r.ptl", "{{ m is containing('@') }}"}}, "{}",
       ErrorKind::test, "r.ptl", 1, 6, "absent"},
      {"ordering a text and a number", {{"r.ptl", "{{ 'a' < 1 }}"}}, "{}", ErrorKind::type, "r.ptl",
       1, 8, "cannot order text and integer"},
      {"adding texts", {{"r.ptl", "{{ 'a' + 'b' }}"}}, "{}", ErrorKind::type, "r.ptl", 1, 8,
       "cannot add"},
      {"iterating a number", {{"r.ptl", "{% for x in 5 %}{% endfor %}"}}, "{}", ErrorKind::type,
       "r.ptl", 1, 13, "cannot iterate over integer"},
      {"iterating an object with one variable", {{"r.ptl", "{% for x in o %}{% endfor %}"}},
       R"({"o":{"a":1}})", ErrorKind::type, "r.ptl", 1, 1, "two loop variables"},
      {"endless recursion", {{"r.ptl", "{% macro m() %}{{ m() }}{% endmacro %}{{ m() }}"}}, "{}",
       ErrorKind::limit, "r.ptl", 1, 19, "nested more than 64"},
      {"super without a parent block", {{"r.ptl", "{% block b %}{{ super() }}{% endblock %}"}}, "{}",
       ErrorKind::unresolved, "r.ptl", 1, 17, "no parent definition"},
  };
  for (const ErrorCase& c : cases) {
    auto error = first_error(c);
    ASSERT_TRUE(error.has_value()) << c.name;
    EXPECT_EQ(error->kind, c.kind) << c.name << ": " << error->to_string();
    EXPECT_EQ(error->template_name, c.where) << c.name;
    EXPECT_EQ(error->line, c.line) << c.name << ": " << error->to_string();
    if (c.column != 0) {
      EXPECT_EQ(error->column, c.column) << c.name << ": " << error->to_string();
    }
    // cause only has to appear inside the message, so the messages may carry more text around it.
    EXPECT_NE(error->message.find(c.cause), std::string::npos) << c.name << ": " << error->to_string();
  }
}

TEST(Errors, IntegerOverflowIsAnErrorNotAWrap) {
  Registry r;
  // The + operator keeps exact results: int64 max + 1 becomes the unsigned value
  // 9223372036854775808, uint64 max - 1 + 1 reaches uint64 max, and one more step fails as a type
  // error rather than wrapping.
  ASSERT_TRUE(r.add_template("a", "{{ n + 1 }}"));
  ASSERT_TRUE(r.finalize());
  // A result beyond the signed range is still exact, as an unsigned integer.
  EXPECT_EQ(r.render("a", json{{"n", std::numeric_limits<std::int64_t>::max()}}).value(),
            "9223372036854775808");
  EXPECT_EQ(r.render("a", json{{"n", std::numeric_limits<std::uint64_t>::max() - 1}}).value(),
            "18446744073709551615");
  auto over = r.render("a", json{{"n", std::numeric_limits<std::uint64_t>::max()}});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, ErrorKind::type);
  EXPECT_NE(over.error().message.find("overflow"), std::string::npos);

  // A template added after finalize needs finalize again before render will accept it.
  ASSERT_TRUE(r.add_template("b", "{{ n - 1 }}"));
  ASSERT_TRUE(r.finalize());
  // int64 min - 1 lies below every representable integer, so it fails instead of wrapping.
  auto under = r.render("b", json{{"n", std::numeric_limits<std::int64_t>::min()}});
  ASSERT_FALSE(under);
  EXPECT_EQ(under.error().kind, ErrorKind::type);
}

TEST(Errors, UnknownTemplateAndUnfinalizedRegistry) {
  Registry r;
  ASSERT_TRUE(r.add_template("a.ptl", "x"));
  // Rendering before any finalize fails as not_finalized, even for a template that parsed.
  auto early = r.render("a.ptl", json::object());
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().kind, ErrorKind::not_finalized);

  ASSERT_TRUE(r.finalize());
  auto unknown = r.render("missing.ptl", json::object());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, ErrorKind::unknown_template);
  EXPECT_EQ(unknown.error().template_name, "missing.ptl");
  EXPECT_EQ(unknown.error().to_string(), "missing.ptl: unknown template \"missing.ptl\"");

  // Adding a filter after finalize also counts as a change that needs a new finalize.
  r.add_filter("f", [](const json& v, const json&) -> std::expected<json, std::string> { return v; });
  EXPECT_EQ(r.render("a.ptl", json::object()).error().kind, ErrorKind::not_finalized);
}

TEST(Errors, ToStringPlacesTheError) {
  Registry r;
  ASSERT_TRUE(r.add_template("r.ptl", "\n\n   {{ doc.user }}"));
  ASSERT_TRUE(r.finalize());
  auto out = r.render("r.ptl", json{{"doc", json::object()}});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().to_string(), "r.ptl:3:7: absent value `doc.user` printed");
}

TEST(Errors, ProgramFilterFailuresAndExceptionsBecomeErrors) {
  Registry r;
  r.add_filter("refuse", [](const json&, const json&) -> std::expected<json, std::string> {
    return std::unexpected("not today");
  });
  // at() throws on a missing key; render turns the thrown exception into a filter error instead of
  // letting it escape.
  r.add_filter("throws", [](const json& v, const json&) -> std::expected<json, std::string> {
    return v.at("missing");
  });
  ASSERT_TRUE(r.add_template("a", "{{ 1 | refuse }}"));
  ASSERT_TRUE(r.add_template("b", "{{ o | throws }}"));
  ASSERT_TRUE(r.finalize());
  auto a = r.render("a", json::object());
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().kind, ErrorKind::filter);
  // The program's text is prefixed with the filter's quoted name.
  EXPECT_EQ(a.error().message, "filter \"refuse\": not today");
  auto b = r.render("b", json{{"o", json::object()}});
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().kind, ErrorKind::filter);
}

TEST(Errors, FailedAddKeepsThePreviousTemplate) {
  Registry r;
  ASSERT_TRUE(r.add_template("a", "old"));
  // The failed add leaves the earlier text registered, which is what gets rendered after finalize.
  ASSERT_FALSE(r.add_template("a", "{{ broken"));
  ASSERT_TRUE(r.finalize());
  EXPECT_EQ(r.render("a", json::object()).value(), "old");
}

TEST(Errors, StepAndOutputLimitsStopRunawayTemplates) {
  Registry r;
  // The step budget of 100,000 stops "boom" long before its 2^30 calls. "big" would write 12 × 12
  // × 10 = 1440 bytes, which is over the 1000-byte output limit.
  r.set_limits({.max_macro_depth = 64, .max_output_bytes = 1000, .max_steps = 100'000});
  // Each level calls the next twice: 2^30 calls without the budget.
  ASSERT_TRUE(r.add_template("boom", "{% macro m(n) %}{% if n > 0 %}{{ m(n=n-1) }}{{ m(n=n-1) }}"
                                     "{% endif %}{% endmacro %}{{ m(n=30) }}"));
  ASSERT_TRUE(r.add_template("big", "{% for a in l %}{% for b in l %}xxxxxxxxxx{% endfor %}{% endfor %}"));
  ASSERT_TRUE(r.finalize());
  auto boom = r.render("boom", json::object());
  ASSERT_FALSE(boom);
  EXPECT_EQ(boom.error().kind, template_engine::ErrorKind::limit);
  auto big = r.render("big", json{{"l", json::array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})}});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, template_engine::ErrorKind::limit);
}

}  // namespace
