/*
 * Tests the shared sub-element readers by handing them attribute lists built straight from
 * name-value pairs, with no XML in between. The cases pin the alias rule (the interface 3 name
 * sets, the other name only fills an absent field), case-sensitive name matching, the integer rule
 * for the correction type, and which readers keep empty texts.
 */
#include "api/data/sub_elements.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tessel_service::api::data {
namespace {

using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;

// Builds the attribute list in the given order, which matters because the alias rule depends on
// document order.
std::vector<common::XmlAttribute> list(const Pairs& pairs) {
  std::vector<common::XmlAttribute> out;
  for (const auto& [name, value] : pairs) out.push_back({name, value});
  return out;
}

TEST(SubElements, SettingNameWinsInEitherOrder) {
  // PayingAgentPhone first fills the absent field with A, then AgentPhone sets B; reversed, B is
  // set first and PayingAgentPhone finds the field present and does nothing.
  EXPECT_EQ(read_agent_data(list({{"PayingAgentPhone", "A"}, {"AgentPhone", "B"}})).agent_phone, "B");
  EXPECT_EQ(read_agent_data(list({{"AgentPhone", "B"}, {"PayingAgentPhone", "A"}})).agent_phone, "B");
  // An empty setting value clears; a later filling name fills.
  EXPECT_EQ(read_agent_data(list({{"AgentPhone", ""}, {"PayingAgentPhone", "C"}})).agent_phone, "C");
  // C fills first and the empty AgentPhone then clears it, so the setting name's empty value wins
  // even when it comes last.
  EXPECT_EQ(read_agent_data(list({{"PayingAgentPhone", "C"}, {"AgentPhone", ""}})).agent_phone, std::nullopt);
}

TEST(SubElements, EitherNameSetAloneReadsTheSame) {
  const Pairs interface3 = {{"AgentOperation", "op"},           {"AgentPhone", "1"},
                            {"PaymentProcessorPhone", "2"},     {"AcquirerOperatorPhone", "3"},
                            {"AcquirerOperatorName", "name"},   {"AcquirerOperatorAddress", "addr"},
                            {"AcquirerOperatorINN", "7707083893"}};
  const Pairs interface34 = {{"PayingAgentOperation", "op"},      {"PayingAgentPhone", "1"},
                             {"ReceivePaymentsOperatorPhone", "2"}, {"MoneyTransferOperatorPhone", "3"},
                             {"MoneyTransferOperatorName", "name"}, {"MoneyTransferOperatorAddress", "addr"},
                             {"MoneyTransferOperatorVATIN", "7707083893"}};
  const auto a = read_agent_data(list(interface3));
  EXPECT_EQ(a, read_agent_data(list(interface34)));
  EXPECT_EQ(a, (AgentData{"op", "1", "2", "3", "name", "addr", "7707083893"}));

  EXPECT_EQ(read_vendor_data(list({{"PurveyorVATIN", "7707083893"}})).inn, "7707083893");
  EXPECT_EQ(read_vendor_data(list({{"PurveyorPhone", "1"}, {"PurveyorName", "n"}, {"PurveyorVATIN", "i"}})),
            read_vendor_data(list({{"VendorPhone", "1"}, {"VendorName", "n"}, {"VendorINN", "i"}})));
  // Names match case-sensitively: agentPhone is unknown and leaves every field absent.
  EXPECT_EQ(read_agent_data(list({{"agentPhone", "1"}})), AgentData{});
}

TEST(SubElements, CorrectionData) {
  // The Type rule takes a leading plus but no minus, fraction, empty or bare-sign text, and
  // nothing past the uint32 range: 4294967296 is one more than its maximum.
  const std::pair<std::string_view, std::optional<std::uint32_t>> types[] = {
      {"+1", 1}, {"1", 1}, {"1.0", {}}, {"-1", {}}, {"", {}}, {"+", {}}, {"4294967296", {}}};
  for (const auto& [text, type] : types) {
    EXPECT_EQ(read_correction_data(list({{"Type", text}})).correction_type, type) << text;
  }
  // Type 0 is present rather than absent, while the empty Number reads as absent.
  EXPECT_EQ(read_correction_data(list({{"Type", "0"}, {"Date", "2024-01-02"}, {"Number", ""}})),
            (CorrectionData{0, "2024-01-02", std::nullopt}));
}

TEST(SubElements, BarcodeKeepsEmptyValues) {
  EXPECT_EQ(read_barcode(list({{"BarcodeType", "EAN13"}, {"Barcode", "46"}})), (Barcode{"EAN13", "46"}));
  // Value is the setting name and barcodes keep empty texts, so the later empty Value replaces 46.
  EXPECT_EQ(read_barcode(list({{"BarcodeType", "EAN13"}, {"Barcode", "46"}, {"Value", ""}})), (Barcode{"EAN13", ""}));
  // With Value first, the empty text is already present, so Barcode, which only fills an absent
  // field, changes nothing.
  EXPECT_EQ(read_barcode(list({{"Value", ""}, {"BarcodeType", "EAN13"}, {"Barcode", "46"}})), (Barcode{"EAN13", ""}));
  EXPECT_EQ(read_barcode(list({})), Barcode{});
}

TEST(SubElements, UserAttribute) {
  EXPECT_EQ(read_user_attribute(list({{"Name", ""}, {"Value", "x"}})), (UserAttribute{std::nullopt, "x"}));
}

}  // namespace
}  // namespace tessel_service::api::data
