// Counter blocks: their four records, the block member writer, and the X/Z report counters as
// template values and text.

#include "docs_parser/ffd2/counters.hpp"

#include <gtest/gtest.h>

#include "docs_parser/not_fiscal_sum_report.hpp"
#include "docs_parser/record_check_test.hpp"

namespace docs_parser::ffd2 {
namespace {

using testing::FieldSpec;
using testing::Form;

// Each entry pairs a JSON key with a Form. FiscalDriveSumReport lists six entries, matching the
// six elements its array form requires in BlockCases below.
TEST(Counters, SharedRulesOnEveryField) {
  testing::check_record<FiscalDriveSumReport>("FiscalDriveSumReport", {
                                                                          {"receiptCount", Form::u32},
                                                                          {"sellOper", Form::op},
                                                                          {"sellReturnOper", Form::op},
                                                                          {"buyOper", Form::op},
                                                                          {"buyReturnOper", Form::op},
                                                                          {"receiptCorrection", Form::corr},
                                                                      });
  // The one count is u32; the fourteen sums are u64.
  testing::check_record<OperationSumReport>(
      "OperationSumReport",
      {{"receiptCount", Form::u32}, {"cashSum", Form::u64},     {"ecashSum", Form::u64},    {"prepaidSum", Form::u64},
       {"creditSum", Form::u64},    {"provisionSum", Form::u64}, {"totalSum", Form::u64},    {"tax18Sum", Form::u64},
       {"tax10Sum", Form::u64},     {"tax18118Sum", Form::u64},  {"tax10110Sum", Form::u64}, {"tax0Sum", Form::u64},
       {"taxFreeSum", Form::u64},   {"tax20Sum", Form::u64},     {"tax20120Sum", Form::u64}});
  testing::check_record<CorrectionSumReport>("CorrectionSumReport", {
                                                                        {"receiptCorrectionCount", Form::u32},
                                                                        {"sellCorrection", Form::opcorr},
                                                                        {"buyCorrection", Form::opcorr},
                                                                    });
  // OperationCorrectionSumReport has two counts and fourteen sums, sixteen fields in all.
  testing::check_record<OperationCorrectionSumReport>(
      "OperationCorrectionSumReport",
      {{"selfCorrectionCount", Form::u32},   {"orderCorrectionCount", Form::u32},  {"cashSum", Form::u64},
       {"ecashSum", Form::u64},              {"prepaidSum", Form::u64},            {"creditSum", Form::u64},
       {"provisionSum", Form::u64},          {"totalSum", Form::u64},              {"tax18CorrectionSum", Form::u64},
       {"tax10CorrectionSum", Form::u64},    {"tax18118CorrectionSum", Form::u64}, {"tax10110CorrectionSum", Form::u64},
       {"tax0CorrectionSum", Form::u64},     {"taxFreeCorrectionSum", Form::u64},  {"tax20CorrectionSum", Form::u64},
       {"tax20120CorrectionSum", Form::u64}});
  // Unlike the other blocks' u64 sums, these amounts are i64, so negative values are valid;
  // TemplateValues uses -5 and -150.
  testing::check_record<NotFiscalSumReport>("NotFiscalSumReport", {
                                                                      {"depositCount", Form::u32},
                                                                      {"depositAmount", Form::i64},
                                                                      {"withdrawalCount", Form::u32},
                                                                      {"withdrawalAmount", Form::i64},
                                                                      {"encashmentCount", Form::u32},
                                                                      {"encashmentAmount", Form::i64},
                                                                      {"proceeds", Form::i64},
                                                                      {"cash", Form::i64},
                                                                  });
}

// Each input is read as a FiscalDriveSumReport and written back. The result must equal either the
// written text or the exact error message.
TEST(Counters, BlockCases) {
  struct Case {
    const char* input;
    const char* output;  // written back, or the cause
  };
  // Rows cover these rules: an empty nested block survives as {}; unknown keys and wrong-case keys
  // like "CashSum" and "ReceiptCount" are dropped; null array elements come back as absent
  // members, which the writer leaves out; the u32 bound is 4294967295; the u64 maximum round-trips
  // exactly.
  const Case cases[] = {
      {R"({"receiptCorrection":{}})", R"({"receiptCorrection":{}})"},
      {R"({"sellOper":{"nds20":5,"cashSum":1,"CashSum":2}})", R"({"sellOper":{"cashSum":1}})"},
      {R"({"ReceiptCount":3})", "{}"},
      {R"([3,null,null,null,null,null])", R"({"receiptCount":3})"},
      {R"([3])", "invalid length 1, expected struct FiscalDriveSumReport with 6 elements"},
      {R"([null,null,null,null,null,null,null])", "invalid length 7, expected fewer elements in array"},
      {R"({"sellOper":5})", "invalid type: integer `5`, expected struct OperationSumReport"},
      {R"({"receiptCount":4294967295})", R"({"receiptCount":4294967295})"},
      {R"({"receiptCount":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"receiptCount":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"receiptCount":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"receiptCount":"5"})", R"(invalid type: string "5", expected u32)"},
      {R"({"receiptCount":true})", "invalid type: boolean `true`, expected u32"},
      {R"({"buyOper":{"totalSum":18446744073709551615}})", R"({"buyOper":{"totalSum":18446744073709551615}})"},
  };
  for (const auto& c : cases) {
    auto block = FiscalDriveSumReport::deserialize(JsonValue::parse(c.input));
    // Both branches yield a string, so one EXPECT_EQ compares written text and error text alike.
    EXPECT_EQ(block ? testing::written(*block) : block.error().text(), c.output) << c.input;
  }
}

// serialize with a member name writes null for std::nullopt and {} for an empty record. A sum set
// to 0 is still written, because presence, not a nonzero value, decides what appears.
TEST(Counters, BlockMemberIsNullWhenAbsent) {
  std::string out;
  json_write::ObjectWriter object(out);
  FiscalDriveSumReport::serialize(object, "fiscalSumReport", std::nullopt);
  FiscalDriveSumReport::serialize(object, "shift", FiscalDriveSumReport{});
  OperationSumReport::serialize(object, "op", std::nullopt);
  OperationCorrectionSumReport::serialize(object, "corr", OperationCorrectionSumReport{.totalSum = 0});
  // out is compared only after close(), once the object text is finished.
  object.close();
  EXPECT_EQ(out, R"({"fiscalSumReport":null,"shift":{},"op":null,"corr":{"totalSum":0}})");
}

// to_value sets a member of context named after the block, here fiscalSumReport or
// notFiscalSumReport. It writes null for std::nullopt, and a later call replaces the earlier
// value.
TEST(Counters, TemplateValues) {
  JsonValue context = JsonValue::object();
  ASSERT_TRUE(FiscalDriveSumReport::to_value(context, std::nullopt));
  ASSERT_TRUE(NotFiscalSumReport::to_value(context, std::nullopt));
  EXPECT_EQ(context.dump(), R"({"fiscalSumReport":null,"notFiscalSumReport":null})");

  FiscalDriveSumReport block;
  block.receiptCount = 7;
  // Designated initialisation leaves all other fields unset, so only these three appear under
  // buyOper.
  block.buyOper = OperationSumReport{.receiptCount = 1, .totalSum = 18446744073709551615u, .tax20Sum = 0};
  block.receiptCorrection = CorrectionSumReport{};
  ASSERT_TRUE(FiscalDriveSumReport::to_value(context, block));
  NotFiscalSumReport cash{.depositCount = 2, .withdrawalAmount = -5, .cash = -150};
  ASSERT_TRUE(NotFiscalSumReport::to_value(context, cash));
  // Members in ascending key order; absent ones not set at all.
  EXPECT_EQ(context.dump(),
            R"({"fiscalSumReport":{"buyOper":{"receiptCount":1,"tax20Sum":0,"totalSum":18446744073709551615},)"
            R"("receiptCorrection":{},"receiptCount":7},"notFiscalSumReport":{"cash":-150,"depositCount":2,"withdrawalAmount":-5}})");
  EXPECT_FALSE(context["fiscalSumReport"].contains("sellOper"));
  // The u64 maximum stays an unsigned number and the negative cash stays a signed integer, so
  // neither is turned into a floating-point value.
  EXPECT_TRUE(context["fiscalSumReport"]["buyOper"]["totalSum"].is_number_unsigned());
  EXPECT_TRUE(context["notFiscalSumReport"]["cash"].is_number_integer());

  JsonValue empty_cash = JsonValue::object();
  ASSERT_TRUE(NotFiscalSumReport::to_value(empty_cash, NotFiscalSumReport{}));
  EXPECT_EQ(empty_cash.dump(), R"({"notFiscalSumReport":{}})");

  // to_value fails, and returns false, when the target is not a JSON object.
  JsonValue not_an_object = JsonValue::array();
  EXPECT_FALSE(FiscalDriveSumReport::to_value(not_an_object, block));
  EXPECT_FALSE(NotFiscalSumReport::to_value(not_an_object, cash));
}

// This overload of serialize takes no member name and always uses "notFiscalSumReport". The writer
// does not merge repeated keys, so three members with the same name appear in call order before
// the amount field.
TEST(Counters, CashCountersAsText) {
  std::string out;
  json_write::ObjectWriter z(out);
  NotFiscalSumReport::serialize(z, std::nullopt);
  NotFiscalSumReport::serialize(z, NotFiscalSumReport{.cash = -150});
  NotFiscalSumReport::serialize(z, NotFiscalSumReport{});
  json_write::write_amount_field(z, 0);
  z.close();
  EXPECT_EQ(out, R"({"notFiscalSumReport":null,"notFiscalSumReport":{"cash":-150},"notFiscalSumReport":{},"amount":0})");
}

}  // namespace
}  // namespace docs_parser::ffd2
