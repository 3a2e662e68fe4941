// The request body readers: the shared form rules on every record, the value kinds and their
// ranges, the required keys, repeats, and the one failure they all end in.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "rest_api/common/readers.hpp"
#include "util/log_capture.hpp"

namespace rest_api::common::body_readers_test {

using Json = nlohmann::ordered_json;

// An absent optional becomes JSON null and a present one its value, so opt(std::optional<int>{})
// shows null and opt(std::optional<int>{5}) shows 5. A field left out of the body and one given as
// null therefore look the same in the shown record.
template <class T>
Json opt(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Each record shown with every field, absent ones as null, so a case states the whole record.
Json shown(const GoodCU& r) {
  // ordered_json keeps insertion order, so dump() lists the fields in this order whatever order
  // the body used, and the expected texts in the tables rely on it. name goes in as a plain value,
  // not through opt.
  return Json{{"id", opt(r.id)},
              {"name", r.name},
              {"groupId", opt(r.groupId)},
              {"productType", opt(r.productType)},
              {"article", opt(r.article)},
              {"productCode", opt(r.productCode)},
              {"unit", opt(r.unit)},
              {"taxationTypes", opt(r.taxationTypes)},
              {"nds", opt(r.nds)},
              {"sum", opt(r.sum)},
              {"extraSum", opt(r.extraSum)},
              {"purchase", opt(r.purchase)},
              {"provider", opt(r.provider)},
              {"paymentAgent", opt(r.paymentAgent)}};
}
Json shown(const OnlyId& r) { return Json{{"id", opt(r.id)}}; }
// Fields come out as id, name, groupId: the case whose body gives groupId, name, id expects this
// order.
Json shown(const GoodGroupCU& r) { return Json{{"id", opt(r.id)}, {"name", r.name}, {"groupId", opt(r.groupId)}}; }
// key is written as it is and value through opt, so a pair read without a value shows
// "value":null.
Json shown(const Pair& r) { return Json{{"key", r.key}, {"value", opt(r.value)}}; }
Json shown(const OfdAddress& r) { return Json{{"address", opt(r.address)}, {"port", opt(r.port)}}; }
// An absent fraction shows as null, and a present one shows both its members through opt, so the
// body {"fractionQuantity":{}} gives {"numerator":null,"denominator":null}. The "fraction" key
// that some cases send is not shown.
Json shown(const CheckRequest& r) {
  Json fraction = nullptr;
  if (r.fractionQuantity) {
    fraction = Json{{"numerator", opt(r.fractionQuantity->numerator)},
                    {"denominator", opt(r.fractionQuantity->denominator)}};
  }
  return Json{{"uid", opt(r.uid)},
              {"waitForResult", opt(r.waitForResult)},
              {"rawBarcodeBase64", opt(r.rawBarcodeBase64)},
              {"rawBarcodeWithSubstitution", opt(r.rawBarcodeWithSubstitution)},
              {"binBarcode", opt(r.binBarcode)},
              {"planningProductStatus", opt(r.planningProductStatus)},
              {"quantity", opt(r.quantity)},
              {"measure", opt(r.measure)},
              {"fractionQuantity", fraction}};
}

// A shown record always dumps as an object starting with "{", so this bare word never equals the
// text of a read record.
constexpr std::string_view kRefused = "refused";

// The record read from `body` by the reader `reader`, shown; or "refused" (after checking that
// the refusal is the one error every reader gives).
template <class T>
std::string outcome(backend::Result<T> read) {
  // dump() with no indent writes compact JSON without spaces, the form the expected texts use.
  if (read) return shown(*read).dump();
  // Every refusal, whatever its fault, must become the same reply: code 20, the one
  // deserialization message and std::nullopt as the last member. This lets the tables just say
  // "refused".
  EXPECT_EQ(read.error().to_reply(), (backend::ErrorReply{20, "Ошибка десериализации", std::nullopt}));
  return std::string(kRefused);
}

// One entry per reader, keyed by the name the cases use, each returning outcome's text, so records
// of different types fit in one flat table.
const std::map<std::string, std::function<std::string(std::string_view)>> kReaders = {
    {"good", [](std::string_view b) { return outcome(parse_good(b)); }},
    {"only_id", [](std::string_view b) { return outcome(parse_only_id(b)); }},
    {"good_group", [](std::string_view b) { return outcome(parse_good_group(b)); }},
    {"pair", [](std::string_view b) { return outcome(parse_pair(b)); }},
    {"ofd_address", [](std::string_view b) { return outcome(parse_ofd_address(b)); }},
    {"marking_check", [](std::string_view b) { return outcome(parse_marking_check(b)); }},
};

// depth opening brackets, then as many closing ones: nested_arrays(3) is "[[[]]]".
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The shown good with only name set. name is pasted into the text unescaped, so the argument must
// already be written as JSON string content, as with R"(\"Ж\"\n)" for a quote, a letter, a quote
// and a line end.
std::string good_with(std::string_view name) {
  return std::string(R"({"id":null,"name":")") + std::string(name) +
         R"(","groupId":null,"productType":null,"article":null,"productCode":null,"unit":null,)"
         R"("taxationTypes":null,"nds":null,"sum":null,"extraSum":null,"purchase":null,"provider":null,)"
         R"("paymentAgent":null})";
}

// A check request shown with the given fields, the others null.
std::string check(std::initializer_list<std::pair<std::string, Json>> present) {
  // All nine fields start as null, in the order shown(CheckRequest) writes them. out[key] on an
  // existing key of ordered_json replaces the value in place, so that order stays. A key missing
  // from this list would be appended at the end instead, and the texts would no longer match.
  Json out{{"uid", nullptr},     {"waitForResult", nullptr}, {"rawBarcodeBase64", nullptr},
           {"rawBarcodeWithSubstitution", nullptr},           {"binBarcode", nullptr},
           {"planningProductStatus", nullptr},                {"quantity", nullptr},
           {"measure", nullptr}, {"fractionQuantity", nullptr}};
  for (const auto& [key, value] : present) out[key] = value;
  return out.dump();
}

// The array form gives the fields by position and needs exactly their count: one for only_id, 14
// for good, 3 for good_group, 2 each for pair and ofd_address, 9 for marking_check and 3 for the
// nested fraction, whose first place is its "fraction" string. One element too few or too many is
// refused. So is an array that puts null where a required field is, as the all-null 14-element
// good shows.
TEST(BodyReaders, EdgeCases) {
  const std::string no_id = R"({"id":null})";
  // result is either the compact shown record or kRefused.
  struct Case {
    std::string reader;
    std::string body;
    std::string result;
  };
  // Integers are read only from integer tokens: "5.0", "1e2" and strings are refused, and the
  // identifier accepts exactly -2^63 to 2^63-1, so 9223372036854775808 is refused. Space, tab, CR
  // and LF are accepted around the value, but a leading \v is not. Any byte after the value fails,
  // including the NUL in the ten-byte bodies built with an explicit length. A record key given
  // twice fails even when the first value was null. Repeats inside a value that is read past, or
  // of an unknown key, do not fail.
  const Case cases[] = {
      // Identifier: kinds and ranges of a signed 64-bit integer.
      {"only_id", R"({"id":5})", R"({"id":5})"},
      {"only_id", R"({"id":null})", no_id},
      {"only_id", "{}", no_id},
      {"only_id", R"({"other":1,"more":{"id":5}})", no_id},
      {"only_id", "[7]", R"({"id":7})"},
      {"only_id", "[null]", no_id},
      {"only_id", "[]", std::string(kRefused)},
      {"only_id", "[7, 8]", std::string(kRefused)},
      {"only_id", R"({"id":"5"})", std::string(kRefused)},
      {"only_id", R"({"id":5.0})", std::string(kRefused)},
      {"only_id", R"({"id":1e2})", std::string(kRefused)},
      {"only_id", R"({"id":true})", std::string(kRefused)},
      {"only_id", R"({"id":-9223372036854775808})", R"({"id":-9223372036854775808})"},
      {"only_id", R"({"id":9223372036854775807})", R"({"id":9223372036854775807})"},
      {"only_id", R"({"id":9223372036854775808})", std::string(kRefused)},
      {"only_id", R"({"id":-9223372036854775809})", std::string(kRefused)},
      // Repeats: a record key twice fails even after null; an extra key twice is skipped twice.
      {"only_id", R"({"id":null,"id":5})", std::string(kRefused)},
      {"only_id", R"({"id":5,"id":5})", std::string(kRefused)},
      {"only_id", R"({"x":1,"x":[2],"id":3})", R"({"id":3})"},
      {"only_id", R"({"x":{"id":1,"id":2},"id":3})", R"({"id":3})"},
      // Letter case: an extra key.
      {"only_id", R"({"ID":5,"Id":"x"})", no_id},
      // Blanks around the value, nothing else after it.
      {"only_id", " \t\r\n{ \"id\" : 5 } \r\n\t\n", R"({"id":5})"},
      {"only_id", R"({"id":5} x)", std::string(kRefused)},
      {"only_id", R"({"id":5}{})", std::string(kRefused)},
      {"only_id", std::string("{\"id\":5}\0x", 10), std::string(kRefused)},
      {"pair", std::string("[\"k\",\"v\"]\0", 10), std::string(kRefused)},
      {"only_id", R"({"id":5},)", std::string(kRefused)},
      {"only_id", R"({"id":5,})", std::string(kRefused)},
      {"only_id", R"([7,])", std::string(kRefused)},
      {"only_id", "\"id\"", std::string(kRefused)},
      {"only_id", "5", std::string(kRefused)},
      {"only_id", "null", std::string(kRefused)},
      {"only_id", "{\"id\":5", std::string(kRefused)},
      {"only_id", "\v{}", std::string(kRefused)},
      // An extra value nested far deeper than any record is read past.
      {"only_id", R"({"x":)" + nested_arrays(200) + R"(,"id":1})", R"({"id":1})"},
      {"good", R"({"deep":)" + nested_arrays(200) + R"(,"name":"A"})", good_with("A")},

      // Goods: "name" required and not null, texts only as strings, the array form of 14.
      {"good", R"({"name":"A"})", good_with("A")},
      {"good", R"({"name":""})", good_with("")},
      {"good", "{}", std::string(kRefused)},
      {"good", R"({"name":null})", std::string(kRefused)},
      {"good", R"({"name":5})", std::string(kRefused)},
      {"good", R"({"name":"A","article":7})", std::string(kRefused)},
      {"good", R"({"name":"A","sum":1.0})", std::string(kRefused)},
      {"good", R"({"name":"A","sum":"100"})", std::string(kRefused)},
      {"good", R"({"name":"A","name":"B"})", std::string(kRefused)},
      {"good", R"({"name":"\"Ж\"\n"})", good_with(R"(\"Ж\"\n)")},
      {"good", R"([1,"A",2,3,"art","code",4,5,6,7,8,9,10,11])",
       R"({"id":1,"name":"A","groupId":2,"productType":3,"article":"art","productCode":"code","unit":4,)"
       R"("taxationTypes":5,"nds":6,"sum":7,"extraSum":8,"purchase":9,"provider":10,"paymentAgent":11})"},
      {"good", R"([null,"A",null,null,null,null,null,null,null,null,null,null,null,null])", good_with("A")},
      {"good", R"([null,"A",null,null,null,null,null,null,null,null,null,null,null])", std::string(kRefused)},
      {"good", R"([null,"A",null,null,null,null,null,null,null,null,null,null,null,null,null])",
       std::string(kRefused)},
      {"good", R"([null,null,null,null,null,null,null,null,null,null,null,null,null,null])", std::string(kRefused)},

