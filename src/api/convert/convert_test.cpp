// The interface 2 and 3 conversions, each record compared as its JSON form.
#include <gtest/gtest.h>

#include <limits>

#include "api/convert/v2/receipt.hpp"
#include "api/convert/v3/receipt.hpp"

namespace tessel_service::api::convert {
namespace {

// Serialises any converted record to its JSON text. The tests compare these strings, so field
// order and absent fields are part of what is checked.
template <class Record>
std::string json(const Record& record) {
  std::string out;
  record.serialize(out);
  return out;
}

// Unwraps the reader's result with value(), so every fixture in these tests must be accepted by
// the reader.
data::v2::CheckPackageV2 v2_package(std::string_view xml) { return data::v2::read_check_package(xml).value(); }
data::v3::CheckPackageV3 v3_package(std::string_view xml) { return data::v3::read_check_package(xml).value(); }

// Even with no rows, every payment sum is present as 0, while the optional header and VAT fields
// are left out.
TEST(ConvertV2, EmptyCheck) {
  EXPECT_EQ(json(v2::receipt(v2_package("<C />"))),
            R"({"items":[],"totalSum":0,"cashTotalSum":0,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0})");
}

TEST(ConvertV2, VatAndPrice) {
  struct Case {
    std::string_view row;
    std::string_view expected;
  };
  // Sums are roubles in the XML and kopecks in the JSON, so 100 becomes 10000. Rate 20 with no
  // TaxSum gives 10000 × 20 ÷ 120 = 1666.67, rounded to 1667, and a given TaxSum of 16.66 wins as
  // 1666. Rates 0 and none add the row's 500 to nds0 or ndsNo. NONE matches no table entry, so
  // that item carries no nds fields.
  const Case cases[] = {
      {R"(SumWithDiscount="100" Tax="20")", R"({"items":[{"nds":1,"ndsSum":1667,"sum":10000}],"totalSum":10000,"cashTotalSum":10000,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0,"nds18":1667})"},
      {R"(SumWithDiscount="100" Tax="20" TaxSum="16.66")", R"({"items":[{"nds":1,"ndsSum":1666,"sum":10000}],"totalSum":10000,"cashTotalSum":10000,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0,"nds18":1666})"},
      {R"(SumWithDiscount="5" Tax="0")", R"({"items":[{"nds":5,"ndsSum":0,"sum":500}],"totalSum":500,"cashTotalSum":500,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0,"nds0":500})"},
      {R"(SumWithDiscount="5" Tax="none")", R"({"items":[{"nds":6,"ndsSum":0,"sum":500}],"totalSum":500,"cashTotalSum":500,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0,"ndsNo":500})"},
      {R"(SumWithDiscount="5" Tax="NONE")", R"({"items":[{"sum":500}],"totalSum":500,"cashTotalSum":500,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json(v2::receipt(v2_package("<C><FiscalString " + std::string(c.row) + " /></C>"))), c.expected) << c.row;
  }
  // With no price given, the price is sum ÷ quantity: 1000 kopecks ÷ 3 = 333.33, giving 333.
  // Without a quantity there is no price.
  auto priced = v2::receipt(v2_package(R"(<C><FiscalString Quantity="3" SumWithDiscount="10" /></C>)"));
  EXPECT_EQ(std::get<docs_parser::ffd2::Item>(priced.items->at(0)).price, 333u);
  priced = v2::receipt(v2_package(R"(<C><FiscalString SumWithDiscount="10" /></C>)"));
  EXPECT_EQ(std::get<docs_parser::ffd2::Item>(priced.items->at(0)).price, std::nullopt);
}

TEST(ConvertV2, CashAndChange) {
  const auto rows = std::string(R"(<FiscalString SumWithDiscount="6" /><FiscalString SumWithDiscount="4" />)");
  // The rows total 1000 kopecks. 400 paid electronically leaves a cash part of 600, and 10 roubles
  // handed over gives 1000 received and 400 back.
  auto r = v2::receipt(v2_package("<C>" + rows + R"(<Payments ElectronicPayment="4" Cash="10" /></C>)"));
  EXPECT_EQ(r.cashTotalSum, 600u);
  EXPECT_EQ(r.ecashTotalSum, 400u);
  EXPECT_EQ(r.cashReceived, 1000u);
  EXPECT_EQ(r.cashBack, 400u);
  // 500 handed over is below the cash part of 600, so there is no change.
  r = v2::receipt(v2_package("<C>" + rows + R"(<Payments ElectronicPayment="4" Cash="5" /></C>)"));
  EXPECT_EQ(r.cashReceived, 500u);
  EXPECT_EQ(r.cashBack, std::nullopt);
  // Credit of 2000 exceeds the total of 1000, so the cash part is clamped to 0 instead of
  // wrapping.
  r = v2::receipt(v2_package("<C>" + rows + R"(<Payments Credit="20" /></C>)"));
  EXPECT_EQ(r.cashTotalSum, 0u);
}

TEST(ConvertV2, OverflowingTotalSaturates) {
  // Each row is 1e19 kopecks, which fits in 64 bits, but their sum does not, so the total
  // saturates.
  const auto r = v2::receipt(v2_package(
      R"(<C><FiscalString SumWithDiscount="100000000000000000" /><FiscalString SumWithDiscount="100000000000000000" /></C>)"));
  EXPECT_EQ(r.totalSum, std::numeric_limits<std::uint64_t>::max());
}

TEST(ConvertV2, StampTypeTable) {
  struct Case {
    std::optional<std::string_view> stamp;
    std::uint16_t code;
  };
  // The two-digit stamp texts and their four-character hex forms map to the same codes. Matching
  // is case sensitive, so lowercase, empty and absent stamps all give 0.
  const Case cases[] = {{"02", 0x5246},   {"5246", 0x5246}, {"03", 0x444D}, {"05", 0x444D}, {"1520", 0x444D},
                        {"444D", 0x444D}, {"4508", 0x4508}, {"450D", 0x450D}, {"490E", 0x490E}, {"C514", 0xC514},
                        {"C51E", 0xC51E}, {"c51e", 0},      {"", 0},          {std::nullopt, 0}};
  for (const auto& c : cases) EXPECT_EQ(v2::product_code_type(c.stamp), c.code) << c.stamp.value_or("<none>");
}

TEST(ConvertV2, MarkingAgentsAndHeader) {
  // The receipt-level PurveyorPhone reaches providerPhone while the name is dropped, and
  // CustomerPhone fills buyerPhoneOrEmail. The item's MoneyTransferOperatorPhone goes to
  // agentPhone, and its VATIN goes to providerInn beside an empty providerData. Stamp 05 gives
  // typeCode 17485, and the second row keeps its marking code raw.
  const auto r = v2::receipt(v2_package(
      R"(<C><Parameters PaymentType="1" TaxVariant="0" CashierName="K" CustomerPhone="+7" AgentSign="2" />)"
      R"(<AgentData PayingAgentPhone="" /><PurveyorData PurveyorPhone="p" PurveyorName="n" />)"
      R"(<UserAttribute Name="" Value="v" />)"
      R"(<FiscalString MeasurementUnit="шт"><GoodCodeData StampType="05" GTIN="g" SerialNumber="s" />)"
      R"(<AgentData MoneyTransferOperatorPhone="3" /><PurveyorData PurveyorVATIN="i" /></FiscalString>)"
      R"(<FiscalString><GoodCodeData MarkingCode="MDEyMw==" /></FiscalString></C>)"));
  EXPECT_EQ(json(r),
            R"({"operationType":1,"taxationType":0,"operator":"K","buyerPhoneOrEmail":"+7","items":[)"
            R"({"paymentAgentData":{"agentPhone":["3"]},"providerData":{},"providerInn":"i","unit":"шт","productCode":{"typeCode":17485,"gtin":"g","serialNumber":"s"},"sum":0},)"
            R"({"productCodeRaw":"MDEyMw==","sum":0}],"totalSum":0,"cashTotalSum":0,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0,)"
            R"("paymentAgentTypes":[2],"providerPhone":["p"],"properties":[{"value":"v"}]})");
}

TEST(ConvertV2, CorrectionReceipt) {
  auto read = [](std::string_view xml) {
    return json(v2::correction_receipt(data::v2::read_correction_parameters(xml).value()));
  };
  // An empty document still carries an empty correctionBase object.
  EXPECT_EQ(read("<T />"), R"({"correctionBase":{}})");
  // SumTAX20 of 1 rouble lands in nds18 as 100 kopecks. A given 0 for SumTAX10 stays as nds10 0,
  // unlike the receipt VAT sums, which drop zeros.
  EXPECT_EQ(read(R"(<T><Parameters SumTAX18="0" SumTAX20="1" SumTAX10="0" SumTAX120="0" /></T>)"),
            R"({"correctionBase":{},"nds18":100,"nds10":0})");
  // Sum and Cash give only totalSum and cashTotalSum; the other payment sums are absent here,
  // unlike in a receipt.
  EXPECT_EQ(read(R"(<T><Parameters Sum="10" PaymentType="1" TaxVariant="0" CashierName="K" CorrectionType="1" CorrectionBaseDate="2024-01-01" CorrectionBaseNumber="7" /><Payments Cash="10" /></T>)"),
            R"({"operationType":1,"taxationType":0,"operator":"K","correctionType":1,"correctionBase":{"correctionDocumentDate":"2024-01-01","correctionDocumentNumber":"7"},"totalSum":1000,"cashTotalSum":1000})");
}

TEST(ConvertV3, RowsVatAndPrice) {
  struct Case {
    std::string_view row;
    std::optional<std::uint32_t> nds;
    std::optional<std::uint64_t> nds_sum;
    std::optional<std::uint64_t> price;
  };
  // 120 roubles at 20/120 gives 2000 VAT. A given 19.99 wins as 1999, while a given 0 is
  // recomputed as 2000. 100 kopecks at 10/110 is 9.09, so 9, and none ignores its given 0.17.
  // Quantity 0 makes 1000 ÷ 0 infinite, which saturates the price, while 0 ÷ 0 gives 0.
  const Case cases[] = {
      {R"(VATRate="20" AmountWithDiscount="120")", 1, 2000, std::nullopt},
      {R"(VATRate="20" AmountWithDiscount="120" VATAmount="19.99")", 1, 1999, std::nullopt},
      {R"(VATRate="20" AmountWithDiscount="120" VATAmount="0")", 1, 2000, std::nullopt},
      {R"(VATRate="10/110" AmountWithDiscount="1")", 4, 9, std::nullopt},
      {R"(VATRate="0" AmountWithDiscount="1")", 5, 0, std::nullopt},
      {R"(VATRate="none" AmountWithDiscount="1" VATAmount="0.17")", 6, 0, std::nullopt},
      {R"(VATRate="18%" AmountWithDiscount="1")", std::nullopt, std::nullopt, std::nullopt},
      {R"(Quantity="3" AmountWithDiscount="10")", std::nullopt, std::nullopt, 333},
      {R"(Quantity="0" AmountWithDiscount="10")", std::nullopt, std::nullopt, std::numeric_limits<std::uint64_t>::max()},
      {R"(Quantity="0" AmountWithDiscount="0")", std::nullopt, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const auto package = v3_package("<C><FiscalString " + std::string(c.row) + " /></C>");
    const auto rows = v3::convert_rows(package.rows);
    const auto& item = std::get<docs_parser::ffd2::Item>(rows.items.at(0));
    EXPECT_EQ(item.nds, c.nds) << c.row;
    EXPECT_EQ(item.ndsSum, c.nds_sum) << c.row;
    EXPECT_EQ(item.price, c.price) << c.row;
  }
  // The total is 100 + 12000 = 12100. The rate-0 row adds its whole sum to nds0, while the rate-20
  // row adds only its 2000 VAT to nds18.
  const auto rows = v3::convert_rows(v3_package(R"(<C><FiscalString VATRate="0" AmountWithDiscount="1" />)"
                                                R"(<FiscalString VATRate="20" AmountWithDiscount="120" /></C>)")
                                         .rows);
  EXPECT_EQ(rows.total, 12100u);
  EXPECT_EQ(rows.vat[VatSum::nds0], 100u);
  EXPECT_EQ(rows.vat[VatSum::nds18], 2000u);
}

TEST(ConvertV3, PaymentsAndChange) {
  const std::string row = R"(<FiscalString AmountWithDiscount="100" />)";
  // The total of 10000 less 3000 electronic and 2000 prepaid leaves 5000 cash. 100 roubles handed
  // over gives 10000 received and 5000 back.
  auto r = v3::receipt(v3_package("<C>" + row + R"(<Payments ElectronicPayment="30" PrePayment="20" Cash="100" /></C>)"));
  EXPECT_EQ(json(r),
            R"({"items":[{"sum":10000}],"totalSum":10000,"cashTotalSum":5000,"ecashTotalSum":3000,"prepaidSum":2000,)"
            R"("creditSum":0,"provisionSum":0,"cashReceived":10000,"cashBack":5000})");
  // Non-cash of 17000 exceeds the total, so the cash part is 0 and all 10000 handed over comes
  // back as change.
  r = v3::receipt(v3_package("<C>" + row + R"(<Payments ElectronicPayment="150" PrePayment="20" Cash="100" /></C>)"));
  EXPECT_EQ(r.cashTotalSum, 0u);
  EXPECT_EQ(r.cashBack, 10000u);
  EXPECT_EQ(json(v3::receipt(v3_package("<C />"))),
            R"({"items":[],"totalSum":0,"cashTotalSum":0,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0})");
}

TEST(ConvertV3, HeaderAgentsAndMarking) {
  // The e-mail wins over the phone for buyerPhoneOrEmail. The receipt-level vendor name and
  // correction data leave no field, and the item's AgentPhone goes to paymentAgentPhone.
  const auto r = v3::receipt(v3_package(
      R"(<C><Parameters CashierName="K" CashierINN="1" OperationType="2" TaxationSystem="1" CustomerEmail="e" CustomerPhone="p" SaleAddress="a" AgentType="4" />)"
      R"(<AgentData AgentPhone="1" /><AgentData AgentPhone="" /><VendorData VendorName="n" /><CorrectionData Type="1" />)"
      R"(<FiscalString Name="x" MeasurementUnit="kg"><GoodCodeData MarkingCode="MDEyMw==" /><AgentData AgentPhone="7" /></FiscalString></C>)"));
  EXPECT_EQ(json(r),
            R"({"operationType":2,"taxationType":1,"operator":"K","operatorInn":"1","retailAddress":"a","buyerPhoneOrEmail":"e","items":[)"
            R"({"paymentAgentData":{"paymentAgentPhone":["7"]},"name":"x","unit":"kg","productCodeRaw":"MDEyMw==","sum":0}],)"
            R"("totalSum":0,"cashTotalSum":0,"ecashTotalSum":0,"prepaidSum":0,"creditSum":0,"provisionSum":0,"paymentAgentTypes":[4]})");
}

}  // namespace
}  // namespace tessel_service::api::convert
