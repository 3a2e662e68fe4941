/*
 * Tests the 3.4 check package reader by reading small XML texts and checking one field of each
 * result. One table of cases runs through a single loop that reports the failing case's index and
 * text. A second test feeds malformed texts and counts the warning line each one logs. The helpers
 * read and goods keep each check to one expression.
 */
#include "api/data/v3004/check_package.hpp"

#include <gtest/gtest.h>

#include "util/log_capture.hpp"

namespace tessel_service::api::data::v3004 {
namespace {

// EXPECT_TRUE records a failed read but does not stop the test, and an empty package is returned
// instead of dereferencing the error, so the case's own check then fails as well.
CheckPackage read(std::string_view xml) {
  auto package = read_check_package(xml);
  EXPECT_TRUE(package) << xml;
  return package ? *package : CheckPackage{};
}

// positions.at throws std::out_of_range for a missing index, and std::get throws
// std::bad_variant_access when the position is a text line or barcode, so a wrongly shaped package
// throws instead of reading out of bounds.
const FiscalString& goods(const CheckPackage& package, std::size_t index) {
  return std::get<FiscalString>(package.positions.at(index));
}

// One field of a package read from one text, checked against what it must hold.
struct Case {
  // An empty xml marks a case that reads its own text inside the check; the loop then hands it an
  // empty package.
  std::string_view xml;
  std::function<bool(const CheckPackage&)> holds;
};

TEST(CheckPackageV3004Reader, EdgeCases) {
  using Amount = std::optional<std::uint64_t>;
  using Int = std::optional<std::uint32_t>;
  // cash_is and operation_is splice one attribute value into a fixed document. Their xml stays
  // empty, so the check ignores the package it is given and reads the spliced text itself.
  const auto cash_is = [](std::string_view value, Amount expected) {
    return Case{"", [expected, value](const CheckPackage&) {
                  // For value "12.345" this reads <C><Payments Cash="12.345" /></C>; amounts are
                  // held in hundredths, so the expected result is 1235.
                  const auto p = read(std::string(R"(<C><Payments Cash=")") + std::string(value) + R"(" /></C>)");
                  return p.cash == expected;
                }};
  };
  const auto operation_is = [](std::string_view value, Int expected) {
    return Case{"", [expected, value](const CheckPackage&) {
                  const auto p =
                      read(std::string(R"(<C><Parameters OperationType=")") + std::string(value) + R"(" /></C>)");
                  return p.operation_type == expected;
                }};
  };
  // In these cases PrePayment sets prepayment while AdvancePayment only fills it when absent, so
  // either order gives 1000 from "10". The cash cases pin the amount parsing: "12.345" gives 1235
  // and "12.344" gives 1234, yet "1.005" gives 100 and "0.285" gives 28; "-5" gives 0 and "1e2"
  // gives 10000. A comma or a word gives an absent value. OperationType accepts a leading plus; a
  // minus, a leading space, a decimal point or an empty text gives an absent value.
  const std::vector<Case> cases = {
      // Any root name, prefixes ignored.
      {R"(<x:Doc xmlns:x="urn:a" xmlns:y="urn:b"><y:Parameters y:CashierName="Ivanov" /><x:FiscalString Name="a" /></x:Doc>)",
       [](const CheckPackage& p) { return p.cashier_name == "Ivanov" && p.positions.size() == 1 && goods(p, 0).name == "a"; }},
      {R"(<C><Payments PrePayment="10" AdvancePayment="20" /></C>)", [](const CheckPackage& p) { return p.prepayment == 1000u; }},
      {R"(<C><Payments AdvancePayment="20" PrePayment="10" /></C>)", [](const CheckPackage& p) { return p.prepayment == 1000u; }},
      {R"(<C><Payments Credit="1" /><Payments PostPayment="2" Barter="3" CashProvision="4" /></C>)",
       [](const CheckPackage& p) { return p.postpayment == 200u && p.barter == 300u; }},
      cash_is("ten", std::nullopt),
      cash_is("12.345", 1235u),
      cash_is("12.344", 1234u),
      cash_is("-5", 0u),
      cash_is("1e2", 10000u),
      cash_is("1.005", 100u),
      cash_is("0.285", 28u),
      cash_is("1,5", std::nullopt),
      {R"(<C><FiscalString Quantity="1,5" /></C>)", [](const CheckPackage& p) { return !goods(p, 0).quantity; }},
      operation_is("+1", 1u),
      operation_is("-1", std::nullopt),
      operation_is(" 1", std::nullopt),
      operation_is("1.0", std::nullopt),
      operation_is("", std::nullopt),
      // A value that does not parse clears what an earlier attribute set.
      {R"(<C><Parameters OperationType="2" /><Parameters OperationType="x" /></C>)",
       [](const CheckPackage& p) { return !p.operation_type; }},
      {R"(<C><Parameters CashierName="" /><FiscalString Name="" VATRate="" Tax="20" /></C>)",
       [](const CheckPackage& p) {
         // The empty CashierName is absent, but the goods Name and VATRate keep their empty texts.
         // Because VATRate's empty text already counts as present, the later Tax does not fill
         // vat_rate.
         return !p.cashier_name && goods(p, 0).name == "" && goods(p, 0).vat_rate == "";
       }},
      // The buyer only from CustomerDetail.
      {R"(<C><Parameters CustomerInfo="N" CustomerINN="1" /><CustomerDetail Info="Buyer" INN="" DocumentTypeCode="21" /></C>)",
       [](const CheckPackage& p) {
         // Parameters' CustomerInfo and CustomerINN never reach customer_detail. CustomerDetail's
         // empty INN becomes absent, and DocumentTypeCode stays the text "21".
         return p.customer_detail == CustomerDetail{"Buyer", std::nullopt, std::nullopt, std::nullopt, "21",
                                                    std::nullopt, std::nullopt};
       }},
      {R"(<C><FiscalString Name="a"><TextString Text="t" /></FiscalString></C>)",
       [](const CheckPackage& p) {
         // TextString is appended when it starts, while the goods position is appended only at its
         // end, so the text line comes first.
         return p.positions.size() == 2 && std::get<TextPosition>(p.positions[0]).text == "t" && goods(p, 1).name == "a";
       }},
      {R"(<C><TextString /><TextString Text="" /></C>)",
       [](const CheckPackage& p) {
         // A TextString without Text gives an absent text; Text="" is kept as an empty one.
         return std::get<TextPosition>(p.positions[0]).text == std::nullopt &&
                std::get<TextPosition>(p.positions[1]).text == "";
       }},
      {R"(<C><FiscalString><GoodCodeData EAN13="MTIz" MI="" /><GoodCodeData Other="1" MI="" /></FiscalString></C>)",
       [](const CheckPackage& p) {
         // An empty MI counts as absent in both elements, so the second GoodCodeData carries no
         // known value and leaves the first set in place. EAN13 is kept as written.
         GoodCodeData codes;
         codes.ean13 = "MTIz";
         return goods(p, 0).good_code_data == codes;
       }},
      {R"(<C><FiscalString><GoodCodeData GS1.M="a" /><GoodCodeData F6="b" /></FiscalString></C>)",
       [](const CheckPackage& p) {
         // A later GoodCodeData with a known value replaces the whole set, so the first element's
         // GS1.M is gone and only F6 remains.
         GoodCodeData codes;
         codes.f6 = "b";
         return goods(p, 0).good_code_data == codes;
       }},
      {R"(<C><IndustryAttribute IdentifierFOIV="030" DocumentDate="31.12.2023" />)"
       R"(<FiscalString><IndustryAttribute DocumentNumber="1" /><IndustryAttribute AttributeValue="v" /></FiscalString></C>)",
       [](const CheckPackage& p) {
         // Industry attributes outside a goods position go to the package's list, and those inside
         // go to that goods position's list. Each element becomes its own entry, in document
         // order.
         return p.industry_attributes ==
                    std::vector<IndustryAttribute>{{"030", "31.12.2023", std::nullopt, std::nullopt}} &&
                goods(p, 0).industry_attributes ==
                    std::vector<IndustryAttribute>{{std::nullopt, std::nullopt, "1", std::nullopt},
                                                   {std::nullopt, std::nullopt, std::nullopt, "v"}};
       }},
      {R"(<C><FiscalString Name="a" /></C>)",
       [](const CheckPackage& p) { return !p.industry_attributes && !goods(p, 0).industry_attributes; }},
      {R"(<C><FiscalString Name="outer"><FiscalString Name="inner" /></FiscalString></C>)",
       [](const CheckPackage& p) { return p.positions.size() == 1 && goods(p, 0).name == "inner"; }},
      {R"(<C><FractionalQuantity Numerator="1" Denominator="2" /><GoodCodeData EAN8="x" /><FiscalString />)"
       R"(<FiscalString><FractionalQuantity Numerator="+1" Denominator="3" /></FiscalString></C>)",
       [](const CheckPackage& p) {
         // FractionalQuantity and GoodCodeData found outside a goods position are dropped, not
         // kept for the next one. "+1" reads as 1.
         return !goods(p, 0).fractional_quantity && !goods(p, 0).good_code_data &&
                goods(p, 1).fractional_quantity == FractionalQuantity{1u, 3u};
       }},
      {R"(<C><Barcode Barcode="ABC" /><Barcode Value="ABC" ValueBase64="X" /><Barcode BarcodeType="EAN13" Type="QR" Value="" /></C>)",
       [](const CheckPackage& p) {
         // Barcode's text is stored Base64-encoded. In the second element Value encodes "ABC", but
         // ValueBase64 after it overwrites the value with "X" as written. In the third, Type
         // replaces BarcodeType and the empty Value is kept as an empty value.
         return std::get<MarkingCode>(p.positions[0]) == MarkingCode{std::nullopt, "QUJD"} &&
                std::get<MarkingCode>(p.positions[1]) == MarkingCode{std::nullopt, "X"} &&
                std::get<MarkingCode>(p.positions[2]) == MarkingCode{"QR", ""};
       }},
      // Sub-elements: goods-level inside a position, receipt-level outside; the rest always the receipt's.
      {R"(<C><AgentData AgentPhone="1" /><FiscalString><PurveyorData PurveyorVATIN="7" /><UserAttribute Name="n" Value="v" />)"
       R"(<OperationalAttribute DateTime="d" OperationID="+300" OperationData="" /><CorrectionData Type="1" Date="01.02.2024" /></FiscalString></C>)",
       [](const CheckPackage& p) {
         // AgentData outside a position goes to the package, while PurveyorData inside goes to the
         // goods vendor data, its VATIN read as inn. UserAttribute, OperationalAttribute and
         // CorrectionData stay the package's even when nested. The empty OperationData is absent,
         // and "+300" reads as 300.
         return p.agent_data->agent_phone == "1" && !p.vendor_data && goods(p, 0).vendor_data->inn == "7" &&
                p.user_attribute == UserAttribute{"n", "v"} &&
                p.operational_attribute == OperationalAttribute{"d", 300u, std::nullopt} &&
                p.correction_data == CorrectionData{1u, "01.02.2024", std::nullopt};
       }},
      {R"(<C><Parameters AddressSettle="a" SaleAddress="b" PlaceSettle="p" AutomatNumber="" TaxVariant="1" AgentSign="2" /></C>)",
       [](const CheckPackage& p) {
         // SaleAddress sets sale_address over the earlier AddressSettle. PlaceSettle, TaxVariant
         // and AgentSign fill their absent fields, and the empty AutomatNumber is absent.
         return p.sale_address == "b" && p.sale_location == "p" && !p.automat_number && p.taxation_system == 1u &&
                p.agent_type == 2u;
       }},
      {R"(<C><FiscalString SumWithDiscount="1" AmountWithDiscount="2" TaxSum="3" SignMethodCalculation="4" MeasureOfQuantity="257" MarkingCode="" /></C>)",
       [](const CheckPackage& p) {
         // SumWithDiscount fills first and AmountWithDiscount then sets, giving 200. TaxSum "3"
         // gives 300, and 257 fits the 32-bit measure field. The empty MarkingCode is absent.
         const auto& g = goods(p, 0);
         return g.amount_with_discount == 200u && g.vat_amount == 300u && g.payment_method == 4u &&
                g.measure_of_quantity == 257u && !g.marking_code;
       }},
      {R"(<C />)", [](const CheckPackage& p) { return p == CheckPackage{}; }},
  };
  // All cases share one test, so each failure is labelled with its index and text.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    // Because EXPECT_TRUE does not abort, one failing case does not hide the ones after it.
    EXPECT_TRUE(c.holds(c.xml.empty() ? CheckPackage{} : read(c.xml))) << "case " << i << ": " << c.xml;
  }
}

// The texts are an unclosed root, an empty text, a duplicate attribute and a DOCTYPE declaring an
// entity. Each must fail and log exactly one warning with the reader's prefix.
TEST(CheckPackageV3004Reader, MalformedXmlIsOneWarning) {
  for (std::string_view xml :
       {std::string_view("<C><Parameters CashierName=\"a\" />"), std::string_view(""),
        std::string_view(R"(<C><FiscalString Name="a" Name="b" /></C>)"),
        std::string_view(R"(<!DOCTYPE C [<!ENTITY e "x">]><C><Parameters CashierName="&e;" /></C>)")}) {
    // A new capture is made for each text, so the count covers only that text.
    util::log::LogCapture log;
    ASSERT_FALSE(read_check_package(xml)) << xml;
    EXPECT_EQ(log.lines("warning [tessel_service::api::data::v3004] read xml error: ").size(), 1u) << xml;
  }
}

}  // namespace
}  // namespace tessel_service::api::data::v3004