      // Goods groups.
      {"good_group", R"({"groupId":2,"name":"G","id":1})", R"({"id":1,"name":"G","groupId":2})"},
      {"good_group", R"({"name":""})", R"({"id":null,"name":"","groupId":null})"},
      {"good_group", R"({"id":1})", std::string(kRefused)},
      {"good_group", R"({"id":1,"name":null})", std::string(kRefused)},
      {"good_group", R"([null,"G",3])", R"({"id":null,"name":"G","groupId":3})"},
      {"good_group", R"([null,"G"])", std::string(kRefused)},
      {"good_group", R"({"name":"G","groupId":null,"groupId":1})", std::string(kRefused)},

      // Settings.
      {"pair", R"({"key":"k"})", R"({"key":"k","value":null})"},
      {"pair", R"({"key":"k","value":"v"})", R"({"key":"k","value":"v"})"},
      {"pair", R"({"value":"v"})", std::string(kRefused)},
      {"pair", R"({"key":"k","value":5})", std::string(kRefused)},
      {"pair", R"({"key":"k","value":true})", std::string(kRefused)},
      {"pair", R"(["k","v"])", R"({"key":"k","value":"v"})"},
      {"pair", R"(["k",null])", R"({"key":"k","value":null})"},
      {"pair", R"(["k"])", std::string(kRefused)},
      {"pair", R"({"key":"k","Value":"v","value":null,"value":"w"})", std::string(kRefused)},

