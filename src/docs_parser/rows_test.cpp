// Item rows: the order in which a row's kind is chosen, the goods item and its nested records,
// the items member and the text document's template value.

#include "docs_parser/ffd2/rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "docs_parser/record_check_test.hpp"

namespace docs_parser::ffd2 {
namespace {

using testing::Form;

// Item's table lists 21 fields in writing order. The same count is why a 21-element array reads as
// an item in KindIsTheFirstThatReads while 20 and 22 elements do not. The nested agent and
// provider records are checked with their own tables.
TEST(Rows, ItemAndNestedRecordsFollowTheSharedRules) {
  testing::check_record<Item>("Item", {
                                          {"paymentType", Form::u32},     {"productType", Form::u32},
                                          {"paymentAgentTypes", Form::u32s}, {"paymentAgentData", Form::agent},
                                          {"providerData", Form::provider}, {"providerInn", Form::text},
                                          {"name", Form::text},            {"unit", Form::text},
                                          {"productCode", Form::product},  {"productCodeRaw", Form::text},
                                          {"originCountryCode", Form::text}, {"customsNumber", Form::text},
                                          {"price", Form::u64},            {"unitNds", Form::u64},
                                          {"quantity", Form::f64},         {"excise", Form::u64},
                                          {"nds", Form::u32},              {"ndsSum", Form::u64},
                                          {"sum", Form::u64},              {"property", Form::text},
                                          {"mark", Form::flag},
                                      });
  testing::check_record<AgentData>("AgentData", {
                                                    {"agentPhone", Form::texts},
                                                    {"agentOperation", Form::text},
                                                    {"paymentAgentPhone", Form::texts},
                                                    {"paymentProviderPhone", Form::texts},
                                                    {"paymentProviderName", Form::text},
                                                    {"paymentProviderAddress", Form::text},
                                                    {"paymentProviderInn", Form::text},
                                                });
  testing::check_record<ProviderData>("ProviderData", {{"providerPhone", Form::texts}, {"providerName", Form::text}});
}

// The row read from `text`, written back; or the failure's text.
std::string row_of(std::string_view text) {
  // Reads from a parsed value alone, with no repeat information passed.
  auto row = Row::deserialize(JsonValue::parse(text));
  if (!row) return row.error().text();
  // The labels follow the variant's alternative order, text then barcode then item, and are
  // indexed by index().
  const char* kinds[] = {"text ", "barcode ", "item "};
  return kinds[row->index()] + testing::written(*row);
}

// Kinds are tried as text, then barcode, then item, and the first that reads wins; an input that
// none of them reads gives no_kind. A failed text or barcode read falls through: {"text":5} is not
// a text row, and Item skips the unknown "text" key, so it reads as an empty item.
TEST(Rows, KindIsTheFirstThatReads) {
  const char* const no_kind = "data did not match any variant of untagged enum Row";
  struct Case {
    std::string input;
    std::string output;
  };
  // Limits: price takes up to 18446744073709551615 and nds up to 4294967295, and one more fails. A
  // whole quantity is written with a fraction, so 2 becomes 2.0. Keys are case-sensitive, so
  // "Price" is skipped.
  const Case cases[] = {
      {R"({"text":"abc"})", R"(text {"text":"abc"})"},
      {R"(["abc"])", R"(text {"text":"abc"})"},
      // Goods data beside a text are dropped: the row is a text row.
      {R"({"text":"abc","name":"abc","price":100})", R"(text {"text":"abc"})"},
      {R"({"text":"abc","kind":"QR","value":"1","price":"bad"})", R"(text {"text":"abc"})"},
      {R"({"kind":"QR","value":"12345"})", R"(barcode {"kind":"QR","value":"12345"})"},
      {R"(["QR","12345"])", R"(barcode {"kind":"QR","value":"12345"})"},
      {R"({"kind":"QR","value":"1","text":5,"price":1})", R"(barcode {"kind":"QR","value":"1"})"},
      {R"({"kind":"QR"})", "item {}"},
      {R"({"text":null})", "item {}"},
      {R"({"text":5})", "item {}"},
      {"{}", "item {}"},
      {testing::nulls(21), "item {}"},
      {"[]", no_kind},
      {"[null]", no_kind},
      {"[5]", no_kind},
      {R"(["QR",5])", no_kind},
      {R"(["a","b","c"])", no_kind},
      {testing::nulls(20), no_kind},
      {testing::nulls(22), no_kind},
      {R"("abc")", no_kind},
      {"5", no_kind},
      {"true", no_kind},
      {"null", no_kind},
      {R"({"price":4500.0})", no_kind},
      {R"({"price":-1})", no_kind},
      {R"({"nds":"2"})", no_kind},
      {R"({"mark":1})", no_kind},
      {R"({"quantity":"2"})", no_kind},
      {R"({"price":18446744073709551615,"nds":4294967295})", R"(item {"price":18446744073709551615,"nds":4294967295})"},
      {R"({"price":18446744073709551616})", no_kind},
      {R"({"nds":4294967296})", no_kind},
      {R"({"quantity":2})", R"(item {"quantity":2.0})"},
      {R"({"quantity":0.5})", R"(item {"quantity":0.5})"},
      {R"({"quantity":0.000001})", R"(item {"quantity":1e-6})"},
      {R"({"quantity":1e16})", R"(item {"quantity":1e16})"},
      {R"({"productCode":{"typeCode":5}})", R"(item {"productCode":{"typeCode":5}})"},
      {R"({"productCode":[0,null,"s"]})", R"(item {"productCode":{"typeCode":0,"serialNumber":"s"}})"},
      {R"({"productCode":{"gtin":"1"}})", no_kind},
      {R"({"productCode":{"typeCode":null}})", no_kind},
      {R"({"productCode":{"typeCode":65536}})", no_kind},
      {R"({"paymentAgentData":{}})", R"(item {"paymentAgentData":{}})"},
      {R"({"paymentAgentData":null})", "item {}"},
      {R"({"paymentAgentData":5})", no_kind},
      {R"({"paymentAgentTypes":[]})", R"(item {"paymentAgentTypes":[]})"},
      {R"({"paymentAgentTypes":[1,null]})", no_kind},
      {R"({"Price":5,"mark":false})", R"(item {"mark":false})"},
  };
  for (const auto& c : cases) EXPECT_EQ(row_of(c.input), c.output) << c.input;
}

// A fixed goods item for the writing tests. Its sum of 9000 is set by hand to match price 4500
// times quantity 2; nothing here computes it.
Item goods() {
  Item item;
  item.paymentType = 4;
  item.productType = 1;
  item.name = "abc";
  item.price = 4500;
  item.quantity = 2;
  item.nds = 2;
  item.sum = 9000;
  return item;
}

TEST(Rows, ItemsMember) {
  std::string out;
  // The writer appends to out, and close() must run before out holds the closing brace.
  json_write::ObjectWriter object(out);
  write_items(object, {Text{"abc"}, Barcode{"QR", "12345"}, goods()});
  // An empty list still writes "items":[] rather than nothing. This second call also adds a second
  // "items" member beside the first, because the writer does not merge them.
  write_items(object, {});
  object.close();
  EXPECT_EQ(out,
            R"({"items":[{"text":"abc"},{"kind":"QR","value":"12345"},)"
            R"({"paymentType":4,"productType":1,"name":"abc","price":4500,"quantity":2.0,"nds":2,"sum":9000}],"items":[]})");
}

// Infinity has no JSON number form, so it comes out as null, the same as NaN in TextDocumentValue.
TEST(Rows, QuantityThatIsNotANumberIsWrittenAsNull) {
  Item item;
  item.quantity = std::numeric_limits<double>::infinity();
  EXPECT_EQ(testing::written(item), R"({"quantity":null})");
}

// to_value builds a JSON value rather than text, and its dump lists keys alphabetically (name,
// nds, paymentType…). write_items, by contrast, follows the table order.
TEST(Rows, TextDocumentValue) {
  Item odd;
  // The NaN quantity becomes a null member in the value. The mark, a productCode with only
  // typeCode 7, and an agent record with one phone check that nested optionals are emitted only
  // when they are set.
  odd.quantity = std::nan("");
  odd.mark = true;
  odd.productCode = ProductCode{7, std::nullopt, std::nullopt};
  odd.paymentAgentData = AgentData{};
  odd.paymentAgentData->agentPhone = std::vector<std::string>{"+7"};
  TextDocument document{{Text{"Ж"}, Barcode{"QR", "x"}, goods(), odd}};
  const JsonValue value = document.to_value();
  EXPECT_EQ(value.dump(),
            R"({"rows":[{"text":"Ж"},{"kind":"QR","value":"x"},)"
            R"({"name":"abc","nds":2,"paymentType":4,"price":4500,"productType":1,"quantity":2.0,"sum":9000},)"
            R"({"mark":true,"paymentAgentData":{"agentPhone":["+7"]},"productCode":{"typeCode":7},"quantity":null}]})");
  // These type checks cover what the dump cannot show: quantity stays a float even for 2, price
  // stays an unsigned integer, and an unset unit has no key at all.
  EXPECT_TRUE(value["rows"][2]["quantity"].is_number_float());
  EXPECT_TRUE(value["rows"][2]["price"].is_number_unsigned());
  EXPECT_FALSE(value["rows"][2].contains("unit"));
  // An empty document still has a rows member, written as an empty array.
  EXPECT_EQ(TextDocument{}.to_value().dump(), R"({"rows":[]})");
}

}  // namespace
}  // namespace docs_parser::ffd2
