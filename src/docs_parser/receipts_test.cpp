// Cash receipts and correction receipts: every field, the properties list and the correction basis.

#include "docs_parser/ffd2/receipts.hpp"

#include <gtest/gtest.h>

#include "docs_parser/record_check_test.hpp"

namespace docs_parser::ffd2 {
namespace {

using testing::FieldSpec;
using testing::Form;
using testing::rewritten;

// Fields 1-13 shared by both receipts, then each keeps its own order.
const std::vector<FieldSpec> kHead = {
    {"code", Form::u32},        {"documentFormatVersion", Form::u32}, {"dateTime", Form::text},
    {"fiscalDocumentNumber", Form::u32}, {"fiscalDriveNumber", Form::text}, {"fiscalSign", Form::u32},
    {"user", Form::text},       {"userInn", Form::text},             {"buyer", Form::text},
    {"buyerInn", Form::text},   {"shiftNumber", Form::u32},          {"operationType", Form::u32},
    {"taxationType", Form::u32},
};

// From items through requestNumber, the same in both receipts.
const std::vector<FieldSpec> kBody = {
    {"items", Form::rows},           {"totalSum", Form::u64},     {"cashTotalSum", Form::u64},
    {"ecashTotalSum", Form::u64},    {"prepaidSum", Form::u64},   {"creditSum", Form::u64},
    {"provisionSum", Form::u64},     {"nds18", Form::u64},        {"nds10", Form::u64},
    {"nds0", Form::u64},             {"ndsNo", Form::u64},        {"nds18118", Form::u64},
    {"nds10110", Form::u64},         {"internetSign", Form::flag}, {"sellerEmail", Form::text},
    {"paymentAgentTypes", Form::u32s}, {"operatorPhoneToTransfer", Form::texts},
    {"paymentAgentOperation", Form::text}, {"paymentAgentPhone", Form::texts},
    {"operatorToReceivePhone", Form::texts}, {"operatorTransferName", Form::text},
    {"operatorTransferAddress", Form::text}, {"operatorTransferInn", Form::text}, {"providerPhone", Form::texts},
    {"fnsSiteUrl", Form::text},      {"property", Form::text},    {"properties", Form::props},
    {"requestNumber", Form::u32},
};

// Receipt keys in declaration order: the shared head, seven receipt-only keys, the shared body,
// then three cash and tax keys found only in a receipt.
std::vector<FieldSpec> receipt_fields() {
  auto fields = kHead;
  for (FieldSpec f : std::initializer_list<FieldSpec>{
           {"operator", Form::text}, {"operatorInn", Form::text}, {"kktRegId", Form::text},
           {"machineNumber", Form::text}, {"retailAddress", Form::text}, {"retailPlace", Form::text},
           {"buyerPhoneOrEmail", Form::text}}) {
    fields.push_back(f);
  }
  // The body goes between the receipt-only keys and the trailing keys, matching the declaration
  // order that the byte-for-byte comparisons rely on.
  fields.insert(fields.end(), kBody.begin(), kBody.end());
  for (FieldSpec f : std::initializer_list<FieldSpec>{
           {"cashReceived", Form::u64}, {"cashBack", Form::u64}, {"applyNds20", Form::flag}}) {
    fields.push_back(f);
  }
  return fields;
}

// Correction receipt keys: the head, nine keys including correctionType and correctionBase, then
// the shared body with no trailing keys.
std::vector<FieldSpec> receipt_correction_fields() {
  auto fields = kHead;
  for (FieldSpec f : std::initializer_list<FieldSpec>{
           {"retailAddress", Form::text}, {"retailPlace", Form::text}, {"operator", Form::text},
           {"operatorInn", Form::text}, {"kktRegId", Form::text}, {"machineNumber", Form::text},
           {"correctionType", Form::u32}, {"correctionBase", Form::base}, {"buyerPhoneOrEmail", Form::text}}) {
    fields.push_back(f);
  }
  fields.insert(fields.end(), kBody.begin(), kBody.end());
  return fields;
}

// Runs the common battery on each record type. The lists must follow declaration order because the
// written output is compared byte for byte.
TEST(Receipts, SharedRulesOnEveryField) {
  // Guards the hand-built lists: 13 + 7 + 28 + 3 = 51 and 13 + 9 + 28 = 50. check_record takes
  // array lengths and the "with n elements" text from these counts, so a dropped entry would skew
  // every length check.
  ASSERT_EQ(receipt_fields().size(), 51u);
  ASSERT_EQ(receipt_correction_fields().size(), 50u);
  testing::check_record<Receipt>("Receipt", receipt_fields());
  testing::check_record<ReceiptCorrection>("ReceiptCorrection", receipt_correction_fields());
  // Nested records get the same checks. Their two fields give the "with 2 elements" causes in the
  // cases below.
  testing::check_record<Property>("Property", {{"name", Form::text}, {"value", Form::text}});
  testing::check_record<CorrectionBase>(
      "CorrectionBase", {{"correctionDocumentDate", Form::text}, {"correctionDocumentNumber", Form::text}});
}

TEST(Receipts, Cases) {
  struct Case {
    // Reads the input as one record type and returns the text written back, or the cause when the
    // read fails.
    std::string (*rewrite)(std::string_view);
    const char* input;
    const char* output;  // written back, or the cause
  };
  // The cases show several rules. Keys are written in declaration order whatever the input order,
  // and a null field is dropped. A key that differs only by case is ignored, while the largest u64
  // is kept. A Property may be an object or a two-element array, and its absent members are
  // omitted. A correction receipt ignores the receipt-only cash keys even when their values have
  // the wrong kind. For code, 31.0 fails as a float and -1 as out of range, and the code cause is
  // the one reported although totalSum also holds a bad value.
  const Case cases[] = {
      {&rewritten<Receipt>, R"({"totalSum":10000,"operationType":1,"code":3})", R"({"code":3,"operationType":1,"totalSum":10000})"},
      {&rewritten<Receipt>, R"({"items":[],"properties":null})", R"({"items":[]})"},
      {&rewritten<Receipt>, R"({"items":null})", "{}"},
      {&rewritten<Receipt>, R"({"TotalSum":1,"totalSum":18446744073709551615})", R"({"totalSum":18446744073709551615})"},
      {&rewritten<Receipt>, R"({"properties":[["a","b"]]})", R"({"properties":[{"name":"a","value":"b"}]})"},
      {&rewritten<Receipt>, R"({"properties":[{"name":"a"}]})", R"({"properties":[{"name":"a"}]})"},
      {&rewritten<Receipt>, R"({"properties":[{}],"property":"p"})", R"({"property":"p","properties":[{}]})"},
      {&rewritten<Receipt>, R"({"properties":[["a"]]})", "invalid length 1, expected struct Property with 2 elements"},
      {&rewritten<Receipt>, R"({"properties":[["a","b","c"]]})", "invalid length 3, expected fewer elements in array"},
      {&rewritten<Receipt>, R"({"properties":["a"]})", R"(invalid type: string "a", expected struct Property)"},
      {&rewritten<Receipt>, R"({"cashReceived":100,"cashBack":0,"applyNds20":true})",
       R"({"cashReceived":100,"cashBack":0,"applyNds20":true})"},
      // A correction receipt knows no cash handed over, even with values of a wrong kind.
      {&rewritten<ReceiptCorrection>, R"({"cashReceived":"x","cashBack":-1,"applyNds20":1,"Code":"y"})", "{}"},
      {&rewritten<ReceiptCorrection>, R"({"correctionBase":{}})", R"({"correctionBase":{}})"},
      {&rewritten<ReceiptCorrection>, R"({"correctionBase":null})", "{}"},
      {&rewritten<ReceiptCorrection>, R"({"correctionBase":{"correctionDocumentDate":"01.02.2021"}})",
       R"({"correctionBase":{"correctionDocumentDate":"01.02.2021"}})"},
      {&rewritten<ReceiptCorrection>, R"({"correctionBase":["d","n"]})",
       R"({"correctionBase":{"correctionDocumentDate":"d","correctionDocumentNumber":"n"}})"},
      {&rewritten<ReceiptCorrection>, R"({"correctionBase":["d"]})", "invalid length 1, expected struct CorrectionBase with 2 elements"},
      {&rewritten<ReceiptCorrection>, R"({"correctionBase":true})", "invalid type: boolean `true`, expected struct CorrectionBase"},
      {&rewritten<ReceiptCorrection>, R"({"internetSign":false})", R"({"internetSign":false})"},
      {&rewritten<ReceiptCorrection>, R"({"code":31.0})", "invalid type: floating point `31.0`, expected u32"},
      {&rewritten<ReceiptCorrection>, R"({"totalSum":"x","code":-1})", "invalid value: integer `-1`, expected u32"},
      {&rewritten<ReceiptCorrection>,
       R"({"buyerPhoneOrEmail":"b","correctionBase":{},"correctionType":1,"machineNumber":"m","operator":"o","retailAddress":"r"})",
       R"({"retailAddress":"r","operator":"o","machineNumber":"m","correctionType":1,"correctionBase":{},"buyerPhoneOrEmail":"b"})"},
  };
  // Streams the input so a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(c.rewrite(c.input), c.output) << c.input;
}

TEST(Receipts, ListReadersAndWriters) {
  // A null list reads as success holding no value, so null means absent rather than an error.
  auto absent = read_items(JsonValue(nullptr));
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
  // An object with text becomes a Text row, and a two-element array becomes a Barcode.
  auto items = read_items(JsonValue::parse(R"([{"text":"a"},["QR","1"]])"));
  ASSERT_TRUE(items && items->has_value());
  EXPECT_EQ(**items, (std::vector<Row>{Text{"a"}, Barcode{"QR", "1"}}));
  // A map where a list is expected fails naming the kind only, since containers carry no value
  // into the cause.
  EXPECT_EQ(read_items(JsonValue::parse("{}")).error().text(), "invalid type: map, expected a sequence");
  EXPECT_EQ(read_properties(JsonValue::parse("5")).error().text(), "invalid type: integer `5`, expected a sequence");
  // Null inside the array form leaves that member empty instead of failing.
  auto properties = read_properties(JsonValue::parse(R"([[null,"v"]])"));
  ASSERT_TRUE(properties && properties->has_value());
  EXPECT_EQ(**properties, (std::vector<Property>{{std::nullopt, "v"}}));

  std::string out;
  json_write::ObjectWriter object(out);
  // Called directly, the writers emit empty lists as [] and do not merge repeated keys, so
  // properties appears twice, in call order.
  write_properties(object, {});
  write_items(object, {});
  write_properties(object, {Property{"n", std::nullopt}});
  object.close();
  EXPECT_EQ(out, R"({"properties":[],"items":[],"properties":[{"name":"n"}]})");
}

}  // namespace
}  // namespace docs_parser::ffd2
