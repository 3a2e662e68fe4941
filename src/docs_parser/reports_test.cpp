// The six report records: shared rules on every field, and the cases their layouts make special.

#include "docs_parser/ffd2/reports.hpp"

#include <gtest/gtest.h>

#include "docs_parser/record_check_test.hpp"

namespace docs_parser::ffd2 {
namespace {

using testing::FieldSpec;
using testing::Form;
using testing::rewritten;

// Keys of the registration report and of its change report, fields 1 to 35.
const std::vector<FieldSpec> kRegistrationFields = {
    {"code", Form::u32},           {"documentFormatVersion", Form::u32}, {"dateTime", Form::text},
    {"fiscalDocumentNumber", Form::u32}, {"fiscalDriveNumber", Form::text}, {"fiscalSign", Form::u32},
    {"user", Form::text},          {"userInn", Form::text},             {"taxationTypes", Form::u32s},
    {"kktRegId", Form::text},      {"offlineMode", Form::flag},         {"printInMachineSign", Form::flag},
    {"bsoSign", Form::flag},       {"encryptionSign", Form::flag},      {"autoMode", Form::flag},
    {"internetSign", Form::flag},  {"machineNumber", Form::text},       {"exciseDutyProductSign", Form::flag},
    {"serviceSign", Form::flag},   {"gamblingSign", Form::flag},        {"lotterySign", Form::flag},
    {"paymentAgentTypes", Form::u32s}, {"kktNumber", Form::text},       {"operator", Form::text},
    {"operatorInn", Form::text},   {"retailAddress", Form::text},       {"retailPlace", Form::text},
    {"fnsSiteUrl", Form::text},    {"sellerEmail", Form::text},         {"ofdInn", Form::text},
    {"ofdName", Form::text},       {"kktVersion", Form::text},          {"documentKktVersion", Form::u32},
    {"documentFdVersion", Form::u32}, {"fdKeyResource", Form::u32},
};

// Field 36 of the registration report is the registration table with fiscalReportsLeft appended,
// so it is also element 36 of the array form that ArrayFormPlacesFields builds.
std::vector<FieldSpec> fiscal_report_fields() {
  auto fields = kRegistrationFields;
  fields.push_back({"fiscalReportsLeft", Form::u32});
  return fields;
}

// The change report appends four fields after the shared 35, which makes fiscalReportsLeft element
// 39 here rather than 36. ArrayFormPlacesFields expects it at that place, so the order of these
// push_back calls matters.
std::vector<FieldSpec> fiscal_report_correction_fields() {
  auto fields = kRegistrationFields;
  fields.push_back({"correctionReasonCode", Form::u32});
  fields.push_back({"correctionReasonCodeEx", Form::u32s});
  fields.push_back({"fiscalDriveSumReports", Form::block});
  fields.push_back({"fiscalReportsLeft", Form::u32});
  return fields;
}

// Opening-shift keys in writing order. kktRegId comes before shiftNumber here, and WrittenBodies
// expects OpenShift to write them in that order whatever the input's order.
const std::vector<FieldSpec> kOpenShiftFields = {
    {"code", Form::u32},          {"documentFormatVersion", Form::u32}, {"dateTime", Form::text},
    {"fiscalDocumentNumber", Form::u32}, {"fiscalDriveNumber", Form::text}, {"fiscalSign", Form::u32},
    {"user", Form::text},         {"userInn", Form::text},             {"operator", Form::text},
    {"operatorInn", Form::text},  {"retailAddress", Form::text},       {"retailPlace", Form::text},
    {"kktRegId", Form::text},     {"shiftNumber", Form::u32},          {"ofdResponseTimeoutSign", Form::flag},
    {"fiscalDriveReplaceRequiredSign", Form::flag}, {"fiscalDriveMemoryExceededSign", Form::flag},
    {"fiscalDriveExhaustionSign", Form::flag}, {"operatorMessages", Form::u32s}, {"kktVersion", Form::text},
    {"documentKktVersion", Form::u32},
};

// The current-state report has no operator fields and two counter blocks, the pair that
// CounterBlocksKeepTheirLayoutInEveryReport reads back.
const std::vector<FieldSpec> kCurrentStateReportFields = {
    {"code", Form::u32},          {"documentFormatVersion", Form::u32}, {"dateTime", Form::text},
    {"fiscalDocumentNumber", Form::u32}, {"fiscalDriveNumber", Form::text}, {"fiscalSign", Form::u32},
    {"user", Form::text},         {"userInn", Form::text},             {"retailAddress", Form::text},
    {"retailPlace", Form::text},  {"shiftNumber", Form::u32},          {"offlineMode", Form::flag},
    {"kktRegId", Form::text},     {"notTransmittedDocumentNumber", Form::u32},
    {"notTransmittedDocumentsQuantity", Form::u32}, {"notTransmittedDocumentDateTime", Form::text},
    {"fiscalDriveSumReports", Form::block}, {"notTransmittedDocumentsSumReports", Form::block},
};

// Unlike the opening report, shiftNumber precedes kktRegId here. The same input written through
// CloseShift therefore comes out with the two keys swapped relative to OpenShift.
const std::vector<FieldSpec> kCloseShiftFields = {
    {"code", Form::u32},          {"documentFormatVersion", Form::u32}, {"dateTime", Form::text},
    {"fiscalDocumentNumber", Form::u32}, {"fiscalDriveNumber", Form::text}, {"fiscalSign", Form::u32},
    {"user", Form::text},         {"userInn", Form::text},             {"operator", Form::text},
    {"operatorInn", Form::text},  {"retailAddress", Form::text},       {"retailPlace", Form::text},
    {"shiftNumber", Form::u32},   {"kktRegId", Form::text},            {"receiptsQuantity", Form::u32},
    {"documentsQuantity", Form::u32}, {"notTransmittedDocumentsQuantity", Form::u32},
    {"notTransmittedDocumentDateTime", Form::text}, {"ofdResponseTimeoutSign", Form::flag},
    {"fiscalDriveReplaceRequiredSign", Form::flag}, {"fiscalDriveMemoryExceededSign", Form::flag},
    {"fiscalDriveExhaustionSign", Form::flag}, {"operatorMessages", Form::u32s}, {"shiftSumReports", Form::block},
    {"fiscalDriveSumReports", Form::block}, {"fdKeyResource", Form::u32},
};

// The archive-closing report lacks receiptsQuantity and shiftSumReports, and KktRegId differs from
// kktRegId by case, so the last CloseArchive case in WrittenBodies writes {}.
const std::vector<FieldSpec> kCloseArchiveFields = {
    {"code", Form::u32},          {"documentFormatVersion", Form::u32}, {"dateTime", Form::text},
    {"fiscalDocumentNumber", Form::u32}, {"fiscalDriveNumber", Form::text}, {"fiscalSign", Form::u32},
    {"user", Form::text},         {"userInn", Form::text},             {"operator", Form::text},
    {"operatorInn", Form::text},  {"retailAddress", Form::text},       {"retailPlace", Form::text},
    {"shiftNumber", Form::u32},   {"kktRegId", Form::text},            {"fiscalDriveSumReports", Form::block},
};

TEST(Reports, SharedRulesOnEveryField) {
  // The sizes are checked first, so a dropped or doubled push_back in the helpers fails here with
  // a count before check_record runs on a wrong table. ASSERT stops the test at that point.
  ASSERT_EQ(fiscal_report_fields().size(), 36u);
  ASSERT_EQ(fiscal_report_correction_fields().size(), 39u);
  // Each record is checked against its own table, so a record whose fields change needs its table
  // changed in step.
  testing::check_record<FiscalReport>("FiscalReport", fiscal_report_fields());
  testing::check_record<FiscalReportCorrection>("FiscalReportCorrection", fiscal_report_correction_fields());
  testing::check_record<OpenShift>("OpenShift", kOpenShiftFields);
  testing::check_record<CurrentStateReport>("CurrentStateReport", kCurrentStateReportFields);
  testing::check_record<CloseShift>("CloseShift", kCloseShiftFields);
  testing::check_record<CloseArchive>("CloseArchive", kCloseArchiveFields);
}

// Each case rewrites the input through one record type and compares the exact text. The output
// follows the table's key order, and keys are matched case-sensitively. Keys of other reports are
// dropped, a null field is left out, and arrays keep their order and repeated elements.
TEST(Reports, WrittenBodies) {
  struct Case {
    // A plain function pointer lets one table mix record types, with each case naming its template
    // instance.
    std::string (*rewrite)(std::string_view);
    const char* input;
    const char* output;
  };
  const Case cases[] = {
      {&rewritten<FiscalReport>, R"({"fiscalReportsLeft":29,"offlineMode":false,"taxationTypes":[0,1],"code":1})",
       R"({"code":1,"taxationTypes":[0,1],"offlineMode":false,"fiscalReportsLeft":29})"},
      {&rewritten<FiscalReportCorrection>,
       R"({"code":11,"correctionReasonCode":2,"correctionReasonCodeEx":[2,4],"fiscalReportsLeft":28})",
       R"({"code":11,"correctionReasonCode":2,"correctionReasonCodeEx":[2,4],"fiscalReportsLeft":28})"},
      {&rewritten<CloseShift>, R"({"operatorMessages":[1,6],"code":5,"shiftNumber":12,"ofdResponseTimeoutSign":false})",
       R"({"code":5,"shiftNumber":12,"ofdResponseTimeoutSign":false,"operatorMessages":[1,6]})"},
      {&rewritten<CloseArchive>, R"({"shiftNumber":12,"fiscalDocumentNumber":250,"code":6})",
       R"({"code":6,"fiscalDocumentNumber":250,"shiftNumber":12})"},
      // The writer follows the table's order, not the input's.
      {&rewritten<OpenShift>, R"({"shiftNumber":5,"kktRegId":"0001"})", R"({"kktRegId":"0001","shiftNumber":5})"},
      {&rewritten<CloseShift>, R"({"kktRegId":"0001","shiftNumber":5})", R"({"shiftNumber":5,"kktRegId":"0001"})"},
      {&rewritten<OpenShift>, R"({"operatorInn":"7700","operator":"Кассир"})", R"({"operator":"Кассир","operatorInn":"7700"})"},
      {&rewritten<OpenShift>, R"({"code":2,"shiftNumber":0})", R"({"code":2,"shiftNumber":0})"},
      {&rewritten<OpenShift>, R"({"Operator":"x"})", "{}"},
      {&rewritten<OpenShift>, R"({"operatorMessages":[]})", R"({"operatorMessages":[]})"},
      {&rewritten<OpenShift>, R"({"operatorMessages":[3,1]})", R"({"operatorMessages":[3,1]})"},
      {&rewritten<FiscalReport>, R"({"taxationTypes":[5,0,5]})", R"({"taxationTypes":[5,0,5]})"},
      {&rewritten<FiscalReport>, R"({"dateTime":"не дата","kktregid":1,"correctionReasonCode":2})", R"({"dateTime":"не дата"})"},
      {&rewritten<FiscalReportCorrection>, R"({"correctionReasonCodeEx":[4,1,4],"correctionReasonCode":7})",
       R"({"correctionReasonCode":7,"correctionReasonCodeEx":[4,1,4]})"},
      {&rewritten<FiscalReportCorrection>, R"({"fiscalDriveSumReports":{},"fiscalReportsLeft":3,"correctionReasonCodes":[1]})",
       R"({"fiscalDriveSumReports":{},"fiscalReportsLeft":3})"},
      {&rewritten<FiscalReportCorrection>, R"({"fiscalDriveSumReports":null})", "{}"},
      {&rewritten<CurrentStateReport>, R"({"ShiftNumber":3,"offlineMode":null})", "{}"},
      {&rewritten<CloseShift>, R"({"kktVersion":"1","ShiftNumber":2})", "{}"},
      {&rewritten<CloseArchive>, R"({"receiptsQuantity":1,"shiftSumReports":{},"KktRegId":"x"})", "{}"},
  };
  // Streaming the input names the failing case in the message.
  for (const auto& c : cases) EXPECT_EQ(c.rewrite(c.input), c.output) << c.input;
}

// In the first case userInn precedes kktRegId both in the input and in the table, yet the kktRegId
// fault is the one reported. In the next two cases both keys are wrong, and the code fault wins
// over shiftNumber although shiftNumber comes first in the input.
TEST(Reports, FirstFaultInKeyOrderIsReported) {
  using testing::cause_of;
  EXPECT_EQ(cause_of<FiscalReport>(R"({"userInn":1,"kktRegId":2})"), "invalid type: integer `2`, expected a string");
  EXPECT_EQ(cause_of<CloseShift>(R"({"shiftNumber":"x","code":"y"})"), R"(invalid type: string "y", expected u32)");
  EXPECT_EQ(cause_of<CloseArchive>(R"({"shiftNumber":"x","code":"y"})"), R"(invalid type: string "y", expected u32)");
  // An integral float is still a float: 5.0 is refused as a type error, not converted.
  EXPECT_EQ(cause_of<CurrentStateReport>(R"({"shiftNumber":5.0})"), "invalid type: floating point `5.0`, expected u32");
  // 4294967296 is one past the u32 maximum of 4294967295, so the fault is an out-of-range value,
  // not a wrong type.
  EXPECT_EQ(cause_of<CurrentStateReport>(R"({"shiftNumber":4294967296})"),
            "invalid value: integer `4294967296`, expected u32");
}

TEST(Reports, ArrayFormPlacesFields) {
  // Element 9 of the registration report is taxationTypes and element 36 fiscalReportsLeft; in the
  // change report fiscalReportsLeft is element 39.
  std::string report = "[";
  // i counts from 1. When i == 9 the loop appends "[1],", when i == 36 it appends "7]" and closes
  // the array, and every other place appends "null,", giving 36 elements.
  for (int i = 1; i <= 36; ++i) report += i == 9 ? "[1]," : i == 36 ? "7]" : "null,";
  // The record is read straight from a parsed value, without repeat information. The nulls read as
  // absent, so only the two filled places are written.
  auto read = FiscalReport::deserialize(JsonValue::parse(report));
  ASSERT_TRUE(read);
  EXPECT_EQ(testing::written(*read), R"({"taxationTypes":[1],"fiscalReportsLeft":7})");

  std::string change = "[";
  // Thirty-eight nulls and then 7 as element 39.
  for (int i = 1; i <= 39; ++i) change += i == 39 ? "7]" : "null,";
  auto changed = FiscalReportCorrection::deserialize(JsonValue::parse(change));
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->fiscalReportsLeft, 7u);
  // A 36-element array, the full length of the registration report, is refused for the change
  // report, whose message asks for 39 elements.
  EXPECT_EQ(testing::cause_of<FiscalReportCorrection>(testing::nulls(36)),
            "invalid length 36, expected struct FiscalReportCorrection with 39 elements");
}

TEST(Reports, CounterBlocksKeepTheirLayoutInEveryReport) {
  const char* text =
      R"({"fiscalDriveSumReports":{"receiptCount":1},"notTransmittedDocumentsSumReports":{"sellOper":{"tax20Sum":5,"nds20":9}}})";
  auto report = CurrentStateReport::deserialize(JsonValue::parse(text));
  ASSERT_TRUE(report);
  // nds20 is dropped from sellOper while tax20Sum and receiptCount stay, so unknown keys are
  // filtered inside nested counter blocks as they are at the top.
  EXPECT_EQ(testing::written(*report),
            R"({"fiscalDriveSumReports":{"receiptCount":1},"notTransmittedDocumentsSumReports":{"sellOper":{"tax20Sum":5}}})");
}

}  // namespace
}  // namespace docs_parser::ffd2
