// The print form settings in their JSON form.

#include "printer/print_form_settings.hpp"

#include <gtest/gtest.h>

namespace printer {
namespace {

using nlohmann::json;

// Unknown keys are ignored at both levels and are not written back; "receiptBottom" keeps no
// "unknown" and gains no "text".
TEST(PrintFormSettings, ReadsEveryKey) {
  const json value = json::parse(R"({
    "globalFont": "B",
    "receiptTop": {"text": "ООО Ромашка\nИНН 7700000000", "alignment": "left", "font": "B",
                   "image": "Qk0=", "imagePosition": "before"},
    "receiptBottom": {"alignment": "right", "font": "A", "imagePosition": "after", "unknown": 1},
    "somethingElse": [1, 2]
  })");
  auto settings = read_print_form_settings(value);
  ASSERT_TRUE(settings) << settings.error();
  EXPECT_EQ(settings->globalFont, Font::B);
  ASSERT_TRUE(settings->receiptTop);
  EXPECT_EQ(settings->receiptTop->text, "ООО Ромашка\nИНН 7700000000");
  EXPECT_EQ(settings->receiptTop->alignment, Alignment::LEFT);
  EXPECT_EQ(settings->receiptTop->font, Font::B);
  EXPECT_EQ(settings->receiptTop->image, "Qk0=");
  EXPECT_EQ(settings->receiptTop->imagePosition, ImagePosition::before);
  ASSERT_TRUE(settings->receiptBottom);
  EXPECT_FALSE(settings->receiptBottom->text);
  EXPECT_EQ(settings->receiptBottom->alignment, Alignment::RIGHT);
  EXPECT_EQ(settings->receiptBottom->font, Font::A);
  EXPECT_EQ(settings->receiptBottom->imagePosition, ImagePosition::after);
  // The stored-picture block never comes from JSON.
  EXPECT_FALSE(settings->stored_pictures);

  // Writing and reading again must reproduce the same settings.
  json written = to_json(*settings);
  EXPECT_EQ(read_print_form_settings(written).value(), *settings);
  EXPECT_FALSE(written["receiptBottom"].contains("unknown"));
  EXPECT_FALSE(written["receiptBottom"].contains("text"));
}

// An empty object and explicit nulls both give default settings, whose width is the normal font's
// 32.
TEST(PrintFormSettings, EmptyAndNullMeanAbsent) {
  auto empty = read_print_form_settings(json::object());
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, PrintFormSettings{});
  EXPECT_EQ(paper_width(*empty), 32u);
  auto nulls = read_print_form_settings(json{{"globalFont", nullptr}, {"receiptTop", nullptr}});
  ASSERT_TRUE(nulls);
  EXPECT_EQ(*nulls, PrintFormSettings{});
  EXPECT_EQ(to_json(PrintFormSettings{}), json::object());
}

TEST(PrintFormSettings, WidthFollowsTheGlobalFont) {
  EXPECT_EQ(paper_width(read_print_form_settings(json{{"globalFont", "A"}}).value()), 32u);
  EXPECT_EQ(paper_width(read_print_form_settings(json{{"globalFont", "B"}}).value()), 42u);
}

// Refused in turn: a non-object top level, an unknown font word, a non-string font, a non-object
// fragment, an unknown alignment, a non-string text, an unknown image position, and a lower-case
// font word.
TEST(PrintFormSettings, WrongValuesAreRefused) {
  for (const char* text : {R"([])", R"({"globalFont": "C"})", R"({"globalFont": 1})",
                           R"({"receiptTop": "text"})", R"({"receiptTop": {"alignment": "middle"}})",
                           R"({"receiptBottom": {"text": 5}})", R"({"receiptBottom": {"imagePosition": "under"}})",
                           R"({"receiptBottom": {"font": "b"}})"}) {
    EXPECT_FALSE(read_print_form_settings(json::parse(text))) << text;
  }
  // A fragment fault carries its key as a prefix before read_word's message.
  EXPECT_EQ(read_print_form_settings(json::parse(R"({"receiptTop": {"alignment": "middle"}})")).error(),
            R"("receiptTop": "alignment" must be one of "left", "center", "right", not "middle")");
}

}  // namespace
}  // namespace printer
