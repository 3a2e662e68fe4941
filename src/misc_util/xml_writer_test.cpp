/*
 * Checks the writer's exact output form: the declaration directly followed by markup, " />" for
 * empty elements, and attributes in the given order. It also checks the seven escaped characters,
 * each failure kind, and the shortest fixed form of doubles.
 */
#include "misc_util/xml_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace misc_util::xml {
namespace {

TEST(XmlWriter, EmptyElementClosesInItsStartTagWithABlank) {
  Writer writer;
  writer.start_element("Parameters");
  // end_element returns std::expected<void, WriteError>, which tests true on success.
  ASSERT_TRUE(writer.end_element());
  EXPECT_EQ(writer.finish().value(), R"(<?xml version="1.0" encoding="utf-8"?><Parameters />)");
}

TEST(XmlWriter, NestedElementsOnOneLineAttributesInOrder) {
  Writer writer;
  writer.start_element("Settings");
  const std::vector<Attribute> group{{"Caption", "Параметры"}};
  writer.start_element("Group", group);
  // The empty value shows that an attribute without text is still written, as Empty="".
  const std::vector<Attribute> parameter{{"Name", "ofdPort"}, {"Caption", "Порт"}, {"Empty", ""}};
  writer.start_element("Parameter", parameter);
  ASSERT_TRUE(writer.end_element());
  ASSERT_TRUE(writer.end_element());
  ASSERT_TRUE(writer.end_element());
  EXPECT_EQ(writer.finish().value(),
            R"(<?xml version="1.0" encoding="utf-8"?><Settings><Group Caption="Параметры">)"
            R"(<Parameter Name="ofdPort" Caption="Порт" Empty="" /></Group></Settings>)");
}

TEST(XmlWriter, EscapesTheSevenCharactersOnly) {
  std::string out;
  // The tab, the Cyrillic letter and the slash must come out unchanged, which shows that only the
  // seven characters are escaped.
  escape_attribute(out, "a&b<c>d\"e'f\ng\rh\tЖ/");
  EXPECT_EQ(out, "a&amp;b&lt;c&gt;d&quot;e&apos;f&#xA;g&#xD;h\tЖ/");
}

TEST(XmlWriter, Failures) {
  {
    Writer writer;
    EXPECT_EQ(writer.end_element().error().kind, WriteError::Kind::unbalanced);
  }
  {
    Writer writer;
    writer.start_element("A");
    EXPECT_EQ(writer.finish().error().kind, WriteError::Kind::unbalanced);
  }
  {
    Writer writer;
    EXPECT_EQ(writer.finish().error().kind, WriteError::Kind::unbalanced);
  }
  {
    Writer writer;
    const std::vector<Attribute> bad{{"Text", "\xFF"}};
    writer.start_element("A", bad);
    ASSERT_TRUE(writer.end_element());
    const auto result = writer.finish();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, WriteError::Kind::not_utf8);
    // The error text names no byte of the document: the 0xFF that made it fail must not appear in
    // it.
    EXPECT_EQ(result.error().text.find('\xFF'), std::string::npos);
  }
}

TEST(XmlWriter, DoublesInTheirShortestFixedForm) {
  const std::pair<double, std::string_view> cases[] = {
      {1234.5, "1234.5"}, {100.0, "100"}, {0.1, "0.1"}, {1999 * 0.01, "19.990000000000002"},
      {57 * 0.01, "0.5700000000000001"}, {0.0, "0"}, {-3.0, "-3"}, {1e20, "100000000000000000000"},
      {1e-7, "0.0000001"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(format_double(value), text) << value;
}

}  // namespace
}  // namespace misc_util::xml
