#pragma once
// Test tables of the FFD 1.2 templates: a document fixture with its print options, the exact
// markup its template must produce and the lines it prints after the markup parser and the line
// layout at 32 characters.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "docs_parser/ffd4/document.hpp"
#include "printer/formatter.hpp"
#include "printer/parser.hpp"
#include "printer/render_ffd4.hpp"
#include "printer/renderer.hpp"
#include "printer/template_test_support.hpp"
#include "util/cp866.hpp"

namespace printer::ffd4_test {

using template_test::registry;

// The FFD 1.2 document of kind `kind_key` ("receipt", ...) with the JSON body `body`.
inline docs_parser::ffd4::Document document(std::string_view kind_key, const nlohmann::json& body) {
  auto read = docs_parser::parse_ffd4(nlohmann::json{{std::string(kind_key), body}});
  if (!read) {
    ADD_FAILURE() << "not an FFD 1.2 " << kind_key << ": " << read.error().msg << " " << body.dump();
    return docs_parser::ffd4::Document{};
  }
  return std::move(*read);
}

// One printed line in the notation of the markup: the line block of its attributes when they
// are not plain ("~|~", "~HW~", "~|C[QR]~", "~>~"), then its text decoded from code page 866.
inline std::string printed(const formatter::FormattedLine& line) {
  std::string block;
  if (line.alignment == Alignment::CENTER) block += "|";
  if (line.alignment == Alignment::RIGHT) block += ">";
  if (line.bold) block += "B";
  if (line.double_height) block += "H";
  if (line.double_width) block += "W";
  if (line.barcode) block += "C[" + std::string(to_string(*line.barcode)) + "]";
  const std::string text =
      util::cp866::decode(std::string_view(reinterpret_cast<const char*>(line.data.data()), line.data.size()));
  return block.empty() ? text : "~" + block + "~" + text;
}

// Every document ends with five empty lines: its text ends with six line ends.
inline constexpr std::string_view kTapeFeed = "\n\n\n\n\n\n";

struct Case {
  std::string name;
  std::string kind;  // kind key of the document
  std::string body;  // JSON body of the document
  std::string opts;  // JSON print options
  // The markup lines, without the closing empty lines: the text is the lines joined by line ends,
  // then kTapeFeed.
  std::vector<std::string_view> lines;
  // The lines printed at 32 characters (printed()), without the five closing empty lines.
  std::vector<std::string_view> printed;
};

inline std::string markup_of(const Case& c) {
  std::string text;
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += c.lines[i];
  }
  return text += kTapeFeed;
}

inline std::string render(const Case& c) {
  auto text = renderer::render_ffd4(registry(), document(c.kind, nlohmann::json::parse(c.body)),
                                    nlohmann::json::parse(c.opts));
  if (!text) {
    ADD_FAILURE() << c.name << ": " << text.error().text();
    return {};
  }
  return std::move(*text);
}

// The fixture's document renders to exactly its markup.
inline void expect_markup(const Case& c) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(render(c), markup_of(c));
}

// The fixture's rendered markup parses and prints exactly its printed lines at 32 characters.
inline void expect_printed(const Case& c) {
  SCOPED_TRACE(c.name);
  auto lines = parser::parse(render(c));
  ASSERT_TRUE(lines) << lines.error().to_string();
  std::vector<std::string> got;
  for (const auto& line : formatter::format(*lines, formatter::kNormalFontWidth)) got.push_back(printed(line));
  std::vector<std::string> expected(c.printed.begin(), c.printed.end());
  expected.insert(expected.end(), 5, std::string());
  EXPECT_EQ(got, expected);
}

}  // namespace printer::ffd4_test
