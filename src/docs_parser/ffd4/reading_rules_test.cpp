// Reading rules where records differ from each other: positions that hold different types in
// neighbouring records, keys of the sibling record, order kept in lists, counter blocks that hold
// one record under a plural key, and numbers at the edges of their widths.

#include <gtest/gtest.h>

#include <string>

#include "docs_parser/ffd4/document.hpp"
#include "docs_parser/ffd4/test_support.hpp"

namespace docs_parser::ffd4 {
namespace {

using test::array_with;
using test::cause_of;
using test::json;
using test::nulls;
using test::read_write;

TEST(Ffd4ReadingRules, RegistrationReportsDifferAtPosition40) {
  // A boolean fits position 40 of a registration report; in the change report that position is
  // the reason list, and the array is two elements short.
  EXPECT_EQ(read_write<FiscalReport>(array_with(41, 40, "true")), R"({"disableMarkingEncryption":true})");
  EXPECT_EQ(cause_of<FiscalReportCorrection>(array_with(41, 40, "true")),
            "invalid type: boolean `true`, expected a sequence");
  EXPECT_EQ(cause_of<FiscalReportCorrection>(nulls(41)),
            "invalid length 41, expected struct FiscalReportCorrection with 43 elements");
  EXPECT_EQ(read_write<FiscalReportCorrection>(array_with(43, 42, "true")), R"({"disableMarkingEncryption":true})");
}

TEST(Ffd4ReadingRules, KeysOfTheSiblingRecordAreSkipped) {
  EXPECT_EQ(
      read_write<FiscalReport>(R"({"correctionReasonCodes":"x","fiscalDriveSumReports":5,"fiscalReportsLeft":1})"),
      "{}");
  EXPECT_EQ(read_write<OpenShift>(R"({"receiptsQuantity":"x","ShiftNumber":"x","shiftSumReports":1})"), "{}");
  EXPECT_EQ(read_write<CurrentStateReport>(R"({"operator":5,"operatorInn":[]})"), "{}");
  EXPECT_EQ(read_write<CloseArchive>(R"({"offlineMode":5,"fdKeyResource":"x","notTransmittedDocumentNumber":{}})"),
            "{}");
  EXPECT_EQ(read_write<Receipt>(R"({"correctionType":"x","correctionBase":5})"), "{}");
  EXPECT_EQ(read_write<ReceiptCorrection>(R"({"cashReceived":"x","cashBack":-1,"applyNds20":1})"), "{}");
}

TEST(Ffd4ReadingRules, ArrayLengthsAreTheRecordsOwn) {
  EXPECT_EQ(cause_of<CloseShift>(nulls(26)), "invalid length 26, expected struct CloseShift with 31 elements");
  EXPECT_EQ(cause_of<Receipt>(nulls(43)), "invalid length 43, expected struct Receipt with 44 elements");
  EXPECT_EQ(read_write<ReceiptCorrection>(array_with(43, 16, "1")), R"({"correctionType":1})");
  EXPECT_EQ(cause_of<CurrentStateReport>(array_with(22, 11, "0")), "invalid type: integer `0`, expected a boolean");
  EXPECT_EQ(read_write<CloseArchive>(array_with(17, 13, "\"R\"")), R"({"kktRegId":"R"})");
  // Elements before the end are read first: a misfit there wins over the short length.
  EXPECT_EQ(cause_of<Operation>(R"(["d",256])"), "invalid value: integer `256`, expected u8");
  EXPECT_EQ(read_write<Operation>(R"(["2024-01-01T00:00:00",7,"x"])"),
            R"({"dateTime":"2024-01-01T00:00:00","id":7,"data":"x"})");
}

TEST(Ffd4ReadingRules, CounterOrdersInArrayForm) {
  EXPECT_EQ(read_write<FiscalDriveSumReport>(
                R"({"sellOper":[3,null,null,null,null,null,null,null,null,null,null,null,null]})"),
            R"({"sellOper":{"receiptCount":3}})");
  // The third element of a correction block is buyOper, the fourth sellReturnOper; the receipt
  // count of a correction operation is its last element.
  EXPECT_EQ(read_write<CorrectionSumReport>(R"([null,null,[1,null,null,null,null,null,9],{},null])"),
            R"({"buyOper":{"cashSum":1,"receiptCount":9},"sellReturnOper":{}})");
}

TEST(Ffd4ReadingRules, PluralCounterKeysHoldOneRecord) {
  EXPECT_EQ(read_write<CurrentStateReport>(R"({"fiscalDriveSumReports":null})"), "{}");
  EXPECT_EQ(read_write<CurrentStateReport>(R"({"fiscalDriveSumReports":{}})"), R"({"fiscalDriveSumReports":{}})");
  // An array there is the record's own array form, not a list of records.
  EXPECT_EQ(cause_of<CurrentStateReport>(R"({"fiscalDriveSumReports":[{"receiptCount":1}]})"),
            "invalid type: map, expected u32");
  EXPECT_EQ(cause_of<CurrentStateReport>(R"({"notTransmittedDocumentsSumReports":[{}]})"),
            "invalid type: map, expected u32");
  EXPECT_EQ(read_write<CloseShift>(R"({"shiftSumReports":[1,null,null,null,null,null]})"),
            R"({"shiftSumReports":{"receiptCount":1}})");
  EXPECT_EQ(cause_of<FiscalReportCorrection>(R"({"fiscalDriveSumReports":[{},{}]})"),
            "invalid type: map, expected u32");
}

TEST(Ffd4ReadingRules, ListsKeepOrderAndRepeats) {
  auto report = FiscalReport::deserialize(json(R"({"taxationTypes":[0,0,5],"signsOfUsage":[]})"));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->taxationTypes, (std::vector<std::uint32_t>{0, 0, 5}));
  EXPECT_EQ(report->signsOfUsage, std::vector<std::uint32_t>{});
  EXPECT_FALSE(report->offlineMode);
}

TEST(Ffd4ReadingRules, NumbersAtTheEdgesOfTheirWidths) {
  EXPECT_EQ(read_write<OperationSumReport>(R"({"cashSum":18446744073709551615})"),
            R"({"cashSum":18446744073709551615})");
  // Beyond 64 bits the JSON reader holds a floating-point number: a type fault, not a range fault.
  auto over = OperationSumReport::deserialize(json(R"({"cashSum":18446744073709551616})"));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind(), ReadError::Kind::invalid_type);
  EXPECT_EQ(over.error().expected(), "u64");
  EXPECT_EQ(read_write<CloseArchive>(R"({"fiscalSign":4294967295})"), R"({"fiscalSign":4294967295})");
  EXPECT_EQ(cause_of<CloseArchive>(R"({"fiscalSign":4294967296})"),
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(cause_of<Receipt>(R"({"totalSum":-1})"), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(cause_of<Receipt>(R"({"totalSum":150.0})"), "invalid type: floating point `150.0`, expected u64");
  EXPECT_EQ(read_write<Receipt>(R"({"totalSum":15000,"taxationType":0,"operationType":9})"),
            R"({"operationType":9,"taxationType":0,"totalSum":15000})");
  EXPECT_EQ(read_write<Operation>(R"({"id":0})"), R"({"id":0})");
  EXPECT_EQ(cause_of<Operation>(R"({"id":7.0})"), "invalid type: floating point `7.0`, expected u8");
}

TEST(Ffd4ReadingRules, TextsAreTakenAsTheyCome) {
  EXPECT_EQ(read_write<CurrentStateReport>(R"({"notTransmittedDocumentDateTime":"not a date","additionalData":"%%"})"),
            R"({"notTransmittedDocumentDateTime":"not a date","additionalData":"%%"})");
  EXPECT_EQ(read_write<Buyer>(R"({"buyerBirthday":"31.12.1999","buyerInn":" 0 "})"),
            R"({"buyerInn":" 0 ","buyerBirthday":"31.12.1999"})");
  EXPECT_EQ(cause_of<Buyer>(R"({"buyerInn":500100732259})"), "invalid type: integer `500100732259`, expected a string");
}

TEST(Ffd4ReadingRules, FirstFaultInKeyOrder) {
  // autoMode sorts before code; a missing field never arises, every field being optional.
  EXPECT_EQ(cause_of<FiscalReport>(R"({"code":"1","autoMode":1})"), "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(cause_of<OpenShift>(R"({"userInn":5,"code":"2"})"), "invalid type: string \"2\", expected u32");
}

}  // namespace
}  // namespace docs_parser::ffd4
