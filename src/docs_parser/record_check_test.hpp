/*
 * Turns a per-record table of keys and forms into a battery of gtest expectations. sample() gives
 * one valid value per Form, and faults() gives invalid ones with their exact cause. written(),
 * cause_of() and rewritten() wrap a record's deserialize and serialize. check_record() builds
 * object-form and array-form texts from the samples and runs five groups in order: full round
 * trip, each field alone, all-absent inputs, whole-record faults and per-field faults. A record
 * type needs a static deserialize with a bool-testable result exposing error(), serialize into a
 * string, ==, and a default meaning every field absent.
 */
#pragma once
// One check run on every record with optional fields, from a hand-written list of its keys and
// value forms in declaration order. The JSON texts it compares against are put together here by
// string concatenation, not by the writer under test.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "docs_parser/array_form_test_support.hpp"
#include "docs_parser/read_error.hpp"

namespace docs_parser::testing {

// Selects both the valid sample and the faults for a field. The nested-record forms stand for the
// records named beside them.
enum class Form {
  u32,
  u64,
  i64,
  f64,
  text,
  flag,
  u32s,      // list of u32
  texts,     // list of texts
  block,     // FiscalDriveSumReport
  op,        // OperationSumReport
  opcorr,    // OperationCorrectionSumReport
  corr,      // CorrectionSumReport
  rows,      // list of Row
  props,     // list of Property
  base,      // CorrectionBase
  agent,     // AgentData
  provider,  // ProviderData
  product,   // ProductCode
};

// key points at a string literal in the field tables. It serves as the JSON key and also as part
// of the text sample.
struct FieldSpec {
  const char* key;
  Form form;
};

// A present value of the form, in the writer's canonical layout (so writing it back gives the
// same text). Texts carry the key, escapes, a solidus and a Cyrillic letter.
inline std::string sample(Form form, std::string_view key) {
  switch (form) {
    // The numeric samples sit at the edge of each range: the largest u32 and u64 and the smallest
    // i64.
    case Form::u32: return "4294967295";
    case Form::u64: return "18446744073709551615";
    case Form::i64: return "-9223372036854775808";
    // 0.5 is exact in binary, so it writes back as 0.5.
    case Form::f64: return "0.5";
    case Form::text: return "\"" + std::string(key) + " Ж\\\"q\\\" \\\\ \\n /\\u001f\"";
    // A present false is still written, unlike an absent field.
    case Form::flag: return "false";
    case Form::u32s: return "[3,0,3]";
    case Form::texts: return R"(["+7 900","a\"b",""])";
    // The nested sample includes an empty record, buyReturnOper, which must write back as {}
    // rather than vanish.
    case Form::block:
      return R"({"receiptCount":1,"sellOper":{"receiptCount":2,"cashSum":3},"buyReturnOper":{},)"
             R"("receiptCorrection":{"receiptCorrectionCount":4,"buyCorrection":{"selfCorrectionCount":5,"tax20120CorrectionSum":6}}})";
    case Form::op: return R"({"receiptCount":2,"taxFreeSum":0,"tax20120Sum":18446744073709551615})";
    case Form::opcorr: return R"({"orderCorrectionCount":1,"totalSum":2})";
    case Form::corr: return R"({"receiptCorrectionCount":0,"sellCorrection":{}})";
    case Form::rows:
      return R"([{"text":"abc"},{"kind":"QR","value":"12345"},{"paymentType":4,"name":"Молоко","quantity":2.0},{}])";
    case Form::props: return R"([{"name":"a","value":"b"},{"name":"c"},{}])";
    case Form::base: return R"({"correctionDocumentDate":"01.02.2021","correctionDocumentNumber":"N 5"})";
    case Form::agent: return R"({"agentPhone":["+1"],"paymentProviderInn":"7700"})";
    case Form::provider: return R"({"providerPhone":[],"providerName":"P"})";
    case Form::product: return R"({"typeCode":5,"gtin":"046"})";
  }
  return "null";
}

