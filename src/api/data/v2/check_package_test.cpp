/*
 * Tests the interface 2 package reader through full XML texts: number and money parsing, which
 * texts keep empty values, how GoodCodeData, AgentData and PurveyorData attach to goods rows, row
 * order under nesting, overwriting by later elements, and one warning per malformed input.
 */
#include "api/data/v2/check_package.hpp"

#include <gtest/gtest.h>

#include "util/log_capture.hpp"

namespace tessel_service::api::data::v2 {
namespace {

// Fails the test on an error but returns an empty package, so the following checks report
// mismatches instead of reading an error as a value.
CheckPackageV2 read(std::string_view xml) {
  auto package = read_check_package(xml);
  EXPECT_TRUE(package) << xml;
  return package ? *package : CheckPackageV2{};
}

const FiscalString& goods(const CheckPackageV2& package, std::size_t index) {
  return std::get<FiscalString>(package.rows.at(index));
}

TEST(CheckPackageV2Reader, ParameterNumbers) {
  // +1 parses to 1, -1 is rejected rather than wrapped, and the empty CashierName reads as absent.
  const auto p = read(R"(<C><Parameters PaymentType="+1" TaxVariant="-1" CashierName="" /></C>)");
  EXPECT_EQ(p.payment_type, 1u);
  EXPECT_EQ(p.tax_variant, std::nullopt);
  EXPECT_EQ(p.cashier_name, std::nullopt);
}

TEST(CheckPackageV2Reader, Money) {
  struct Case {
    std::string_view cash;
    std::optional<std::uint64_t> kopecks;
  };
  // Money becomes kopecks: 0.125 gives 13, 1.005 gives 100, -5 gives 0, and plain text or a
  // decimal comma gives absent.
  for (const auto& c : {Case{"0.125", 13}, Case{"1.005", 100}, Case{"-5", 0}, Case{"abc", std::nullopt},
                        Case{"10,50", std::nullopt}}) {
    const auto p = read("<C><Payments Cash=\"" + std::string(c.cash) + "\" /></C>");
    EXPECT_EQ(p.cash, c.kopecks) << c.cash;
  }
  // The quantity is a double, but a comma is not read as its decimal separator either.
  EXPECT_EQ(goods(read(R"(<C><FiscalString Quantity="1,5" /></C>)"), 0).quantity, std::nullopt);
}

TEST(CheckPackageV2Reader, EmptyNameKeptEmptyCountryAbsent) {
  const auto package = read(R"(<C><FiscalString Name="" CountryOfOrigin="" Tax="" /></C>)");
  const auto& row = goods(package, 0);
  EXPECT_EQ(row.name, "");
  EXPECT_EQ(row.tax, "");
  EXPECT_EQ(row.country_of_origin, std::nullopt);
}

TEST(CheckPackageV2Reader, GoodCodeData) {
  // A usable code keeps only the code.
  auto row = goods(read(R"(<C><FiscalString><GoodCodeData MarkingCode="MDEyMw==" GTIN="123" /></FiscalString></C>)"), 0);
  EXPECT_EQ(row.marking_code, "MDEyMw==");
  EXPECT_EQ(row.good_code_data, std::nullopt);
  // "AAA=" decodes to two zero bytes: the other values stay instead; Stamp fills the serial.
  row = goods(read(R"(<C><FiscalString><GoodCodeData MarkingCode="AAA=" StampType="05" GTIN="1" SerialNumber="" Stamp="S" /></FiscalString></C>)"),
              0);
  EXPECT_EQ(row.marking_code, std::nullopt);
  EXPECT_EQ(row.good_code_data, (GoodCodeData{"05", "1", "S"}));
  // Both serial names are non-empty, so the first in attribute order, SerialNumber, wins.
  row = goods(read(R"(<C><FiscalString><GoodCodeData SerialNumber="A" Stamp="B" /></FiscalString></C>)"), 0);
  EXPECT_EQ(row.good_code_data->serial_number, "A");
  // Outside a goods row: ignored; an agent there belongs to the check.
  const auto p = read(
      R"(<C><GoodCodeData MarkingCode="MDEyMw==" /><AgentData PayingAgentPhone="1" AgentPhone="9" /><FiscalString /></C>)");
  EXPECT_EQ(goods(p, 0).marking_code, std::nullopt);
  ASSERT_TRUE(p.agent_data);
  EXPECT_EQ(p.agent_data->agent_phone, "1");  // interface 3 names are not read here
}

TEST(CheckPackageV2Reader, RowOrderAndNesting) {
  auto p = read(R"(<C><FiscalString Name="a" /><TextString Text="t" /></C>)");
  ASSERT_EQ(p.rows.size(), 2u);
  EXPECT_EQ(goods(p, 0).name, "a");
  EXPECT_EQ(std::get<TextRow>(p.rows[1]).text, "t");

  // TextString and Barcode are appended when they start, while the goods row waits for its end
  // tag, so the goods row comes last; the Barcode lacking a Barcode attribute leaves that value
  // absent.
  p = read(R"(<C><FiscalString Name="a"><TextString Text="" /><Barcode BarcodeType="QR" /></FiscalString></C>)");
  ASSERT_EQ(p.rows.size(), 3u);
  EXPECT_EQ(std::get<TextRow>(p.rows[0]).text, "");
  EXPECT_EQ(std::get<BarcodeRow>(p.rows[1]).barcode_type, "QR");
  EXPECT_EQ(std::get<BarcodeRow>(p.rows[1]).barcode, std::nullopt);
  EXPECT_EQ(goods(p, 2).name, "a");

  // The inner FiscalString replaces the open outer one and is appended at its own end, holding the
  // PurveyorData; the outer end then finds no open row.
  p = read(R"(<C><FiscalString Name="outer"><FiscalString Name="inner"><PurveyorData PurveyorPhone="5" /></FiscalString></FiscalString></C>)");
  ASSERT_EQ(p.rows.size(), 1u);
  EXPECT_EQ(goods(p, 0).name, "inner");
  EXPECT_EQ(goods(p, 0).purveyor_data->phone, "5");
}

TEST(CheckPackageV2Reader, LaterElementOverwritesOnlyItsAttributes) {
  // The second Parameters clears CashierName with its empty value but carries no CustomerINN,
  // which keeps 1.
  const auto p = read(R"(<C><Parameters CashierName="A" CustomerINN="1" /><Parameters CashierName="" /></C>)");
  EXPECT_EQ(p.cashier_name, std::nullopt);
  EXPECT_EQ(p.customer_inn, "1");
}

TEST(CheckPackageV2Reader, MalformedXmlIsOneWarning) {
  // An unterminated attribute, an empty text and a repeated attribute all fail in the XML reader;
  // a fresh capture per input makes the count one warning each.
  for (std::string_view xml : {std::string_view("<C><Parameters CashierName=\"A"), std::string_view(""),
                               std::string_view(R"(<C><Parameters A="1" A="2" /></C>)")}) {
    util::log::LogCapture log;
    const auto p = read_check_package(xml);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), ApiError(ApiError::ReadXmlError{}));
    const auto lines = log.lines("warning [tessel_service::api::data::v2] read xml error: ");
    EXPECT_EQ(lines.size(), 1u) << xml;
  }
}

}  // namespace
}  // namespace tessel_service::api::data::v2
