// The FFD 1.2 JSON writer against hand-written texts: the envelope, the omission of absent
// fields, each kind's key order where it differs from its neighbours, the nested records of a
// receipt and the counter blocks' two layouts.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "docs_parser/ffd4/document.hpp"

namespace docs_parser::ffd4 {
namespace {

// Writes the whole Document, which wraps the record under its kind key; the tests pass bare
// records, which rely on an implicit conversion to Document.
std::string text_of(const Document& document) {
  std::string out;
  document.serialize(out);
  return out;
}

// Calls the record's own serialize, so the output is the bare object with no envelope, unlike
// text_of.
template <class R>
std::string body_of(const R& record) {
  std::string out;
  record.serialize(out);
  return out;
}

// A default-constructed record of any of the eight kinds writes an empty object inside its
// envelope. The envelope key is the record name with a lowercase first letter.
TEST(Ffd4Writer, EnvelopeAroundPresentFieldsOnly) {
  EXPECT_EQ(text_of(Receipt{}), R"({"receipt":{}})");
  // Setting one field emits exactly that key, so presence decides output, not the value.
  EXPECT_EQ(text_of(Receipt{.fiscalDocumentNumber = 7}), R"({"receipt":{"fiscalDocumentNumber":7}})");
  EXPECT_EQ(text_of(FiscalReport{}), R"({"fiscalReport":{}})");
  EXPECT_EQ(text_of(FiscalReportCorrection{}), R"({"fiscalReportCorrection":{}})");
  EXPECT_EQ(text_of(OpenShift{}), R"({"openShift":{}})");
  EXPECT_EQ(text_of(CurrentStateReport{}), R"({"currentStateReport":{}})");
  EXPECT_EQ(text_of(ReceiptCorrection{}), R"({"receiptCorrection":{}})");
  EXPECT_EQ(text_of(CloseShift{}), R"({"closeShift":{}})");
  EXPECT_EQ(text_of(CloseArchive{}), R"({"closeArchive":{}})");
}

TEST(Ffd4Writer, RecordWritersAloneHaveNoEnvelope) {
  FiscalReport report{.code = 1, .kktRegId = "0000000001012345", .disableMarkingEncryption = false};
  // disableMarkingEncryption = false is still written: a present false is not treated as absent.
  EXPECT_EQ(body_of(report), R"({"code":1,"kktRegId":"0000000001012345","disableMarkingEncryption":false})");
  FiscalReportCorrection correction{.correctionReasonCodes = std::vector<std::uint32_t>{0, 3},
                                    .fiscalDriveSumReports = FiscalDriveSumReport{.receiptCount = 2},
                                    .disableMarkingEncryption = true};
  // The correction-only fields come out in their declared order, with disableMarkingEncryption
  // still last.
  EXPECT_EQ(
      body_of(correction),
      R"({"correctionReasonCodes":[0,3],"fiscalDriveSumReports":{"receiptCount":2},"disableMarkingEncryption":true})");
  // A present zero shiftNumber is written, not omitted.
  EXPECT_EQ(body_of(CloseArchive{.shiftNumber = 0, .kktRegId = "1"}), R"({"shiftNumber":0,"kktRegId":"1"})");
}

TEST(Ffd4Writer, RegistrationReportOrder) {
  FiscalReport report;
  report.code = 1;
  report.documentFormatVersion = 4;
  report.dateTime = "2024-03-01T10:15:00";
  // The embedded quotes must come out escaped; in the expected literal below, \\\" stands for a
  // backslash followed by a quote in the output.
  report.user = "ООО \"Ромашка\"";
  report.taxationTypes = std::vector<std::uint32_t>{0, 5};
  // An empty but present list writes [], while an absent list writes nothing.
  report.signsOfUsage = std::vector<std::uint32_t>{};
  // operator is a C++ keyword, so the member is operator_ but the key written is "operator".
  report.operator_ = "Иванов";
  report.fnsSiteUrl = "www.nalog.gov.ru";
  report.sellerEmail = "a@b.ru";
  report.documentKktVersion = 4;
  // The largest u32 value is written in full, with no sign or exponent.
  report.fdKeyResource = 4294967295u;
  EXPECT_EQ(text_of(report),
            "{\"fiscalReport\":{\"code\":1,\"documentFormatVersion\":4,\"dateTime\":\"2024-03-01T10:15:00\","
            "\"user\":\"ООО \\\"Ромашка\\\"\",\"taxationTypes\":[0,5],\"signsOfUsage\":[],\"operator\":\"Иванов\","
            "\"fnsSiteUrl\":\"www.nalog.gov.ru\",\"sellerEmail\":\"a@b.ru\",\"documentKktVersion\":4,"
            "\"fdKeyResource\":4294967295}}");
}

TEST(Ffd4Writer, ShiftReportsOrder) {
  // C++20 designated initializers must follow declaration order, so each initializer list here
  // also lists the fields in the order the writer emits them.
  OpenShift open{.shiftNumber = 12,
                 .kktRegId = "R",
                 .operatorMessages = std::vector<std::uint32_t>{},
                 .updateMarkingKeysStatus = 2};
  EXPECT_EQ(text_of(open),
            R"({"openShift":{"shiftNumber":12,"kktRegId":"R","operatorMessages":[],"updateMarkingKeysStatus":2}})");

  CloseShift close;
  close.shiftNumber = 12;
  close.kktRegId = "R";
  close.receiptsQuantity = 3;
  close.operatorMessages = std::vector<std::uint32_t>{1, 6, 7};
  // 255 is the top u8 value and must appear as the number 255.
  close.invalidMarkingCodeSigns = 255;
  close.shiftSumReports = FiscalDriveSumReport{.receiptCount = 3};
  // An empty nested FiscalDriveSumReport is present and writes {}, unlike an absent one.
  close.fiscalDriveSumReports = FiscalDriveSumReport{};
  close.fdKeyResource = 300;
  close.additionalData = "AAE=";
  EXPECT_EQ(text_of(close),
            R"({"closeShift":{"shiftNumber":12,"kktRegId":"R","receiptsQuantity":3,"operatorMessages":[1,6,7],)"
            R"("invalidMarkingCodeSigns":255,"shiftSumReports":{"receiptCount":3},"fiscalDriveSumReports":{},)"
            R"("fdKeyResource":300,"additionalData":"AAE="}})");
}

// OperationSumReport writes receiptCount first and OperationCorrectionSumReport writes it last,
// and FiscalDriveSumReport and CorrectionSumReport order sellReturnOper and buyOper differently,
// so this test nests both families to check that each writer uses its own order.
TEST(Ffd4Writer, CounterBlocksKeepTheirOwnOrders) {
  OperationSumReport sell{.receiptCount = 1,
                          .cashSum = 100,
                          .totalSum = 150,
                          .nds20 = 20,
                          .nds10 = 10,
                          .nds20120 = 3,
                          .nds10110 = 4,
                          .nds0 = 0,
                          .ndsNo = 5};
  // receiptCount comes last in this initializer because it is declared last in
  // OperationCorrectionSumReport.
  OperationCorrectionSumReport corr_sell{.cashSum = 7, .totalSum = 9, .receiptCount = 1};
  CorrectionSumReport corrections{.receiptCount = 2,
                                  .sellOper = corr_sell,
                                  .buyOper = OperationCorrectionSumReport{},
                                  .sellReturnOper = OperationCorrectionSumReport{.receiptCount = 0}};
  FiscalDriveSumReport totals{.receiptCount = 4,
                              .sellOper = sell,
                              .sellReturnOper = OperationSumReport{},
                              .buyOper = OperationSumReport{.ecashSum = 1},
                              .receiptCorrection = corrections};
  // The same corrections value is used twice, under receiptCorrection and
  // notTransmittedDocumentsSumReports, and must come out the same at both depths.
  CurrentStateReport state{.fdKeyResource = 10,
                           .kktRegId = "R",
                           .fiscalDriveSumReports = totals,
                           .notTransmittedDocumentsSumReports = corrections};
  EXPECT_EQ(text_of(state),
            "{\"currentStateReport\":{\"fdKeyResource\":10,\"kktRegId\":\"R\","
            "\"fiscalDriveSumReports\":{\"receiptCount\":4,"
            "\"sellOper\":{\"receiptCount\":1,\"cashSum\":100,\"totalSum\":150,\"nds20\":20,\"nds10\":10,"
            "\"nds20120\":3,\"nds10110\":4,\"nds0\":0,\"ndsNo\":5},"
            "\"sellReturnOper\":{},\"buyOper\":{\"ecashSum\":1},"
            "\"receiptCorrection\":{\"receiptCount\":2,\"sellOper\":{\"cashSum\":7,\"totalSum\":9,\"receiptCount\":1},"
            "\"buyOper\":{},\"sellReturnOper\":{\"receiptCount\":0}}},"
            "\"notTransmittedDocumentsSumReports\":{\"receiptCount\":2,"
            "\"sellOper\":{\"cashSum\":7,\"totalSum\":9,\"receiptCount\":1},\"buyOper\":{},"
            "\"sellReturnOper\":{\"receiptCount\":0}}}}");
  // The body alone has no envelope, and fields that are not set write nothing.
  EXPECT_EQ(body_of(CorrectionSumReport{.receiptCount = 5}), R"({"receiptCount":5})");
  EXPECT_EQ(body_of(CorrectionSumReport{}), "{}");
}

// Fills fields at every level of a receipt, including one row of each kind and a NaN quantity. It
// is shared by the exact-text test and the read-back test.
Receipt full_receipt() {
  Receipt r;
  r.code = 3;
  r.documentFormatVersion = 4;
  r.dateTime = "2024-03-01T10:15:00";
  r.fiscalDocumentNumber = 42;
  r.fiscalDriveNumber = "7380440700000001";
  r.fiscalSign = 4294967295u;
  r.buyer = Buyer{.buyer = "Петров", .buyerInn = "500100732259", .buyerBirthday = "01.02.1990"};
  r.shiftNumber = 5;
  r.operationType = 1;
  r.taxationType = 0;
  r.operator_ = "Кассир";
  Item item;
  item.paymentType = 4;
  item.productType = 33;
  item.providerData = ProviderData{.providerPhone = std::vector<std::string>{"+79990000000"}, .providerName = "П"};
  item.providerInn = "7700000000";
  item.name = "Молоко";
  item.measure = 0;
  item.productCode = ProductCode{.gs1m = "010460"};
  item.checkMarkingCodeResult = 15;
  item.price = 8990;
  // JSON has no NaN, and the expected text below shows it written as null.
  item.quantity = std::numeric_limits<double>::quiet_NaN();
  item.fractionQuantity = Fraction{.numerator = 1, .denominator = 2};
  item.nds = 1;
  item.sum = 4495;
  item.specificProperty = std::vector<SpecificProperty>{SpecificProperty{.executiveBody = "030"}};
  // items is a list of Row alternatives: Text writes {"text":…}, Barcode writes
  // {"kind":…,"value":…} and Item writes its own fields, all in list order.
  r.items = std::vector<Row>{Text{"Спасибо"}, Barcode{"QR", "t=1"}, item};
  r.totalSum = 4495;
  r.nds20 = 1;
  r.nds10 = 2;
  r.nds0 = 3;
  r.ndsNo = 4;
  r.nds20120 = 5;
  r.nds10110 = 6;
  r.internetSign = false;
  r.sellerEmail = "a@b.ru";
  // At receipt level checkMarkingCodeResult is a list of u8, while the Item above holds a single
  // u8 under the same key.
  r.checkMarkingCodeResult = std::vector<std::uint8_t>{0, 255};
  r.fnsSiteUrl = "nalog.gov.ru";
  r.operation = Operation{.dateTime = "2024-03-01T10:00:00", .id = 7, .data = "d"};
  r.userProperty = UserProperty{.name = "n"};
  r.specificProperty = std::vector<SpecificProperty>{};
  r.cashReceived = 5000;
  r.cashBack = 505;
  r.applyNds20 = true;
  return r;
}

TEST(Ffd4Writer, ReceiptWithEveryKindOfRow) {
  EXPECT_EQ(text_of(full_receipt()),
            "{\"receipt\":{\"code\":3,\"documentFormatVersion\":4,\"dateTime\":\"2024-03-01T10:15:00\","
            "\"fiscalDocumentNumber\":42,\"fiscalDriveNumber\":\"7380440700000001\",\"fiscalSign\":4294967295,"
            "\"buyer\":{\"buyer\":\"Петров\",\"buyerInn\":\"500100732259\",\"buyerBirthday\":\"01.02.1990\"},"
            "\"shiftNumber\":5,\"operationType\":1,\"taxationType\":0,\"operator\":\"Кассир\","
            "\"items\":[{\"text\":\"Спасибо\"},{\"kind\":\"QR\",\"value\":\"t=1\"},"
            "{\"paymentType\":4,\"productType\":33,"
            "\"providerData\":{\"providerPhone\":[\"+79990000000\"],\"providerName\":\"П\"},"
            "\"providerInn\":\"7700000000\",\"name\":\"Молоко\",\"measure\":0,\"productCode\":{\"gs1m\":\"010460\"},"
            "\"checkMarkingCodeResult\":15,\"price\":8990,\"quantity\":null,"
            "\"fractionQuantity\":{\"numerator\":1,\"denominator\":2},\"nds\":1,\"sum\":4495,"
            "\"specificProperty\":[{\"executiveBody\":\"030\"}]}],"
            "\"totalSum\":4495,\"nds20\":1,\"nds10\":2,\"nds0\":3,\"ndsNo\":4,\"nds20120\":5,\"nds10110\":6,"
            "\"internetSign\":false,\"sellerEmail\":\"a@b.ru\",\"checkMarkingCodeResult\":[0,255],"
            "\"fnsSiteUrl\":\"nalog.gov.ru\","
            "\"operation\":{\"dateTime\":\"2024-03-01T10:00:00\",\"id\":7,\"data\":\"d\"},"
            "\"userProperty\":{\"name\":\"n\"},\"specificProperty\":[],"
            "\"cashReceived\":5000,\"cashBack\":505,\"applyNds20\":true}}");
}

TEST(Ffd4Writer, CorrectionBaseStandsBetweenTypeAndMachineNumber) {
  // An empty CorrectionBase is present, so it writes {} in its slot between correctionType and
  // machineNumber.
  ReceiptCorrection r{.kktRegId = "R", .correctionType = 1, .correctionBase = CorrectionBase{}, .machineNumber = "M"};
  EXPECT_EQ(text_of(r),
            R"({"receiptCorrection":{"kktRegId":"R","correctionType":1,"correctionBase":{},"machineNumber":"M"}})");
  r.correctionBase = CorrectionBase{.correctionDate = "2024-03-01T00:00:00", .documentNumber = "1/2"};
  EXPECT_EQ(
      text_of(r),
      R"({"receiptCorrection":{"kktRegId":"R","correctionType":1,)"
      R"("correctionBase":{"correctionDate":"2024-03-01T00:00:00","documentNumber":"1/2"},"machineNumber":"M"}})");
}

TEST(Ffd4Writer, TextsAreEscapedOnlyWhereJsonNeedsIt) {
  // The text covers each escaping case: a quote, a backslash, a newline, a two-byte Cyrillic
  // letter, a slash, control byte 0x1f and byte 0x7f; the length 17 counts those bytes exactly.
  Receipt r{.user = std::string("q\" b\\ n\n Ж / \x1f \x7f", 17)};
  EXPECT_EQ(text_of(r), "{\"receipt\":{\"user\":\"q\\\" b\\\\ n\\n Ж / \\u001f \x7f\"}}");
}

TEST(Ffd4Writer, CheckMarkingCodeResultField) {
  std::string out;
  // plain_key emits the key and returns the buffer, so += writes the raw value text. The helper
  // then adds its field after a comma, and close appends the closing brace.
  json_write::ObjectWriter object(out);
  object.plain_key("a") += "1";
  write_check_marking_code_result_field(object, {15, 0});
  object.close();
  EXPECT_EQ(out, R"({"a":1,"checkMarkingCodeResult":[15,0]})");
}

TEST(Ffd4Writer, WrittenReceiptReadsBackTheSame) {
  auto receipt = full_receipt();
  std::get<Item>((*receipt.items)[2]).quantity = 0.5;  // NaN never compares equal
  const auto text = text_of(receipt);
  // Reads the written text back through the full path: JSON parsing, then parse_ffd4 choosing the
  // record kind from the envelope key.
  auto value = parse_json_text(text);
  ASSERT_TRUE(value);
  auto document = parse_ffd4(*value);
  ASSERT_TRUE(document) << document.error().log_text();
  // Equality with the original Document checks that every field survived the round trip, including
  // the nested rows.
  EXPECT_EQ(*document, Document{receipt});
  // Writing the read-back document again must give the same text, so a second round trip changes
  // nothing.
  EXPECT_EQ(text_of(*document), text);
}

}  // namespace
}  // namespace docs_parser::ffd4
