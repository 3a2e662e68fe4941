// The document form every written 1C table has, the attribute kinds, and the small readers.

#include "api/data/common/attributes.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "util/log_capture.hpp"

namespace tessel_service::api::data::common {
namespace {

// The XML declaration each written document starts with. Every expected output here is this prefix
// followed directly by the element, with no line break between them.
constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="utf-8"?>)";

// Each writer given an absent value adds nothing, so the element carries no attributes and is
// written self-closed, with a space before "/>".
TEST(Attributes, ElementWithAllValuesAbsentIsSelfClosedWithoutAttributes) {
  Attributes attributes;
  write_int_attribute(attributes, "ShiftNumber", std::nullopt);
  write_opt_str_attribute(attributes, "DateTime", std::nullopt);
  write_opt_bool_attribute(attributes, "FNError", std::nullopt);
  write_opt_number_attribute(attributes, "CashBalance", std::nullopt);
  EXPECT_EQ(element_to_xml("Parameters", attributes).value(), std::string(kDeclaration) + "<Parameters />");
}

// Attributes come out in the order they were written, not sorted by name. An empty string is still
// written (X=""), the largest uint32 prints in full, false prints as "false", and 100.0 prints as
// "100" while 0.1 stays "0.1". In text, <, &, ", ' and > become entities and newline and carriage
// return become &#xA; and &#xD;, while the non-ASCII letter passes through unchanged.
TEST(Attributes, KindsAndOrder) {
  Attributes attributes;
  write_opt_str_attribute(attributes, "X", std::string());
  write_int_attribute(attributes, "N", 4294967295u);
  write_opt_bool_attribute(attributes, "B", false);
  write_opt_number_attribute(attributes, "D", 1234.5);
  write_opt_number_attribute(attributes, "W", 100.0);
  write_opt_number_attribute(attributes, "F", 0.1);
  write_str_attribute(attributes, "T", "a<b&\"c\"'\n\r>Ж");
  EXPECT_EQ(element_to_xml("E", attributes).value(),
            std::string(kDeclaration) +
                R"(<E X="" N="4294967295" B="false" D="1234.5" W="100" F="0.1" T="a&lt;b&amp;&quot;c&quot;&apos;&#xA;&#xD;&gt;Ж" />)");
}

// Invalid UTF-8 is caught when the element is turned into a document, not when the attribute is
// added. The result is WriteXmlError, with exactly one warning logged under the utf8 error prefix.
TEST(Attributes, TextThatIsNotUtf8IsAWriteError) {
  util::log::LogCapture log;
  Attributes attributes;
  write_str_attribute(attributes, "T", "\xC0\xAF");
  const auto written = element_to_xml("E", attributes);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), ApiError(ApiError::WriteXmlError{}));
  EXPECT_EQ(log.lines("warning [tessel_service::api::data::common] utf8 error: ").size(), 1u);
}

// Absent stays absent, and a present number becomes its decimal text, zero included.
TEST(Attributes, OptionalNumberText) {
  EXPECT_EQ(optional_number_text(std::nullopt), std::nullopt);
  EXPECT_EQ(optional_number_text(0), "0");
  EXPECT_EQ(optional_number_text(7), "7");
}

// Turns name/value pairs into the XmlAttribute list the readers take, keeping their order.
std::vector<XmlAttribute> list(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  std::vector<XmlAttribute> out;
  for (const auto& [name, value] : pairs) out.push_back({name, value});
  return out;
}

// Names match case-sensitively, so "text" is not "Text". An empty Text and an empty BarcodeType
// stay present as empty strings, but an empty Name becomes absent, the same as non_empty_text
// gives for "".
TEST(Attributes, Readers) {
  EXPECT_EQ(text_attribute(list({{"Text", ""}})), std::string());
  EXPECT_EQ(text_attribute(list({{"text", "x"}})), std::nullopt);
  EXPECT_EQ(barcode_attributes(list({{"BarcodeType", ""}, {"Barcode", "123"}})), (BarcodeAttributes{"", "123"}));
  EXPECT_EQ(name_value_attributes(list({{"Name", ""}, {"Value", "x"}})), (NameValueAttributes{std::nullopt, "x"}));
  EXPECT_EQ(non_empty_text(""), std::nullopt);
  EXPECT_EQ(non_empty_text("a"), "a");
  // Booleans: only "true" is true.
  EXPECT_EQ(bool_attribute(list({{"B", "true"}}), "B"), true);
  // Every spelling other than exact lowercase "true" reads as false, the empty value included;
  // only a missing attribute gives absent.
  for (std::string_view other : {"True", "1", "", "TRUE"}) EXPECT_EQ(bool_attribute(list({{"B", other}}), "B"), false);
  EXPECT_EQ(bool_attribute(list({}), "B"), std::nullopt);
}

// Absent and empty input give absent, and a valid value comes back as the original text rather
// than the decoded bytes. None of these log. Only text that fails to decode logs, once, at error
// level, with the input quoted in the message.
TEST(Attributes, Base64Text) {
  util::log::LogCapture log;
  EXPECT_EQ(base64_text(std::nullopt), std::nullopt);
  EXPECT_EQ(base64_text(""), std::nullopt);
  EXPECT_EQ(base64_text("AAA="), std::nullopt);  // two zero bytes
  EXPECT_EQ(base64_text("AQI="), "AQI=");
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(base64_text("!!"), std::nullopt);
  const auto lines = log.lines("error [tessel_service::api::data::common] Ошибка при декодировании base64-строки '!!': ");
  EXPECT_EQ(lines.size(), 1u);
}

}  // namespace
}  // namespace tessel_service::api::data::common
