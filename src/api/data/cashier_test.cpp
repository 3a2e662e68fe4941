// The cashier tables of interfaces 2 and 3, read from the same texts.

#include <gtest/gtest.h>

#include "api/data/v2/cashier.hpp"
#include "api/data/v3/cashier.hpp"
#include "util/log_capture.hpp"

namespace tessel_service::api::data {
namespace {

using v2::CashierV2;
using v3::InputParametersV3;

// Wraps the given elements in the XML declaration and an InputParameters root, so each case lists
// only the Parameters elements it varies.
std::string table(std::string_view elements) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><InputParameters>" + std::string(elements) + "</InputParameters>";
}

// Both readers take the same text. Interface 2 reads only CashierName and CashierVATIN. Interface
// 3 also reads SaleAddress and SaleLocation, and a non-empty CashierINN wins over CashierVATIN in
// either order, while an empty one clears what came before it. Later elements override earlier
// ones, names match only in exact case, Parameters is found at any depth, entities are decoded and
// blanks are kept.
TEST(CashierTables, ReadBothInterfacesFromOneText) {
  struct Case {
    const char* what;
    std::string xml;
    CashierV2 v2;
    InputParametersV3 v3;
  };
  const Case cases[] = {
      {"name and VATIN", table(R"(<Parameters CashierName="Иванов И." CashierVATIN="500100732259"/>)"),
       {"Иванов И.", "500100732259"}, {"Иванов И.", "500100732259", {}, {}}},
      {"INN before VATIN", table(R"(<Parameters CashierINN="111" CashierVATIN="222"/>)"), {{}, "222"}, {{}, "111", {}, {}}},
      {"VATIN before INN", table(R"(<Parameters CashierVATIN="222" CashierINN="111"/>)"), {{}, "222"}, {{}, "111", {}, {}}},
      {"empty INN then VATIN", table(R"(<Parameters CashierINN="" CashierVATIN="222"/>)"), {{}, "222"}, {{}, "222", {}, {}}},
      {"VATIN then empty INN", table(R"(<Parameters CashierVATIN="222" CashierINN=""/>)"), {{}, "222"}, {}},
      {"INN only: interface 2 ignores it", table(R"(<Parameters CashierINN="111"/>)"), {}, {{}, "111", {}, {}}},
      {"empty name", table(R"(<Parameters CashierName=""/>)"), {}, {}},
      {"two elements", table(R"(<Parameters CashierName="A" CashierVATIN="1"/><Parameters CashierName="B"/>)"),
       {"B", "1"}, {"B", "1", {}, {}}},
      {"a later empty value clears", table(R"(<Parameters CashierName="A"/><Parameters CashierName=""/>)"), {}, {}},
      {"address and place, nested anywhere",
       "<Root><X><Parameters SaleAddress=\"ул. Ленина, 1\" SaleLocation=\"Зал &amp; склад\" Other=\"x\"/></X></Root>",
       {}, {{}, {}, "ул. Ленина, 1", "Зал & склад"}},
      {"names differ in case", table(R"(<Parameters cashiername="A" CASHIERVATIN="1" Cashierinn="2"/>)"), {}, {}},
      {"element name differs in case", table(R"(<parameters CashierName="A"/>)"), {}, {}},
      {"root only", "<Parameters/>", {}, {}},
      {"blanks kept", table(R"(<Parameters CashierName=" A "/>)"), {" A ", {}}, {" A ", {}, {}, {}}},
  };
  // A fresh capture for each case: a well-formed text, however odd, must be read without logging
  // anything.
  for (const auto& c : cases) {
    util::log::LogCapture log;
    const auto two = v2::read_cashier(c.xml);
    const auto three = v3::read_cashier(c.xml);
    // ASSERT stops the case when a reader fails, so the dereferences below never touch an error
    // result.
    ASSERT_TRUE(two) << c.what;
    ASSERT_TRUE(three) << c.what;
    EXPECT_EQ(*two, c.v2) << c.what;
    EXPECT_EQ(*three, c.v3) << c.what;
    EXPECT_TRUE(log.lines().empty()) << c.what;
  }
}

// Each malformed text (empty, unclosed, declaring an entity in a DOCTYPE, or repeating an
// attribute) must fail as ReadXmlError in both readers, and each reader must log exactly one
// warning under its own target.
TEST(CashierTables, MalformedTextIsReadXmlErrorWithOneWarnLine) {
  const std::string cases[] = {
      "",
      "<Parameters CashierName=\"A\"",
      "<!DOCTYPE x [<!ENTITY e \"A\">]><Parameters CashierName=\"&e;\"/>",
      "<Parameters CashierName=\"A\" CashierName=\"B\"/>",
  };
  for (const auto& xml : cases) {
    {
      // The captures are scoped to one reader each, so each reader's single warning is counted
      // apart from the other's.
      util::log::LogCapture log;
      EXPECT_EQ(v2::read_cashier(xml), ApiResult<CashierV2>(std::unexpected(ApiError::ReadXmlError{}))) << xml;
      const auto lines = log.lines();
      ASSERT_EQ(lines.size(), 1u) << xml;
      EXPECT_TRUE(lines[0].starts_with("warning [tessel_service::api::data::v2] read xml error: ")) << lines[0];
    }
    {
      util::log::LogCapture log;
      EXPECT_EQ(v3::read_cashier(xml), ApiResult<InputParametersV3>(std::unexpected(ApiError::ReadXmlError{}))) << xml;
      const auto lines = log.lines();
      ASSERT_EQ(lines.size(), 1u) << xml;
      EXPECT_TRUE(lines[0].starts_with("warning [tessel_service::api::data::v3] read xml error: ")) << lines[0];
    }
  }
}

}  // namespace
}  // namespace tessel_service::api::data