      // Addresses: the port is an unsigned 32-bit integer, not limited to 65535.
      {"ofd_address", R"({"address":"ofd.example","port":7777})", R"({"address":"ofd.example","port":7777})"},
      {"ofd_address", R"({"port":70000})", R"({"address":null,"port":70000})"},
      {"ofd_address", R"({"port":4294967295})", R"({"address":null,"port":4294967295})"},
      {"ofd_address", R"({"port":4294967296})", std::string(kRefused)},
      {"ofd_address", R"({"port":-1})", std::string(kRefused)},
      {"ofd_address", R"({"port":"7777"})", std::string(kRefused)},
      {"ofd_address", R"({"port":7777.0})", std::string(kRefused)},
      {"ofd_address", "{}", R"({"address":null,"port":null})"},
      {"ofd_address", R"(["a",1])", R"({"address":"a","port":1})"},
      {"ofd_address", R"(["a",1,2])", std::string(kRefused)},

      // Marking-code checks: u8 ranges, flags, byte lists, decimals and the nested fraction.
      {"marking_check", "{}", check({})},
      {"marking_check", R"({"measure":255,"planningProductStatus":0})",
       check({{"measure", 255}, {"planningProductStatus", 0}})},
      {"marking_check", R"({"measure":256})", std::string(kRefused)},
      {"marking_check", R"({"planningProductStatus":-1})", std::string(kRefused)},
      {"marking_check", R"({"binBarcode":[0,255]})", check({{"binBarcode", Json::array({0, 255})}})},
      {"marking_check", R"({"binBarcode":[1,300]})", std::string(kRefused)},
      {"marking_check", R"({"binBarcode":[1,null]})", std::string(kRefused)},
      {"marking_check", R"({"binBarcode":"AQI="})", std::string(kRefused)},
      {"marking_check", R"({"waitForResult":true})", check({{"waitForResult", true}})},
      {"marking_check", R"({"waitForResult":1})", std::string(kRefused)},
      {"marking_check", R"({"waitForResult":"true"})", std::string(kRefused)},
      {"marking_check", R"({"quantity":2})", check({{"quantity", 2.0}})},
      {"marking_check", R"({"quantity":0.125})", check({{"quantity", 0.125}})},
      {"marking_check", R"({"quantity":"2"})", std::string(kRefused)},
      {"marking_check", R"({"fractionQuantity":null})", check({})},
      {"marking_check", R"({"fractionQuantity":{}})",
       check({{"fractionQuantity", Json{{"numerator", nullptr}, {"denominator", nullptr}}}})},
      {"marking_check", R"({"fractionQuantity":{"fraction":"1/2","numerator":1,"denominator":2}})",
       check({{"fractionQuantity", Json{{"numerator", 1}, {"denominator", 2}}}})},
      {"marking_check", R"({"fractionQuantity":{"numerator":18446744073709551615}})",
       check({{"fractionQuantity", Json{{"numerator", 18446744073709551615ULL}, {"denominator", nullptr}}}})},
      {"marking_check", R"({"fractionQuantity":{"numerator":18446744073709551616}})", std::string(kRefused)},
      {"marking_check", R"({"fractionQuantity":{"numerator":-1}})", std::string(kRefused)},
      {"marking_check", R"({"fractionQuantity":{"fraction":5}})", std::string(kRefused)},
      {"marking_check", R"({"fractionQuantity":[null,1]})", std::string(kRefused)},
      {"marking_check", R"({"fractionQuantity":[null,1,2]})",
       check({{"fractionQuantity", Json{{"numerator", 1}, {"denominator", 2}}}})},
      {"marking_check", R"({"fractionQuantity":5})", std::string(kRefused)},
      // Repeats inside the fraction count; inside a skipped value they do not.
      {"marking_check", R"({"fractionQuantity":{"numerator":1,"numerator":2}})", std::string(kRefused)},
      {"marking_check", R"({"fractionQuantity":{"note":1,"note":2}})",
       check({{"fractionQuantity", Json{{"numerator", nullptr}, {"denominator", nullptr}}}})},
      {"marking_check", R"({"extra":{"numerator":1,"numerator":2}})", check({})},
      {"marking_check", R"(["u",false,"b64","sub",[1],2,1.5,3,{"denominator":4}])",
       check({{"uid", "u"},
              {"waitForResult", false},
              {"rawBarcodeBase64", "b64"},
              {"rawBarcodeWithSubstitution", "sub"},
              {"binBarcode", Json::array({1})},
              {"planningProductStatus", 2},
              {"quantity", 1.5},
              {"measure", 3},
              {"fractionQuantity", Json{{"numerator", nullptr}, {"denominator", 4}}}})},
      {"marking_check", R"([null,null,null,null,null,null,null,null,{"denominator":4,"denominator":5}])",
       std::string(kRefused)},
      {"marking_check", R"([null,null,null,null,null,null,null,null])", std::string(kRefused)},
  };
  // kReaders.at throws std::out_of_range on a reader name not in the table, which fails the test.
  // A mismatch names the reader and the body.
  for (const auto& c : cases) EXPECT_EQ(kReaders.at(c.reader)(c.body), c.result) << c.reader << " " << c.body;
}

