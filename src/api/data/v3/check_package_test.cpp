/*
 * Tests read_check_package on name precedence, money parsing, marking codes, row order and
 * nesting, and the single warning for malformed XML. The read helper records a failure and returns
 * an empty package, so a test goes on with its remaining checks.
 */
#include "api/data/v3/check_package.hpp"

#include <gtest/gtest.h>

#include "util/log_capture.hpp"

namespace tessel_service::api::data::v3 {
namespace {

CheckPackageV3 read(std::string_view xml) {
  auto package = read_check_package(xml);
  EXPECT_TRUE(package) << xml;
  return package ? *package : CheckPackageV3{};
}

// at() and std::get throw on a missing or non-goods row, so the test fails instead of reading a
// wrong row.
const FiscalString& goods(const CheckPackageV3& package, std::size_t index) {
  return std::get<FiscalString>(package.rows.at(index));
}

TEST(CheckPackageV3Reader, SettingNameWinsFillingNameFills) {
  EXPECT_EQ(read(R"(<C><Parameters CashierVATIN="1" CashierINN="2" /></C>)").cashier_inn, "2");
  EXPECT_EQ(read(R"(<C><Parameters CashierINN="2" CashierVATIN="1" /></C>)").cashier_inn, "2");
  // An empty setting value leaves the INN absent, so the later filling name still fills it.
  EXPECT_EQ(read(R"(<C><Parameters CashierINN="" CashierVATIN="1" /></C>)").cashier_inn, "1");
  EXPECT_EQ(read(R"(<C><Parameters OperationType="x" PaymentType="2" /></C>)").operation_type, 2u);
  // An unparsable setting value clears what the filling name wrote earlier.
  EXPECT_EQ(read(R"(<C><Parameters PaymentType="2" OperationType="x" /></C>)").operation_type, std::nullopt);
  // 10 becomes 1000 hundredths, and the filling name's 20 is ignored in either order.
  EXPECT_EQ(read(R"(<C><Payments PrePayment="10" AdvancePayment="20" /></C>)").prepayment, 1000u);
  EXPECT_EQ(read(R"(<C><Payments AdvancePayment="20" PrePayment="10" /></C>)").prepayment, 1000u);
  EXPECT_EQ(goods(read(R"(<C><FiscalString SumWithDiscount="100" AmountWithDiscount="90" /></C>)"), 0)
                .amount_with_discount,
            9000u);
  EXPECT_EQ(goods(read(R"(<C><FiscalString AmountWithDiscount="90" SumWithDiscount="100" /></C>)"), 0)
                .amount_with_discount,
            9000u);
}

TEST(CheckPackageV3Reader, EmptyVatRateIsKeptAgainstTax) {
  EXPECT_EQ(goods(read(R"(<C><FiscalString VATRate="" Tax="20" /></C>)"), 0).vat_rate, "");
  EXPECT_EQ(goods(read(R"(<C><FiscalString Tax="20" /></C>)"), 0).vat_rate, "20");
}

TEST(CheckPackageV3Reader, Money) {
  // 0.125 is 12.5 hundredths, expected to give 13; a negative amount reads as 0, and non-numeric
  // text is absent.
  EXPECT_EQ(read(R"(<C><Payments Cash="0.125" /></C>)").cash, 13u);
  EXPECT_EQ(read(R"(<C><Payments Cash="-5" /></C>)").cash, 0u);
  EXPECT_EQ(read(R"(<C><Payments Cash="x" /></C>)").cash, std::nullopt);
}

TEST(CheckPackageV3Reader, MarkingCodes) {
  // A later unusable code keeps the first.
  EXPECT_EQ(goods(read(R"(<C><FiscalString><GoodCodeData MarkingCode="MDEyMw==" /><GoodCodeData MarkingCode="AAA=" /></FiscalString></C>)"),
                  0)
                .marking_code,
            "MDEyMw==");
  // Outside a goods row, GoodCodeData is dropped while AgentData goes to the package.
  const auto p = read(R"(<C><GoodCodeData MarkingCode="MDEyMw==" /><AgentData AgentPhone="1" /><FiscalString /></C>)");
  EXPECT_EQ(goods(p, 0).marking_code, std::nullopt);
  EXPECT_EQ(p.agent_data->agent_phone, "1");
}

TEST(CheckPackageV3Reader, RowsSubElementsAndNesting) {
  auto p = read(R"(<C><FiscalString Name="a" /><TextString Text="t" /><Barcode Type="QR" Value="v" /></C>)");
  ASSERT_EQ(p.rows.size(), 3u);
  EXPECT_EQ(goods(p, 0).name, "a");
  EXPECT_EQ(std::get<TextRow>(p.rows[1]).text, "t");
  EXPECT_EQ(std::get<Barcode>(p.rows[2]).value, "v");

  // The TextString comes first because the goods row is appended only at its end tag;
  // CorrectionData's "+1" reads as 1.
  p = read(R"(<C><FiscalString Name="a"><TextString Text="t" /><VendorData VendorPhone="5" /></FiscalString><CorrectionData Type="+1" Number="7" /></C>)");
  ASSERT_EQ(p.rows.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<TextRow>(p.rows[0]));
  EXPECT_EQ(goods(p, 1).vendor_data->phone, "5");
  EXPECT_EQ(p.correction_data, (CorrectionData{1, std::nullopt, "7"}));

  // The inner FiscalString replaces the open outer one, and the outer end tag then finds no open
  // row.
  p = read(R"(<C><FiscalString Name="outer"><FiscalString Name="inner" /></FiscalString></C>)");
  ASSERT_EQ(p.rows.size(), 1u);
  EXPECT_EQ(goods(p, 0).name, "inner");
}

TEST(CheckPackageV3Reader, MalformedXmlIsOneWarning) {
  // Truncated, empty and duplicate-attribute input each give one warning and no package.
  for (std::string_view xml : {std::string_view("<C><Parameters"), std::string_view(""),
                               std::string_view(R"(<C><Parameters A="1" A="2" /></C>)")}) {
    util::log::LogCapture log;
    ASSERT_FALSE(read_check_package(xml));
    EXPECT_EQ(log.lines("warning [tessel_service::api::data::v3] read xml error: ").size(), 1u) << xml;
  }
}

}  // namespace
}  // namespace tessel_service::api::data::v3
