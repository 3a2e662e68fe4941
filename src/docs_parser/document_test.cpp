// The document envelope, its written texts, and a write -> read round trip of every kind.

#include "docs_parser/ffd2/document.hpp"

#include <gtest/gtest.h>

#include "docs_parser/parse.hpp"

namespace docs_parser::ffd2 {
namespace {

// Collects the writer's output in a fresh string. Because serialize appends to its buffer, reusing
// one buffer would join several documents into one text.
std::string written(const Document& document) {
  std::string out;
  document.serialize(out);
  return out;
}

// Pins exact text. An absent optional field is left out, so OpenShift{} writes an empty body,
// while a present zero, false or empty array is written.
TEST(Document, WrittenTexts) {
  EXPECT_EQ(written(OpenShift{}), R"({"openShift":{}})");
  EXPECT_EQ(written(OpenShift{.code = 2, .shiftNumber = 0}), R"({"openShift":{"code":2,"shiftNumber":0}})");
  // Quote, backslash and newline get two-character escapes, while the Cyrillic letter stays as raw
  // UTF-8 bytes.
  EXPECT_EQ(written(OpenShift{.user = "a\"b\\c\nЖ"}), "{\"openShift\":{\"user\":\"a\\\"b\\\\c\\nЖ\"}}");
  EXPECT_EQ(written(OpenShift{.user = "\x1f/"}), R"({"openShift":{"user":"\u001f/"}})");
  EXPECT_EQ(written(OpenShift{.operatorMessages = std::vector<std::uint32_t>{}}), R"({"openShift":{"operatorMessages":[]}})");
  EXPECT_EQ(written(OpenShift{.ofdResponseTimeoutSign = false}), R"({"openShift":{"ofdResponseTimeoutSign":false}})");
  // The 32-bit maximum here and the 64-bit maximum below must print as exact integers.
  EXPECT_EQ(written(OpenShift{.fiscalSign = 4294967295u}), R"({"openShift":{"fiscalSign":4294967295}})");
  EXPECT_EQ(written(Receipt{.totalSum = 18446744073709551615u}), R"({"receipt":{"totalSum":18446744073709551615}})");

  // Listed in variant order, so row i must have index i and the i-th entry of kind_keys;
  // reordering either side fails the loop below.
  const std::pair<Document, const char*> kinds[] = {
      {FiscalReport{}, "fiscalReport"},         {FiscalReportCorrection{}, "fiscalReportCorrection"},
      {OpenShift{}, "openShift"},               {CurrentStateReport{}, "currentStateReport"},
      {Receipt{}, "receipt"},                   {ReceiptCorrection{}, "receiptCorrection"},
      {CloseShift{}, "closeShift"},             {CloseArchive{}, "closeArchive"},
  };
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    EXPECT_EQ(kinds[i].first.index(), i);
    EXPECT_EQ(kinds[i].first.kind_key(), kinds[i].second);
    EXPECT_EQ(written(kinds[i].first), "{\"" + std::string(kinds[i].second) + "\":{}}");
  }
}

// Builds a counter block whose values shift with base, so the fixtures' blocks differ. tax20120Sum
// sits at the 64-bit maximum inside a nested record, buyReturnOper is present but empty, and
// sellReturnOper stays absent. The round trip must therefore keep an empty object apart from a
// missing one.
FiscalDriveSumReport counters(std::uint32_t base) {
  FiscalDriveSumReport block;
  block.receiptCount = base;
  block.sellOper = OperationSumReport{.receiptCount = base + 1, .cashSum = 150000, .ecashSum = 0, .totalSum = 150000,
                                      .tax20Sum = 25000, .tax20120Sum = 18446744073709551615u};
  block.buyReturnOper = OperationSumReport{};
  block.receiptCorrection = CorrectionSumReport{
      .receiptCorrectionCount = 1,
      .sellCorrection = OperationCorrectionSumReport{.selfCorrectionCount = 1, .orderCorrectionCount = 0, .totalSum = 100}};
  return block;
}

// Covers every row alternative: a text, a barcode, a fully filled item with nested agent, provider
// and product-code records, an item with a tiny quantity, and a default item with no fields.
std::vector<Row> rows() {
  Item milk;
  milk.paymentType = 4;
  milk.productType = 1;
  milk.paymentAgentTypes = std::vector<std::uint32_t>{6, 0};
  milk.paymentAgentData = AgentData{.agentPhone = std::vector<std::string>{"+79000000000"}, .paymentProviderInn = "7700000000"};
  milk.providerData = ProviderData{.providerPhone = std::vector<std::string>{}, .providerName = "ООО \"Поставщик\""};
  milk.providerInn = "7711111111";
  milk.name = "Молоко 3,2% 1 л";
  milk.unit = "шт";
  // The serial number holds a backslash, so escaping is tested inside a nested object too.
  milk.productCode = ProductCode{.typeCode = 5, .gtin = "04601234567890", .serialNumber = "abc\\def"};
  milk.productCodeRaw = "010460123456789021abc";
  milk.originCountryCode = "643";
  milk.customsNumber = "10702070/010121/0000001";
  // The amounts agree: price 8990 × quantity 1.5 = sum 13485, and unitNds 1498 × 1.5 = ndsSum
  // 2247.
  milk.price = 8990;
  milk.unitNds = 1498;
  milk.quantity = 1.5;
  milk.excise = 0;
  milk.nds = 1;
  milk.ndsSum = 2247;
  milk.sum = 13485;
  milk.property = "доп. реквизит";
  milk.mark = true;
  Item tiny;
  // A quantity of 0.000001 must survive writing and reading as an equal double, since the round
  // trip compares documents with ==.
  tiny.quantity = 0.000001;
  return {Text{"Спасибо за покупку!\n"}, Barcode{"QR", "t=20210601T0930&s=134.85"}, milk, tiny, Item{}};
}

// Returns one document per kind, in kind order. Each code field matches Document::document_types
// at that index (1, 11, 2, 21, 3, 31, 5, 6).
std::vector<Document> fixtures() {
  FiscalReport registration{.code = 1, .documentFormatVersion = 2, .dateTime = "2021-03-01T09:05:00",
                            .fiscalDocumentNumber = 1, .fiscalDriveNumber = "9999078900001234", .fiscalSign = 3255736132u,
                            .user = "ООО \"Ромашка\"", .userInn = "7707083893", .taxationTypes = std::vector<std::uint32_t>{0, 1},
                            .kktRegId = "0000000001012345", .offlineMode = false, .encryptionSign = true,
                            .paymentAgentTypes = std::vector<std::uint32_t>{}, .operator_ = "Иванов И.И.",
                            .retailAddress = "г. Москва, ул. Тверская, 1", .fnsSiteUrl = "www.nalog.gov.ru",
                            .documentKktVersion = 2, .documentFdVersion = 2, .fdKeyResource = 390, .fiscalReportsLeft = 29};
  // The duplicated 5 in taxationTypes checks that lists keep both duplicates and order.
  FiscalReportCorrection change{.code = 11, .documentFormatVersion = 2, .dateTime = "2021-04-01T10:00:00",
                                .fiscalDocumentNumber = 80, .taxationTypes = std::vector<std::uint32_t>{5, 0, 5},
                                .lotterySign = false, .ofdInn = "7704211201", .ofdName = "Оператор",
                                .correctionReasonCode = 2, .correctionReasonCodeEx = std::vector<std::uint32_t>{2, 4},
                                .fiscalDriveSumReports = counters(10), .fiscalReportsLeft = 28};
  // An empty operatorInn and fiscalSign 0 are present values, so they must still be written and
  // read back.
  OpenShift open{.code = 2, .documentFormatVersion = 2, .dateTime = "2021-06-01T09:00:00", .fiscalDocumentNumber = 100,
                 .fiscalDriveNumber = "9999078900001234", .fiscalSign = 0, .operator_ = "Кассир", .operatorInn = "",
                 .kktRegId = "0000000001012345", .shiftNumber = 12, .ofdResponseTimeoutSign = false,
                 .fiscalDriveExhaustionSign = true, .operatorMessages = std::vector<std::uint32_t>{3, 1},
                 .kktVersion = "4.0.2", .documentKktVersion = 2};
  // An empty but present notTransmittedDocumentsSumReports block must read back as present.
  CurrentStateReport state{.code = 21, .shiftNumber = 12, .offlineMode = true, .kktRegId = "0000000001012345",
                           .notTransmittedDocumentNumber = 97, .notTransmittedDocumentsQuantity = 4,
                           .notTransmittedDocumentDateTime = "2021-05-31T23:59:59",
                           .fiscalDriveSumReports = counters(200), .notTransmittedDocumentsSumReports = FiscalDriveSumReport{}};
  // cashReceived 20000 − cashBack 6515 = 13485, which is the totalSum. The properties list mixes a
  // full entry, one without a name and an entirely empty one, and the tab in a phone tests another
  // escape.
  Receipt receipt{.code = 3, .documentFormatVersion = 2, .dateTime = "2021-06-01T09:30:00", .fiscalDocumentNumber = 101,
                  .fiscalDriveNumber = "9999078900001234", .fiscalSign = 4294967295u, .buyer = "Петров П.П.",
                  .shiftNumber = 12, .operationType = 1, .taxationType = 1, .operator_ = "Кассир",
                  .buyerPhoneOrEmail = "+79001234567", .items = rows(), .totalSum = 13485, .cashTotalSum = 13485,
                  .ecashTotalSum = 0, .nds10 = 2247, .internetSign = false,
                  .operatorPhoneToTransfer = std::vector<std::string>{"+7 (495) 000-00-00", "a\tb"},
                  .providerPhone = std::vector<std::string>{}, .property = "p",
                  .properties = std::vector<Property>{{"name", "value"}, {std::nullopt, "v"}, {}},
                  .requestNumber = 7, .cashReceived = 20000, .cashBack = 6515, .applyNds20 = true};
  // Empty items and properties lists and requestNumber 0 test empty and zero values in the
  // correction kind.
  ReceiptCorrection correction{.code = 31, .documentFormatVersion = 2, .operationType = 3, .retailAddress = "адрес",
                               .operator_ = "Кассир", .machineNumber = "A-1", .correctionType = 1,
                               .correctionBase = CorrectionBase{.correctionDocumentDate = "01.06.2021",
                                                                .correctionDocumentNumber = "№ 12/б"},
                               .items = std::vector<Row>{}, .totalSum = 100, .internetSign = true,
                               .paymentAgentTypes = std::vector<std::uint32_t>{1},
                               .properties = std::vector<Property>{}, .requestNumber = 0};
  CloseShift close{.code = 5, .operator_ = "Кассир", .shiftNumber = 12, .kktRegId = "0000000001012345",
                   .receiptsQuantity = 40, .documentsQuantity = 43, .notTransmittedDocumentsQuantity = 0,
                   .ofdResponseTimeoutSign = false, .fiscalDriveReplaceRequiredSign = false,
                   .operatorMessages = std::vector<std::uint32_t>{1, 6}, .shiftSumReports = counters(40),
                   .fiscalDriveSumReports = counters(4000), .fdKeyResource = 300};
  CloseArchive archive{.code = 6, .fiscalDocumentNumber = 250, .user = "ИП Сидоров", .shiftNumber = 12,
                       .kktRegId = "0000000001012345", .fiscalDriveSumReports = counters(9000)};
  return {registration, change, open, state, receipt, correction, close, archive};
}

// Writes each fixture, parses the text to a JSON value and reads it as an FFD document. It then
// requires the same kind, an equal document and a byte-identical rewrite, which shows the writer's
// key order is stable.
TEST(Document, EveryKindReadsBackWhatWasWritten) {
  const auto documents = fixtures();
  ASSERT_EQ(documents.size(), 8u);
  for (std::size_t kind = 0; kind < documents.size(); ++kind) {
    ASSERT_EQ(documents[kind].index(), kind);
    const std::string text = written(documents[kind]);
    // Attaches the written text to any failure below, so the offending document is visible.
    SCOPED_TRACE(text);
    auto value = parse_json_text(text);
    ASSERT_TRUE(value) << value.error().text();
    auto read = parse_ffd2(*value);
    ASSERT_TRUE(read) << read.error().log_text();
    EXPECT_EQ(read->index(), kind);
    EXPECT_EQ(*read, documents[kind]);
    EXPECT_EQ(written(*read), text);
  }
}

// Counts spaces and newlines that fall outside JSON strings. Texts such as addresses carry spaces,
// so only blanks between tokens must be absent.
TEST(Document, CompactLayoutLeavesNoBlankOutsideTexts) {
  for (const auto& document : fixtures()) {
    // Every blank of the text sits inside a string.
    const std::string text = written(document);
    std::size_t outside = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Inside a string, a backslash skips the next character, so an escaped quote does not end
      // the string. Outside a string, each quote toggles the state.
      if (in_string && text[i] == '\\') ++i;
      else if (text[i] == '"') in_string = !in_string;
      else if (!in_string && (text[i] == ' ' || text[i] == '\n')) ++outside;
    }
    EXPECT_EQ(outside, 0u) << text;
  }
}

// Pins the whole receipt text: keys follow the schema's order, a text row is written as
// {"text":...}, a barcode as kind and value, and properties as objects of name and value.
TEST(Document, ReceiptGolden) {
  Receipt receipt{.code = 3, .operationType = 1, .items = std::vector<Row>{Text{"abc"}, Barcode{"QR", "12345"}},
                  .totalSum = 10000, .properties = std::vector<Property>{{"a", "b"}}};
  EXPECT_EQ(written(receipt),
            R"({"receipt":{"code":3,"operationType":1,"items":[{"text":"abc"},{"kind":"QR","value":"12345"}],)"
            R"("totalSum":10000,"properties":[{"name":"a","value":"b"}]}})");
}

}  // namespace
}  // namespace docs_parser::ffd2
