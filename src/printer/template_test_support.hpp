#pragma once
// Test tables of the built-in print templates: a "doc" and "opts" fixture, and the exact markup
// the template must produce, written as its printed lines (each line is followed by one line end
// in the text, so {"", "A"} is the text "\nA\n"). Every case is then run through the rest of the
// printing pipeline (markup parser, line layout, command generator) to prove the markup valid.

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "docs_parser/parse.hpp"
#include "printer/command_generator.hpp"
#include "printer/formatter.hpp"
#include "printer/parser.hpp"
#include "printer/render_ffd2.hpp"
#include "printer/renderer.hpp"

namespace printer::template_test {

// The registry of the compiled-in templates and `extra` (no disk templates); a failure to build
// it fails the test and gives an empty registry.
inline renderer::Registry registry_with(std::span<const renderer::BuiltinTemplate> extra) {
  std::vector<renderer::BuiltinTemplate> templates(renderer::builtin_templates().begin(),
                                                   renderer::builtin_templates().end());
  templates.insert(templates.end(), extra.begin(), extra.end());
  auto built = renderer::init_templates("/nonexistent-template-folder", templates);
  if (!built) {
    ADD_FAILURE() << built.error().to_string();
    return renderer::Registry{};
  }
  return std::move(*built);
}

// The registry of the compiled-in templates, as the program builds it (no disk templates).
inline const renderer::Registry& registry() {
  static const renderer::Registry instance = registry_with({});
  return instance;
}

// `lines`, each followed by a line end.
inline std::string text_of(const std::vector<std::string_view>& lines) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

// `count` empty lines: the tape feed after a document.
inline std::vector<std::string_view> empty_lines(std::size_t count) {
  return std::vector<std::string_view>(count, std::string_view());
}

// `a` followed by `b`.
inline std::vector<std::string_view> operator+(std::vector<std::string_view> a, const std::vector<std::string_view>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Case {
  std::string name;
  std::string doc;   // JSON
  std::string opts;  // JSON
  std::vector<std::string_view> lines;
  // The fixture holds keys the FFD 1.05 record does not know: not printed through render_ffd2.
  bool direct_only = false;
};

inline std::expected<std::string, template_engine::Error> render(std::string_view name, const nlohmann::json& doc,
                                                                 const nlohmann::json& opts) {
  nlohmann::json context = nlohmann::json::object();
  context["doc"] = doc;
  context["opts"] = opts;
  return registry().render(name, context);
}

// The markup `text` through the markup parser, the layout at both paper widths and the command
// generator; fails the test (naming `what`) when the markup is not valid.
inline void expect_printable(std::string_view what, const std::string& text, std::size_t expected_lines) {
  auto lines = parser::parse(text);
  ASSERT_TRUE(lines.has_value()) << what << ": " << lines.error().to_string();
  EXPECT_EQ(lines->size(), expected_lines) << what;
  for (unsigned width : {formatter::kSmallFontWidth, formatter::kNormalFontWidth}) {
    const auto formatted = formatter::format(*lines, width);
    EXPECT_GE(formatted.size(), lines->size()) << what;
    EXPECT_FALSE(command_generator::generate(formatted, PrintFormSettings{}, false).empty()) << what;
  }
}

// The FFD 1.05 document of kind `kind` ("receipt", ...) with the JSON body `body`, or none when
// the body does not read as one.
inline std::optional<docs_parser::ffd2::Document> ffd2_document(std::string_view kind, const nlohmann::json& body) {
  nlohmann::json wrapped = nlohmann::json::object();
  wrapped[std::string(kind)] = body;
  auto document = docs_parser::parse_ffd2(wrapped);
  if (!document) return std::nullopt;
  return std::move(*document);
}

// Renders every case with template `name`, compares the text and runs it through the pipeline.
// With `ffd2_kind`, each fixture (but a direct_only one) is also read as that FFD 1.05 document
// and printed through render_ffd2, which must give the same text.
inline void run_cases(std::string_view name, const std::vector<Case>& cases,
                      std::optional<std::string_view> ffd2_kind = std::nullopt) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const nlohmann::json doc = nlohmann::json::parse(c.doc);
    const nlohmann::json opts = nlohmann::json::parse(c.opts);
    const std::string expected = text_of(c.lines);
    auto text = render(name, doc, opts);
    ASSERT_TRUE(text.has_value()) << text.error().to_string();
    EXPECT_EQ(*text, expected);
    expect_printable(c.name, *text, c.lines.size());

    if (!ffd2_kind || c.direct_only) continue;
    auto document = ffd2_document(*ffd2_kind, doc);
    ASSERT_TRUE(document.has_value()) << "the fixture is no " << *ffd2_kind;
    EXPECT_EQ(renderer::ffd2_template_name(*document), name);
    auto through_context = renderer::render_ffd2(registry(), *document, opts);
    ASSERT_TRUE(through_context.has_value()) << through_context.error().text();
    EXPECT_EQ(*through_context, expected) << "through render_ffd2";
  }
}

// A fixture the template must refuse: rendering fails with the engine error `kind`.
struct FailureCase {
  std::string name;
  std::string doc;  // JSON
  template_engine::ErrorKind kind;
};

inline void run_failures(std::string_view name, const std::vector<FailureCase>& cases) {
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = render(name, nlohmann::json::parse(c.doc), nlohmann::json::object());
    ASSERT_FALSE(text.has_value()) << *text;
    EXPECT_EQ(text.error().kind, c.kind) << text.error().to_string();
  }
}

// One failure case per key of `needed`: the document `doc` (JSON) without that key, which the
// template must refuse as an absent value.
inline std::vector<FailureCase> missing_key_failures(const std::string& doc,
                                                     std::initializer_list<const char*> needed) {
  std::vector<FailureCase> cases;
  for (const char* key : needed) {
    nlohmann::json broken = nlohmann::json::parse(doc);
    broken.erase(key);
    cases.push_back({std::string("without ") + key, broken.dump(), template_engine::ErrorKind::absent_value});
  }
  return cases;
}

}  // namespace printer::template_test
