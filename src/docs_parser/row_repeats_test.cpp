// Rows and text documents read from a client's text in the duplicate-aware mode: a key given
// twice rules out the row kind that knows it, and the next kind is tried.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "docs_parser/ffd2/rows.hpp"
#include "docs_parser/record_check_test.hpp"
#include "docs_parser/strict_json.hpp"

namespace docs_parser::ffd2 {
namespace row_repeats_test {

constexpr std::string_view kNoKind = "data did not match any variant of untagged enum Row";

// "text {…}", "barcode {…}", "item {…}" for a row read from `text`, or the failure's text.
std::string row_of(std::string_view text) {
  auto parsed = parse_strict_json_text(text);
  if (!parsed) return "not JSON";
  auto row = Row::deserialize(parsed->value, parsed->repeated_keys, "");
  if (!row) return row.error().text();
  const char* kinds[] = {"text ", "barcode ", "item "};
  return kinds[row->index()] + testing::written(*row);
}

TEST(RowRepeats, KindsAreTriedInOrderAndARepeatRulesOutItsKind) {
  struct Case {
    std::string_view input;
    std::string output;
  };
  const Case cases[] = {
      // The shared edge list, read through the strict mode.
      {R"({"text": "A"})", R"(text {"text":"A"})"},
      {R"({"text": "A", "kind": "EAN13", "value": "1"})", R"(text {"text":"A"})"},
      {R"({"kind": "QR", "value": "X"})", R"(barcode {"kind":"QR","value":"X"})"},
      {R"({"kind": "QR"})", "item {}"},
      {"{}", "item {}"},
      {R"({"comment": 1})", "item {}"},
      {R"({"text": null})", "item {}"},
      {R"({"name": "A", "price": 1.5})", std::string(kNoKind)},
      {R"({"name": "A", "price": -1})", std::string(kNoKind)},
      {R"({"quantity": 1.5})", R"(item {"quantity":1.5})"},
      {R"({"quantity": 2})", R"(item {"quantity":2.0})"},
      {R"({"mark": 1})", std::string(kNoKind)},
      {R"({"productCode": {"gtin": "1"}})", std::string(kNoKind)},
      {R"({"productCode": {"typeCode": 1}})", R"(item {"productCode":{"typeCode":1}})"},
      {R"({"providerData": {"providerPhone": "1"}})", std::string(kNoKind)},
      {R"("A")", std::string(kNoKind)},
      {"5", std::string(kNoKind)},
      {"true", std::string(kNoKind)},
      {"null", std::string(kNoKind)},
      {R"(["A"])", R"(text {"text":"A"})"},
      {R"(["QR", "X"])", R"(barcode {"kind":"QR","value":"X"})"},

      // Repeats: the text form is out, the object falls through to a goods item.
      {R"({"text": "A", "text": "B"})", "item {}"},
      {R"({"text": null, "text": "B"})", "item {}"},
      // A repeat of a key the text form does not know leaves the text row alone.
      {R"({"text": "A", "comment": 1, "comment": 2})", R"(text {"text":"A"})"},
      {R"({"text": "A", "kind": "QR", "kind": "EAN13"})", R"(text {"text":"A"})"},
      // Barcode keys repeated: not a barcode, and "kind"/"value" are extra keys to an item.
      {R"({"kind": "QR", "kind": "EAN13", "value": "X"})", "item {}"},
      {R"({"kind": "QR", "value": "X", "value": "Y"})", "item {}"},
      // The text form still wins over a barcode whose keys repeat.
      {R"({"text": "A", "value": "X", "value": "Y"})", R"(text {"text":"A"})"},
      // Item keys repeated, at the top or in a nested record: no kind is left.
      {R"({"name": "A", "name": "B"})", std::string(kNoKind)},
      {R"({"price": null, "price": 5})", std::string(kNoKind)},
      {R"({"productCode": {"typeCode": 1, "typeCode": 2}})", std::string(kNoKind)},
      {R"({"providerData": {"providerName": "A", "providerName": "B"}})", std::string(kNoKind)},
      {R"({"paymentAgentData": {"agentOperation": "A", "agentOperation": "B"}})", std::string(kNoKind)},
      // Repeats below values the item skips, or of keys a nested record does not know, are fine.
      {R"({"comment": {"a": 1, "a": 2}, "name": "A"})", R"(item {"name":"A"})"},
      {R"({"productCode": {"typeCode": 1, "extra": 1, "extra": 2}})", R"(item {"productCode":{"typeCode":1}})"},
      {R"({"unit": "kg", "name": "A", "name_": 1, "name_": 2})", R"(item {"name":"A","unit":"kg"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(row_of(c.input), c.output) << c.input;
}

TEST(RowRepeats, NestedRecordsOfTheArrayFormAreFoundByPlace) {
  // An item of 21 values whose product code (place 8) repeats its key.
  std::string item = "[";
  for (int i = 0; i < 21; ++i) {
    if (i > 0) item += ",";
    item += i == 8 ? R"({"typeCode":1,"typeCode":2})" : "null";
  }
  item += "]";
  EXPECT_EQ(row_of(item), kNoKind);
  // The same record without the repeat reads.
  std::string fine = item;
  fine.replace(fine.find(R"(,"typeCode":2)"), std::string_view(R"(,"typeCode":2)").size(), "");
  EXPECT_EQ(row_of(fine), R"(item {"productCode":{"typeCode":1}})");
}

// The document read from `text`: its rows written back one after another, or the failure's text.
std::string document_of(std::string_view text) {
  auto parsed = parse_strict_json_text(text);
  if (!parsed) return "not JSON";
  auto document = TextDocument::deserialize(parsed->value, parsed->repeated_keys);
  if (!document) return document.error().text();
  std::string out;
  for (const auto& row : document->rows) out += testing::written(row);
  return out;
}

TEST(RowRepeats, TextDocument) {
  struct Case {
    std::string_view input;
    std::string output;
  };
  const Case cases[] = {
      {R"({"rows":[{"text":"A"},{"kind":"QR","value":"X"},{}]})", R"({"text":"A"}{"kind":"QR","value":"X"}{})"},
      {R"([[{"text":"A"}]])", R"({"text":"A"})"},
      {R"({"rows":[],"title":5,"title":6})", ""},
      // Each row is told its own place: the repeat in the second row touches only that row.
      {R"({"rows":[{"text":"A"},{"text":"B","text":"C"}]})", R"({"text":"A"}{})"},
      {R"([[{"text":"A","text":"B"},{"text":"C"}]])", R"({}{"text":"C"})"},
      {R"({"rows":[{"text":"A"}],"rows":[]})", R"(key "rows" repeated at the top level)"},
      {"{}", "missing field `rows`"},
      {R"({"rows":null})", "invalid type: null, expected a sequence"},
      {R"({"rows":[5]})", std::string(kNoKind)},
      {R"({"rows":[{"name":"A","name":"B"}]})", std::string(kNoKind)},
      {"[]", "invalid length 0, expected struct TextDocument with 1 elements"},
      {"[[],[]]", "invalid length 2, expected fewer elements in array"},
      {R"("rows")", R"(invalid type: string "rows", expected struct TextDocument)"},
  };
  for (const auto& c : cases) EXPECT_EQ(document_of(c.input), c.output) << c.input;
}

}  // namespace row_repeats_test
}  // namespace docs_parser::ffd2