// Faulty values of the form with the cause each must give.
inline std::vector<std::pair<std::string, std::string>> faults(Form form) {
  // For integers, a wrong JSON kind, even 1.0, is an invalid type, while the right kind out of
  // range is an invalid value.
  switch (form) {
    case Form::u32:
      return {{R"("1")", R"(invalid type: string "1", expected u32)"},
              {"4294967296", "invalid value: integer `4294967296`, expected u32"},
              {"-1", "invalid value: integer `-1`, expected u32"},
              {"1.0", "invalid type: floating point `1.0`, expected u32"},
              {"1.5", "invalid type: floating point `1.5`, expected u32"},
              {"true", "invalid type: boolean `true`, expected u32"},
              {"[]", "invalid type: sequence, expected u32"}};
    // 18446744073709551616 is one above the u64 maximum, so the parser yields a float.
    // floating_text prints it with ".0" appended, and the cause reads as an invalid type.
    case Form::u64:
      return {{"-100", "invalid value: integer `-100`, expected u64"},
              {"100.0", "invalid type: floating point `100.0`, expected u64"},
              {"18446744073709551616", "invalid type: floating point `18446744073709551616.0`, expected u64"},
              {R"("5")", R"(invalid type: string "5", expected u64)"},
              {"{}", "invalid type: map, expected u64"}};
    // 9223372036854775808 is 2^63, one above the i64 maximum, so it reads as unsigned and fails as
    // an invalid value.
    case Form::i64:
      return {{"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
              {"1.5", "invalid type: floating point `1.5`, expected i64"}};
    case Form::f64: return {{R"("2")", R"(invalid type: string "2", expected f64)"}, {"true", "invalid type: boolean `true`, expected f64"}};
    case Form::text:
      return {{"5", "invalid type: integer `5`, expected a string"},
              {"[]", "invalid type: sequence, expected a string"},
              {"false", "invalid type: boolean `false`, expected a string"}};
    // The integers 0 and 1 are not accepted as booleans.
    case Form::flag:
      return {{"0", "invalid type: integer `0`, expected a boolean"},
              {"1", "invalid type: integer `1`, expected a boolean"},
              {R"("true")", R"(invalid type: string "true", expected a boolean)"}};
    // A null element inside a list fails, unlike a null for the whole field.
    case Form::u32s:
      return {{"1", "invalid type: integer `1`, expected a sequence"},
              {R"("0")", R"(invalid type: string "0", expected a sequence)"},
              {"[0,null]", "invalid type: null, expected u32"},
              {"[4294967296]", "invalid value: integer `4294967296`, expected u32"}};
    case Form::texts:
      return {{R"(["a",null])", "invalid type: null, expected a string"},
              {"{}", "invalid type: map, expected a sequence"},
              {"[1]", "invalid type: integer `1`, expected a string"}};
    // The array form has six elements, so one is too few and seven is too many.
    case Form::block:
      return {{"5", "invalid type: integer `5`, expected struct FiscalDriveSumReport"},
              {"[3]", "invalid length 1, expected struct FiscalDriveSumReport with 6 elements"},
              {"[null,null,null,null,null,null,null]", "invalid length 7, expected fewer elements in array"},
              {R"({"sellOper":5})", "invalid type: integer `5`, expected struct OperationSumReport"},
              {R"({"receiptCount":-1})", "invalid value: integer `-1`, expected u32"}};
    case Form::op:
      return {{R"("x")", R"(invalid type: string "x", expected struct OperationSumReport)"},
              {"[]", "invalid length 0, expected struct OperationSumReport with 15 elements"}};
    case Form::opcorr:
      return {{"true", "invalid type: boolean `true`, expected struct OperationCorrectionSumReport"},
              {"[1]", "invalid length 1, expected struct OperationCorrectionSumReport with 16 elements"}};
    case Form::corr:
      return {{"1", "invalid type: integer `1`, expected struct CorrectionSumReport"},
              {R"({"buyCorrection":[]})", "invalid length 0, expected struct OperationCorrectionSumReport with 16 elements"}};
    // Any row that fits no variant gives one fixed cause, whatever part of it failed.
    case Form::rows:
      return {{"5", "invalid type: integer `5`, expected a sequence"},
              {"[5]", "data did not match any variant of untagged enum Row"},
              {"[null]", "data did not match any variant of untagged enum Row"},
              {R"([{"price":-1}])", "data did not match any variant of untagged enum Row"}};
    case Form::props:
      return {{"{}", "invalid type: map, expected a sequence"},
              {R"(["a"])", R"(invalid type: string "a", expected struct Property)"},
              {R"([["a"]])", "invalid length 1, expected struct Property with 2 elements"},
              {R"([["a","b","c"]])", "invalid length 3, expected fewer elements in array"},
              {R"([{"name":1}])", "invalid type: integer `1`, expected a string"}};
    case Form::base:
      return {{R"("x")", R"(invalid type: string "x", expected struct CorrectionBase)"},
              {R"(["d"])", "invalid length 1, expected struct CorrectionBase with 2 elements"},
              {"[null,null,null]", "invalid length 3, expected fewer elements in array"}};
    case Form::agent: return {{"5", "invalid type: integer `5`, expected struct AgentData"}};
    case Form::provider: return {{"[]", "invalid length 0, expected struct ProviderData with 2 elements"}};
    // typeCode is required inside ProductCode. Leaving it out gives missing field, and null is an
    // invalid type rather than absent.
    case Form::product:
      return {{"{}", "missing field `typeCode`"},
              {R"({"typeCode":null})", "invalid type: null, expected u16"},
              {R"({"typeCode":65536})", "invalid value: integer `65536`, expected u16"}};
  }
  return {};
}

template <class R>
std::string written(const R& record) {
  std::string out;
  record.serialize(out);
  return out;
}

// Returns "ok" on success, so a fault the reader accepts shows up as "ok" in the failed
// comparison.
template <class R>
std::string cause_of(std::string_view text) {
  auto result = R::deserialize(JsonValue::parse(text));
  return result ? std::string("ok") : result.error().text();
}

// The record read from `text` and written back; the cause when it does not read.
template <class R>
std::string rewritten(std::string_view text) {
  auto record = R::deserialize(JsonValue::parse(text));
  return record ? written(*record) : record.error().text();
}

// The shared reading and writing rules on record R named `name`, whose fields are `fields` in
// declaration order and all optional.
template <class R>
void check_record(std::string_view name, const std::vector<FieldSpec>& fields) {
  SCOPED_TRACE(std::string(name));
  const std::size_t n = fields.size();

  // Every field present, in declaration order: read, and written back byte for byte.
  std::string object = "{", array = "[";
  for (std::size_t i = 0; i < n; ++i) {
    const std::string value = sample(fields[i].form, fields[i].key);
    // A comma goes before every field but the first. The array gets the bare values in the same
    // order.
    object += (i ? ",\"" : "\"") + std::string(fields[i].key) + "\":" + value;
    array += (i ? "," : "") + value;
  }
  object += "}";
  array += "]";
  auto full = R::deserialize(JsonValue::parse(object));
  ASSERT_TRUE(full) << full.error().text();
  // Byte-for-byte equality needs the writer to emit fields in declaration order, in the same
  // layout as the samples.
  EXPECT_EQ(written(*full), object);
  auto from_array = R::deserialize(JsonValue::parse(array));
  ASSERT_TRUE(from_array) << from_array.error().text();
  // The array form is positional: element i fills field i, giving the same record as the object
  // form.
  EXPECT_EQ(*from_array, *full);
  // Also fails when fields is empty, since the object text would then be {} and read as the
  // default.
  EXPECT_NE(*full, R{});

  // Each field alone lands in its own member and nowhere else.
  for (std::size_t i = 0; i < n; ++i) {
    // Writing back only this key shows the value landed in one member and every other member
    // stayed absent.
    const std::string alone = "{\"" + std::string(fields[i].key) + "\":" + sample(fields[i].form, fields[i].key) + "}";
    auto record = R::deserialize(JsonValue::parse(alone));
    ASSERT_TRUE(record) << alone;
    EXPECT_EQ(written(*record), alone);
  }

  // Absent everywhere: {}, every key null, an array of nulls.
  std::string all_null = "{";
  for (std::size_t i = 0; i < n; ++i) all_null += (i ? ",\"" : "\"") + std::string(fields[i].key) + "\":null";
  all_null += "}";
  // Four inputs must each give the default record and write back as {}: no keys, every key null,
  // an array of n nulls, and an unknown key with nested content, which is ignored.
  for (const std::string& empty : {std::string("{}"), all_null, nulls(n), std::string(R"({"UNKNOWN":[1,{"a":null}]})")}) {
    auto record = R::deserialize(JsonValue::parse(empty));
    ASSERT_TRUE(record) << empty;
    EXPECT_EQ(*record, R{}) << empty;
    EXPECT_EQ(written(*record), "{}");
  }

  // Lengths and kinds of the record itself.
  const std::string with_n = "struct " + std::string(name) + " with " + std::to_string(n) + " elements";
  // One element short fails with the full count. For CorrectionBase, with n = 2, it reads "invalid
  // length 1, expected struct CorrectionBase with 2 elements". One element too many gets the
  // "fewer elements" wording instead.
  EXPECT_EQ(cause_of<R>(nulls(n - 1)), "invalid length " + std::to_string(n - 1) + ", expected " + with_n);
  EXPECT_EQ(cause_of<R>("[]"), "invalid length 0, expected " + with_n);
  EXPECT_EQ(cause_of<R>(nulls(n + 1)), "invalid length " + std::to_string(n + 1) + ", expected fewer elements in array");
  const std::string expected_struct = ", expected struct " + std::string(name);
  // Null for the whole record is a type error, unlike null for one of its fields.
  EXPECT_EQ(cause_of<R>("null"), "invalid type: null" + expected_struct);
  EXPECT_EQ(cause_of<R>("true"), "invalid type: boolean `true`" + expected_struct);
  EXPECT_EQ(cause_of<R>("5"), "invalid type: integer `5`" + expected_struct);
  EXPECT_EQ(cause_of<R>("-5"), "invalid type: integer `-5`" + expected_struct);
  EXPECT_EQ(cause_of<R>("2.5"), "invalid type: floating point `2.5`" + expected_struct);
  EXPECT_EQ(cause_of<R>(R"("x")"), R"(invalid type: string "x")" + expected_struct);

  // Faulty values, in the object form and at the field's place in the array form.
  for (std::size_t i = 0; i < n; ++i) {
    for (const auto& [value, cause] : faults(fields[i].form)) {
      const std::string in_object = "{\"" + std::string(fields[i].key) + "\":" + value + "}";
      EXPECT_EQ(cause_of<R>(in_object), cause) << in_object;
      // Each fault must give the same cause at position i of an n-element array as under its key.
      EXPECT_EQ(cause_of<R>(array_with(n, i, value)), cause) << fields[i].key << " in the array form";
    }
  }
}

}  // namespace docs_parser::testing
