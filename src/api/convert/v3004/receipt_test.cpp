// The interface 3.4 conversions, each record compared as its JSON form.
#include "api/convert/v3004/receipt.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "util/log_capture.hpp"

namespace tessel_service::api::convert::v3004 {
namespace {

// Serializes any record that has a serialize(std::string&) member into a fresh string, so each
// test compares one JSON text rather than field by field, and a mismatch shows both texts whole.
template <class Record>
std::string json(const Record& record) {
  std::string out;
  record.serialize(out);
  return out;
}

// Reads the test text as a check package and unwraps it with value(), so a text the reader rejects
// stops the test with an exception instead of being compared.
data::v3004::CheckPackage package(std::string_view xml) { return data::v3004::read_check_package(xml).value(); }

// One table row: the package text, and the JSON the conversion must produce for it byte for byte,
// key order included.
struct Case {
  std::string_view xml;
  std::string_view expected;
};

// Runs every row through the same conversion. EXPECT_EQ lets the remaining rows run after a
// mismatch, and the package text is streamed into the failure message so the failing row can be
// found.
void check_table(const std::vector<Case>& cases, const std::function<std::string(data::v3004::CheckPackage)>& convert) {
  for (const auto& c : cases) EXPECT_EQ(convert(package(c.xml)), c.expected) << c.xml;
}

// FFD 1.05 receipts via to_receipt, with amounts in kopecks. 100.00 over quantity 3 gives sum
// 10000 and price 3333. With VATRate 20 the tax on 120 is 120·20/120 = 20, so ndsSum is 2000 under
// nds 1 and nds18. A VATAmount of 0.00 still gives 2000, while 19.99 gives 1999. Rates 7 and "20%"
// drop the tax fields. Cash 1000 against 800 gives cashReceived 100000 and cashBack 20000.
// ElectronicPayment 500 leaves 30000 as cash, and Cash 0.00 writes no cashReceived.
TEST(ConvertV3004, Receipt105) {
  // In the row with every payment kind, 500 + 200 + 100 already cover the 800, so cashTotalSum is
  // 0 and Barter 50 goes to provisionSum as 5000. A barcode value that is not Base64 becomes an
  // empty value. An empty CustomerEmail falls back to CustomerPhone for buyerPhoneOrEmail.
  // Top-level AgentData, VendorData and AgentType appear as receipt fields.
  check_table(
      {
          {"<C />",
           R"({"items":[],"totalSum":0,"cashTotalSum":0,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0})"},
          {R"(<C><FiscalString Name="a" AmountWithDiscount="100.00" Quantity="3" /></C>)",
           R"({"items":[{"name":"a","price":3333,"quantity":3.0,"sum":10000}],"totalSum":10000,"cashTotalSum":10000,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0})"},
          {R"(<C><FiscalString Quantity="2" /></C>)",
           R"({"items":[{"price":0,"quantity":2.0,"sum":0}],"totalSum":0,"cashTotalSum":0,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0})"},
          {R"(<C><FiscalString AmountWithDiscount="120" VATRate="20" /></C>)",
           R"({"items":[{"nds":1,"ndsSum":2000,"sum":12000}],"totalSum":12000,"cashTotalSum":12000,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0,"nds18":2000})"},
          {R"(<C><FiscalString AmountWithDiscount="120" VATRate="20" VATAmount="0.00" /></C>)",
           R"({"items":[{"nds":1,"ndsSum":2000,"sum":12000}],"totalSum":12000,"cashTotalSum":12000,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0,"nds18":2000})"},
          {R"(<C><FiscalString AmountWithDiscount="120" VATRate="20" VATAmount="19.99" /></C>)",
           R"({"items":[{"nds":1,"ndsSum":1999,"sum":12000}],"totalSum":12000,"cashTotalSum":12000,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0,"nds18":1999})"},
          {R"(<C><FiscalString AmountWithDiscount="5" VATRate="0" /></C>)",
           R"({"items":[{"nds":5,"ndsSum":0,"sum":500}],"totalSum":500,"cashTotalSum":500,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0,"nds0":500})"},
          {R"(<C><FiscalString AmountWithDiscount="5" VATRate="7" /><FiscalString AmountWithDiscount="5" VATRate="20%" /></C>)",
           R"({"items":[{"sum":500},{"sum":500}],"totalSum":1000,"cashTotalSum":1000,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0})"},
          {R"(<C><Barcode Type="EAN13" ValueBase64="!!" /><TextString /></C>)",
           R"({"items":[{"kind":"EAN13","value":""},{"text":""}],"totalSum":0,"cashTotalSum":0,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0})"},
          {R"(<C><FiscalString AmountWithDiscount="1" MeasureOfQuantity="257" MarkingCode="TUk="><GoodCodeData EAN13="MTIz" /><IndustryAttribute DocumentNumber="1" /></FiscalString></C>)",
           R"({"items":[{"sum":100}],"totalSum":100,"cashTotalSum":100,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0})"},
          {R"(<C><FiscalString AmountWithDiscount="1"><AgentData AgentPhone="+71" /></FiscalString><FiscalString><AgentData PaymentProcessorPhone="+72" /></FiscalString><FiscalString><AgentData AcquirerOperatorPhone="+73" AcquirerOperatorName="n" /></FiscalString><FiscalString><AgentData /></FiscalString></C>)",
           R"({"items":[{"paymentAgentData":{"paymentAgentPhone":["+71"]},"sum":100},{"paymentAgentData":{"paymentProviderPhone":["+72"]},"sum":0},{"paymentAgentData":{"agentPhone":["+73"],"paymentProviderName":"n"},"sum":0},{"sum":0}],"totalSum":100,"cashTotalSum":100,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0})"},
          {R"(<C><AgentData AcquirerOperatorPhone="+73" AcquirerOperatorName="n" /><VendorData VendorName="v" /></C>)",
           R"({"items":[],"totalSum":0,"cashTotalSum":0,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0,"operatorPhoneToTransfer":["+73"],"operatorTransferName":"n"})"},
          {R"(<C><AgentData AgentPhone="+71" /><VendorData VendorPhone="+74" /></C>)",
           R"({"items":[],"totalSum":0,"cashTotalSum":0,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0,"paymentAgentPhone":["+71"],"providerPhone":["+74"]})"},
          {R"(<C><FiscalString AmountWithDiscount="800" /><Payments Cash="1000.00" /></C>)",
           R"({"items":[{"sum":80000}],"totalSum":80000,"cashTotalSum":80000,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0,"cashReceived":100000,"cashBack":20000})"},
          {R"(<C><FiscalString AmountWithDiscount="800" /><Payments ElectronicPayment="500.00" /></C>)",
           R"({"items":[{"sum":80000}],"totalSum":80000,"cashTotalSum":30000,"ecashTotalSum":50000,"prepaidSum":0,"creditSum":0,"provisionSum":0})"},
          {R"(<C><FiscalString AmountWithDiscount="800" /><Payments ElectronicPayment="500" PrePayment="200" Credit="100" Barter="50" /></C>)",
           R"({"items":[{"sum":80000}],"totalSum":80000,"cashTotalSum":0,"ecashTotalSum":50000,"prepaidSum":20000,"creditSum":10000,"provisionSum":5000})"},
          {R"(<C><FiscalString AmountWithDiscount="800" /><Payments Cash="0.00" /></C>)",
           R"({"items":[{"sum":80000}],"totalSum":80000,"cashTotalSum":80000,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0})"},
          {R"(<C><FiscalString AmountWithDiscount="800" /><Payments ElectronicPayment="500" Cash="300" /></C>)",
           R"({"items":[{"sum":80000}],"totalSum":80000,"cashTotalSum":30000,"ecashTotalSum":50000,"prepaidSum":0,"creditSum":0,"provisionSum":0,"cashReceived":30000})"},
          {R"(<C><Parameters CashierName="c" CashierINN="1" OperationType="1" TaxationSystem="2" CustomerEmail="" CustomerPhone="+79" SenderEmail="s" SaleAddress="a" SaleLocation="l" AutomatNumber="7" AgentType="4" AdditionalAttribute="p" /><CustomerDetail Info="b" INN="2" Address="x" /><UserAttribute /><OperationalAttribute OperationID="300" /><CorrectionData Type="1" /></C>)",
           R"({"buyer":"b","buyerInn":"2","operationType":1,"taxationType":2,"operator":"c","operatorInn":"1","retailAddress":"a","retailPlace":"l","buyerPhoneOrEmail":"+79","items":[],"totalSum":0,"cashTotalSum":0,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0,"sellerEmail":"s","paymentAgentTypes":[4],"property":"p","properties":[{}]})"},
      },
      [](auto p) { return json(to_receipt(std::move(p))); });
}

// FFD 1.2 receipts via to_receipt4. VATRate 20/120 on 100.00 gives 10000·20/120 = 1666.67, written
// as 1667 under nds 3. Rate 20 now fills nds20, and "none" fills ndsNo with the item's whole sum.
// GoodCodeData values appear in productCode with EAN13 shown decoded, an EAN8 that is not Base64
// is dropped, and MarkingCode is kept as rawBarcodeBase64. A FractionalQuantity without Numerator
// is left out.
TEST(ConvertV3004, Receipt12) {
  // Unlike 1.05, top-level AgentData, VendorData and AgentType give no fields here; per item they
  // become paymentAgentData and providerData. An OperationalAttribute or UserAttribute without
  // attributes is left out, and the expected id for OperationID 300 is 44. A non-empty
  // CustomerEmail wins over CustomerPhone. The buyer fields group under one buyer object, which is
  // omitted when CustomerDetail has none of them.
  check_table(
      {
          {"<C />",
           R"({"items":[],"totalSum":0,"cashTotalSum":0,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0})"},
          {R"(<C><FiscalString Name="a" AmountWithDiscount="100.00" Quantity="3" VATRate="20/120" /></C>)",
           R"({"items":[{"name":"a","price":3333,"quantity":3.0,"nds":3,"ndsSum":1667,"sum":10000}],"totalSum":10000,"cashTotalSum":10000,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0,"nds20120":1667})"},
          {R"(<C><FiscalString AmountWithDiscount="120" VATRate="20" VATAmount="19.99" /><FiscalString AmountWithDiscount="5" VATRate="none" /></C>)",
           R"({"items":[{"nds":1,"ndsSum":1999,"sum":12000},{"nds":6,"ndsSum":0,"sum":500}],"totalSum":12500,"cashTotalSum":12500,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0,"nds20":1999,"ndsNo":500})"},
          {R"(<C><FiscalString MeasureOfQuantity="257" MarkingCode="TUk="><GoodCodeData EAN13="NDYwMTIzNDU2Nzg5NQ==" MI="RU-401301-AAA0277031" EAN8="!" /><FractionalQuantity Numerator="1" /></FiscalString></C>)",
           R"({"items":[{"measure":1,"productCode":{"ean13":"4601234567895","fur":"RU-401301-AAA0277031"},"fractionQuantity":{"numerator":1},"sum":0,"rawBarcodeBase64":"TUk="}],"totalSum":0,"cashTotalSum":0,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0})"},
          {R"(<C><FiscalString><GoodCodeData EAN8="!" /><FractionalQuantity Other="1" /></FiscalString></C>)",
           R"({"items":[{"sum":0}],"totalSum":0,"cashTotalSum":0,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0})"},
          {R"(<C><FiscalString><IndustryAttribute DocumentDate="31.12.2023" /><IndustryAttribute DocumentDate="2023-12-31" /><IndustryAttribute DocumentDate="" /></FiscalString><IndustryAttribute IdentifierFOIV="030" DocumentNumber="5" AttributeValue="v" /></C>)",
           R"({"items":[{"sum":0,"specificProperty":[{"documentDate":"2023-12-31"},{}]}],"totalSum":0,"cashTotalSum":0,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0,"specificProperty":[{"executiveBody":"030","documentNumber":"5","value":"v"}]})"},
          {R"(<C><FiscalString AmountWithDiscount="1"><AgentData AgentPhone="+71" AcquirerOperatorPhone="+73" /><VendorData VendorPhone="+74" VendorINN="7" /></FiscalString></C>)",
           R"({"items":[{"paymentAgentData":{"agentPhone":["+73"],"paymentAgentPhone":["+71"]},"providerData":{"providerPhone":["+74"]},"providerInn":"7","sum":100}],"totalSum":100,"cashTotalSum":100,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0})"},
          {R"(<C><AgentData AgentPhone="+71" /><VendorData VendorPhone="+74" /><Parameters AgentType="4" /></C>)",
           R"({"items":[],"totalSum":0,"cashTotalSum":0,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0})"},
          {R"(<C><OperationalAttribute OperationID="300" DateTime="2024-01-02T03:04:05" OperationData="d" /><UserAttribute /></C>)",
           R"({"items":[],"totalSum":0,"cashTotalSum":0,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0,"operation":{"dateTime":"2024-01-02T03:04:05","id":44,"data":"d"}})"},
          {R"(<C><OperationalAttribute /><UserAttribute Value="v" /></C>)",
           R"({"items":[],"totalSum":0,"cashTotalSum":0,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0,"userProperty":{"value":"v"}})"},
          {R"(<C><Parameters CashierName="c" CustomerEmail="e" CustomerPhone="+79" AutomatNumber="7" AdditionalAttribute="p" /><CustomerDetail Info="b" INN="2" DateOfBirth="01.02.2000" Citizenship="643" DocumentTypeCode="21" DocumentData="d" Address="x" /></C>)",
           R"({"buyer":{"buyer":"b","buyerInn":"2","buyerBirthday":"01.02.2000","citizenship":"643","documentCode":"21","document":"d","buyerAddress":"x"},"operator":"c","machineNumber":"7","buyerPhoneOrEmail":"e","items":[],"totalSum":0,"cashTotalSum":0,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0,"receiptProperty":"p"})"},
          {R"(<C><CustomerDetail Other="1" /></C>)",
           R"({"items":[],"totalSum":0,"cashTotalSum":0,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0})"},
          {R"(<C><FiscalString AmountWithDiscount="800" /><Payments Cash="1000.00" /></C>)",
           R"({"items":[{"sum":80000}],"totalSum":80000,"cashTotalSum":80000,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0,"cashReceived":100000,"cashBack":20000})"},
      },
      [](auto p) { return json(to_receipt4(std::move(p))); });
}

// Both correction formats share the sum rules. VATRate 10 on 800 gives 80000·10/110 = 7272.7,
// written as 7273. A zero or "none" rate gives ndsSum 0 whatever VATAmount says. Unlike the sale
// receipts, Cash 1000 against 800 writes neither cashReceived nor cashBack.
TEST(ConvertV3004, Corrections) {
  // The 1.05 correction names its base fields correctionDocumentDate and correctionDocumentNumber,
  // passes the date text through unchanged and keeps UserAttribute in properties.
  check_table(
      {
          {R"(<C><FiscalString AmountWithDiscount="800" VATRate="10" /><Payments Cash="1000" /></C>)",
           R"({"items":[{"nds":2,"ndsSum":7273,"sum":80000}],"totalSum":80000,"cashTotalSum":80000,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0,"nds10":7273})"},
          {R"(<C><FiscalString AmountWithDiscount="3" VATRate="0" VATAmount="0.50" /><FiscalString AmountWithDiscount="5" VATRate="none" VATAmount="0.00" /></C>)",
           R"({"items":[{"nds":5,"ndsSum":0,"sum":300},{"nds":6,"ndsSum":0,"sum":500}],"totalSum":800,"cashTotalSum":800,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0,"nds0":300,"ndsNo":500})"},
          {R"(<C><CorrectionData Type="1" Date="01.02.2024" Number="7" /><UserAttribute Name="n" /></C>)",
           R"({"correctionType":1,"correctionBase":{"correctionDocumentDate":"01.02.2024","correctionDocumentNumber":"7"},"items":[],"totalSum":0,"cashTotalSum":0,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0,"properties":[{"name":"n"}]})"},
      },
      [](auto p) { return json(to_receipt_correction(std::move(p))); });
  // The 1.2 correction writes the same base as correctionDate and documentNumber, and carries
  // OperationalAttribute as operation.
  check_table(
      {
          {R"(<C><FiscalString AmountWithDiscount="800" VATRate="10" /><Payments Cash="1000" /></C>)",
           R"({"items":[{"nds":2,"ndsSum":7273,"sum":80000}],"totalSum":80000,"cashTotalSum":80000,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0,"nds10":7273})"},
          {R"(<C><FiscalString AmountWithDiscount="3" VATRate="0" VATAmount="0.50" /><FiscalString AmountWithDiscount="5" VATRate="none" VATAmount="0.00" /></C>)",
           R"({"items":[{"nds":5,"ndsSum":0,"sum":300},{"nds":6,"ndsSum":0,"sum":500}],"totalSum":800,"cashTotalSum":800,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0,"nds0":300,"ndsNo":500})"},
          {R"(<C><CorrectionData Type="1" Date="01.02.2024" Number="7" /><OperationalAttribute OperationID="2" /></C>)",
           R"({"correctionType":1,"correctionBase":{"correctionDate":"01.02.2024","documentNumber":"7"},"items":[],"totalSum":0,"cashTotalSum":0,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0,"operation":{"id":2}})"},
      },
      [](auto p) { return json(to_receipt_correction4(std::move(p))); });
}

// Two positions of 10^19 kopecks each add up to 2·10^19, above the uint64 maximum of about
// 1.8447·10^19. The totals and the nds18 VAT sum must stop at that maximum rather than wrap to a
// small number.
TEST(ConvertV3004, SumsSaturateInsteadOfWrapping) {
  const std::string half = "100000000000000000";  // roubles: 10^19 kopecks, above half the range
  const auto xml = "<C><FiscalString AmountWithDiscount=\"" + half + "\" VATRate=\"20\" VATAmount=\"" + half +
                   "\" /><FiscalString AmountWithDiscount=\"" + half + "\" VATRate=\"20\" VATAmount=\"" + half +
                   "\" /></C>";
  // Every saturated sum must equal exactly this value.
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Checks the position sums directly and then through to_receipt4, so saturation must hold both
  // in the totals and in the receipt's totalSum.
  const auto totals = convert_positions(package(xml).positions);
  EXPECT_EQ(totals.total, kMax);
  EXPECT_EQ(totals.vat[VatSum::nds18], kMax);
  const auto totals4 = convert_positions4(package(xml).positions);
  EXPECT_EQ(totals4.total, kMax);
  EXPECT_EQ(to_receipt4(package(xml)).totalSum, kMax);
}

// Change is computed for the sale conversions but must be reported only at debug level, so it
// never reaches a log kept at info.
TEST(ConvertV3004, ChangeIsLoggedAtDebugOnly) {
  const std::string_view xml = R"(<C><FiscalString AmountWithDiscount="800" /><Payments Cash="1000" /></C>)";
  // The prefix includes the target name, so a line from another target cannot satisfy the count.
  constexpr std::string_view kLine = "[tessel_service::api::convert::v3004] Расчёт сдачи: получено ";
  {
    util::log::LogCapture log;
    (void)to_receipt(package(xml));
    (void)to_receipt4(package(xml));
    (void)to_receipt_correction(package(xml));
    (void)to_receipt_correction4(package(xml));
    // Four conversions with Cash 1000 against 800 produce two change lines: to_receipt and
    // to_receipt4 log it and the two corrections do not, which matches the corrections' output
    // having no cashBack.
    EXPECT_EQ(log.lines("debug " + std::string(kLine)).size(), 2u);
  }
  // This capture starts at info level, so no captured line may hold the change message even though
  // to_receipt4 still computes the change.
  util::log::LogCapture info(util::log::Level::info);
  (void)to_receipt4(package(xml));
  for (const auto& line : info.lines()) EXPECT_EQ(line.find(kLine), std::string::npos) << line;
}

}  // namespace
}  // namespace tessel_service::api::convert::v3004
