// Receipt rows: which form a row takes (Text, Barcode, Item, tried in that order), the single
// failure text of a row that fits none, and the row list around them.

#include <gtest/gtest.h>

#include <string>

#include "docs_parser/ffd4/items.hpp"
#include "docs_parser/ffd4/receipt.hpp"
#include "docs_parser/ffd4/test_support.hpp"

namespace docs_parser::ffd4 {
namespace {

using test::json;

// Sentinel for the form column, kept outside 0 to 2 so it can never equal a real variant index.
constexpr int kFails = -1;
// The one error text every unreadable row yields, whichever inner field broke. The Text and
// Barcode test below reads those types directly to see the detailed cause this text hides.
constexpr const char* kNoVariant = "data did not match any variant of untagged enum Row";

// Each case pairs an input with the alternative it must land in and its written-back form.
// {"kind":"QR","value":5} fails Barcode on the numeric value and falls through to Item.
// {"text":"a","name":"n","price":100} stops at Text, so its item keys never reach Item.
TEST(Ffd4Rows, RowTyping) {
  const struct {
    std::string row;
    int form;             // 0 Text, 1 Barcode, 2 Item, kFails
    std::string written;  // the row as the writer writes it back
  } cases[] = {
      {R"({"text":"abc"})", 0, R"({"text":"abc"})"},
      {R"(["abc"])", 0, R"({"text":"abc"})"},
      {R"({"text":""})", 0, R"({"text":""})"},
      // A string text wins whatever else the object holds; the item keys are dropped.
      {R"({"text":"a","name":"n","price":100})", 0, R"({"text":"a"})"},
      {R"({"text":"a","kind":"QR","value":"1"})", 0, R"({"text":"a"})"},
      {R"({"kind":"QR","value":"12345"})", 1, R"({"kind":"QR","value":"12345"})"},
      {R"(["QR","12345"])", 1, R"({"kind":"QR","value":"12345"})"},
      {R"({"kind":"QR","value":"1","price":5})", 1, R"({"kind":"QR","value":"1"})"},
      // Everything else that is an object becomes an item; text, kind, value are not item keys.
      {R"({"kind":"QR"})", 2, "{}"},
      {R"({"kind":"QR","value":5})", 2, "{}"},
      {"{}", 2, "{}"},
      {R"({"text":5})", 2, "{}"},
      {R"({"text":null})", 2, "{}"},
      {R"({"Text":"a"})", 2, "{}"},
      {R"({"name":"n","price":1050,"quantity":1.5})", 2, R"({"name":"n","price":1050,"quantity":1.5})"},
      {R"({"quantity":2})", 2, R"({"quantity":2.0})"},
      {R"({"quantity":0.25})", 2, R"({"quantity":0.25})"},
      {R"({"price":18446744073709551615})", 2, R"({"price":18446744073709551615})"},
      {R"({"measure":255,"nds":4294967295})", 2, R"({"measure":255,"nds":4294967295})"},
      {R"({"doNotParseBarcode":true})", 2, R"({"doNotParseBarcode":true})"},
      {R"({"doNotParseBarcode":false})", 2, R"({"doNotParseBarcode":false})"},
      {R"({"doNotParseBarcode":null})", 2, "{}"},
      {R"({"paymentAgentTypes":[]})", 2, R"({"paymentAgentTypes":[]})"},
      {R"({"paymentAgentData":{},"providerData":{},"productCode":{},"fractionQuantity":{}})", 2,
       R"({"paymentAgentData":{},"providerData":{},"productCode":{},"fractionQuantity":{}})"},
      {R"({"productCode":{"ean13":"4600000000008","gs1m":"0104","f6":""}})", 2,
       R"({"productCode":{"ean13":"4600000000008","gs1m":"0104","f6":""}})"},
      {R"({"productCode":{"EAN13":"1"}})", 2, R"({"productCode":{}})"},
      // No range on the fraction: a zero denominator reads (whoever divides checks it).
      {R"({"fractionQuantity":{"numerator":3,"denominator":0}})", 2,
       R"({"fractionQuantity":{"numerator":3,"denominator":0}})"},
      {R"({"fractionQuantity":["1/2",1,2]})", 2,
       R"({"fractionQuantity":{"fraction":"1/2","numerator":1,"denominator":2}})"},
      {R"({"fractionQuantity":[null,null,null]})", 2, R"({"fractionQuantity":{}})"},
      {R"({"paymentAgentData":{"agentPhone":[]}})", 2, R"({"paymentAgentData":{"agentPhone":[]}})"},
      {R"({"specificProperty":[{},["a","2024-01-02","3","v"]]})", 2,
       R"({"specificProperty":[{},{"executiveBody":"a","documentDate":"2024-01-02","documentNumber":"3","value":"v"}]})"},
      {test::nulls(28), 2, "{}"},
      // Misfits inside an item leave no form.
      {R"({"price":10.5})", kFails, ""},
      {R"({"price":-1})", kFails, ""},
      {R"({"price":"1"})", kFails, ""},
      {R"({"price":18446744073709551616})", kFails, ""},
      {R"({"measure":256})", kFails, ""},
      {R"({"nds":4294967296})", kFails, ""},
      {R"({"doNotParseBarcode":"true"})", kFails, ""},
      {R"({"doNotParseBarcode":1})", kFails, ""},
      {R"({"paymentAgentTypes":[1,-1]})", kFails, ""},
      {R"({"quantity":"2"})", kFails, ""},
      {R"({"paymentAgentData":{"agentPhone":"+7"}})", kFails, ""},
      {R"({"providerData":{"providerPhone":["+7",null]}})", kFails, ""},
      {R"({"providerData":{"providerPhone":[5]}})", kFails, ""},
      {R"({"fractionQuantity":{"numerator":-1}})", kFails, ""},
      {R"({"fractionQuantity":{"numerator":1.5}})", kFails, ""},
      {R"({"fractionQuantity":{"numerator":2.0}})", kFails, ""},
      {R"({"fractionQuantity":{"numerator":"1"}})", kFails, ""},
      {R"({"fractionQuantity":["1/2",1]})", kFails, ""},
      {R"({"productCode":[null]})", kFails, ""},
      {R"({"specificProperty":[null]})", kFails, ""},
      {R"({"specificProperty":{}})", kFails, ""},
      // Arrays fit with one string, two strings or 28 elements only.
      {"[]", kFails, ""},
      {"[5]", kFails, ""},
      {R"(["QR",5])", kFails, ""},
      {R"(["a","b","c"])", kFails, ""},
      {test::nulls(27), kFails, ""},
      {test::nulls(29), kFails, ""},
      {R"("abc")", kFails, ""},
      {"5", kFails, ""},
      {"true", kFails, ""},
      {"null", kFails, ""},
  };
  for (const auto& c : cases) {
    auto row = Row::deserialize(json(c.row));
    if (c.form == kFails) {
      // ASSERT ends the test at an unexpected success, so error() is reached only after a failed
      // read.
      ASSERT_FALSE(row) << c.row;
      EXPECT_EQ(row.error().text(), kNoVariant) << c.row;
      continue;
    }
    // gtest evaluates the streamed message only when the assertion fails, so row.error() is read
    // only when the read actually failed.
    ASSERT_TRUE(row) << c.row << ": " << row.error().text();
    // index() is unsigned; the cast compares it with the int form column, which never holds kFails
    // here.
    EXPECT_EQ(static_cast<int>(row->index()), c.form) << c.row;
    std::string out;
    // Writing back shows what the read kept: unknown keys and nulls vanish, positional arrays
    // become objects, and the integer quantity 2 returns as 2.0.
    row->serialize(out);
    EXPECT_EQ(out, c.written) << c.row;
  }
}

// Text and Barcode are read on their own here, where the specific cause survives instead of
// kNoVariant.
TEST(Ffd4Rows, TextAndBarcodeRequireTheirFields) {
  EXPECT_EQ(test::cause_of<Text>("{}"), "missing field `text`");
  EXPECT_EQ(test::cause_of<Text>(R"({"text":null})"), "invalid type: null, expected a string");
  EXPECT_EQ(test::cause_of<Text>("[]"), "invalid length 0, expected struct Text with 1 elements");
  // Two strings overflow Text's single field; within a Row the same array reads as a Barcode.
  EXPECT_EQ(test::cause_of<Text>(R"(["a","b"])"), "invalid length 2, expected fewer elements in array");
  EXPECT_EQ(test::cause_of<Barcode>(R"({"kind":"QR"})"), "missing field `value`");
  EXPECT_EQ(test::cause_of<Barcode>(R"({"value":"1"})"), "missing field `kind`");
  EXPECT_EQ(test::cause_of<Barcode>(R"({"kind":5,"value":"1"})"), "invalid type: integer `5`, expected a string");
  // One element is short of Barcode's two.
  EXPECT_EQ(test::cause_of<Barcode>(R"(["QR"])"), "invalid length 1, expected struct Barcode with 2 elements");
}

TEST(Ffd4Rows, RowListKeepsOrderAndFailsWhole) {
  // Null and an absent key leave the rows not given; an empty array is an empty, given list.
  EXPECT_EQ(test::read_write<Receipt>(R"({"items":null})"), "{}");
  EXPECT_EQ(test::read_write<Receipt>(R"({})"), "{}");
  EXPECT_EQ(test::read_write<Receipt>(R"({"items":[]})"), R"({"items":[]})");
  // Mixed forms keep their positions, and each element is written in its own object form.
  EXPECT_EQ(test::read_write<Receipt>(R"({"items":[{"name":"a"},["t"],{"name":"b"},["QR","1"]]})"),
            R"({"items":[{"name":"a"},{"text":"t"},{"name":"b"},{"kind":"QR","value":"1"}]})");
  // A single bad element, the price 1.5, fails the whole receipt with the row's own error text; no
  // partial list is returned.
  EXPECT_EQ(test::cause_of<Receipt>(R"({"items":[{"name":"a"},["t"],{"price":1.5},{"name":"b"}]})"), kNoVariant);
  // Any non-array under items is a type error naming a sequence, whatever its content.
  EXPECT_EQ(test::cause_of<Receipt>(R"({"items":{}})"), "invalid type: map, expected a sequence");
  EXPECT_EQ(test::cause_of<Receipt>(R"({"items":"x"})"), "invalid type: string \"x\", expected a sequence");
  EXPECT_EQ(test::cause_of<Receipt>(R"({"items":5})"), "invalid type: integer `5`, expected a sequence");
}

TEST(Ffd4Rows, ItemFieldsLandInTheirMembers) {
  // Cyrillic text must pass through unchanged, both in name and in providerName.
  auto row = Row::deserialize(json(R"({"name":"Молоко","price":8990,"quantity":0.5,"measure":11,
      "fractionQuantity":{"numerator":1,"denominator":2},"providerInn":"7700000000",
      "providerData":{"providerName":"П","providerPhone":["+7"]},"checkMarkingCodeResult":15})"));
  ASSERT_TRUE(row);
  const auto* item = std::get_if<Item>(&*row);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->name, "Молоко");
  // 8990u keeps the comparison unsigned, matching the unsigned price the cases above show.
  EXPECT_EQ(item->price, 8990u);
  // 0.5 is exact in binary, so plain equality on the double is reliable.
  EXPECT_EQ(item->quantity, 0.5);
  EXPECT_EQ(item->measure, 11);
  EXPECT_EQ(item->checkMarkingCodeResult, 15);
  ASSERT_TRUE(item->fractionQuantity);
  EXPECT_EQ(item->fractionQuantity->numerator, 1u);
  EXPECT_EQ(item->fractionQuantity->denominator, 2u);
  // Only numerator and denominator were given, so fraction stays absent rather than being built
  // from them.
  EXPECT_FALSE(item->fractionQuantity->fraction);
  EXPECT_EQ(item->providerInn, "7700000000");
  ASSERT_TRUE(item->providerData);
  EXPECT_EQ(item->providerData->providerName, "П");
  EXPECT_EQ(item->providerData->providerPhone, std::vector<std::string>{"+7"});
  // sum was not in the input and stays absent; it is not computed from price and quantity.
  EXPECT_FALSE(item->sum);
}

}  // namespace
}  // namespace docs_parser::ffd4