// These bodies hold no JSON value at all. Each still goes through outcome, so besides "refused"
// the shared error reply is checked for every reader.
TEST(BodyReaders, EmptyAndBlankBodiesAreRefusedByEveryReader) {
  for (const auto& [name, read] : kReaders) {
    // The empty text, a lone space, and CR, LF, tab and space together.
    for (std::string_view body : {"", " ", "\r\n\t "}) EXPECT_EQ(read(body), kRefused) << name;
  }
}

// A refused body must leave exactly one debug line under the target rest_api::common that names
// the fault but holds none of the body's values. Every client value in these bodies carries the
// Cyrillic marker that the line is searched for.
TEST(BodyReaders, AFailureLogsOneValueFreeLineWithTheFault) {
  struct Case {
    std::string_view body;
    std::string_view fault;  // a part of the line that names the fault
  };
  // One fault of each kind: a repeated key; a value of the wrong type, where the field name is
  // expected after the fault; a missing required key; a bare word where a value must stand,
  // reported by line and column; and an array of the wrong length.
  const Case cases[] = {
      {R"({"key":"k","value":"СЕКРЕТ-1","value":"СЕКРЕТ-2"})", R"(key "value" repeated at the top level)"},
      {R"({"key":["СЕКРЕТ"]})", "invalid type: sequence, expected a string (field `key`)"},
      {R"({"value":"СЕКРЕТ"})", "missing field `key`"},
      {"{\n\"key\": СЕКРЕТ}", "at line 2, column "},
      {R"(["СЕКРЕТ"])", "invalid length 1"},
  };
  for (const auto& c : cases) {
    // A fresh capture inside the loop, so the one-line count covers only this body's read.
    util::log::LogCapture log(util::log::Level::debug);
    // A failed read converts to false.
    EXPECT_FALSE(parse_pair(c.body));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << c.body;
    // Lines read as the level, the target in brackets, then the message.
    EXPECT_TRUE(lines[0].starts_with("debug [rest_api::common] deserialization error: ")) << lines[0];
    EXPECT_NE(lines[0].find(c.fault), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("СЕКРЕТ"), std::string::npos) << lines[0];
  }
  // A successful read logs nothing, even with debug lines captured.
  util::log::LogCapture log(util::log::Level::debug);
  EXPECT_TRUE(parse_pair(R"({"key":"k"})"));
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace rest_api::common::body_readers_test
