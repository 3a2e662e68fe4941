// The registration tables of interfaces 2, 3 and 3.4, split_list and the records built from them.
#include "api/registration_reports.hpp"

#include <gtest/gtest.h>

#include "api/data/v2/fiscal_parameters.hpp"
#include "api/data/v3/parameters_fiscal.hpp"
#include "api/data/v3004/parameters_fiscal.hpp"
#include "util/log_capture.hpp"

namespace tessel_service::api {
namespace {

using data::RegistrationParameters;

// Serializes into a fresh string so a test can compare the whole JSON text. Absent fields do not
// appear in it, which is why the closing record below has no operatorInn key.
template <class Record>
std::string json(const Record& record) {
  std::string out;
  record.serialize(out);
  return out;
}

// value() throws on a failed read, so a reader error fails the test instead of producing an empty
// table.
RegistrationParameters v2(std::string_view xml) { return data::v2::read_fiscal_parameters(xml).value(); }
RegistrationParameters v3(std::string_view xml) { return data::v3::read_parameters_fiscal(xml).value(); }
RegistrationParameters v34(std::string_view xml) { return data::v3004::read_parameters_fiscal(xml).value(); }

TEST(SplitList, Pieces) {
  struct Case {
    std::optional<std::string> text;
    std::optional<std::vector<std::uint32_t>> codes;
  };
  // Only digits with an optional leading plus count as codes. " 2" and "abc" are dropped, "0;2" is
  // a single unparsable piece, and an empty text still gives a present list.
  const Case cases[] = {
      {"0,2", std::vector<std::uint32_t>{0, 2}},
      {"0, 2", std::vector<std::uint32_t>{0}},
      {"0,2, 3,abc", std::vector<std::uint32_t>{0, 2}},
      {"+1,,1", std::vector<std::uint32_t>{1, 1}},
      {"", std::vector<std::uint32_t>{}},
      {"0;2", std::vector<std::uint32_t>{}},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(split_list(c.text), c.codes) << c.text.value_or("<none>");
}

// Each reader ignores elements other than its own (Parameters for interface 2, ParametersFiscal
// for 3 and 3.4), so the result equals a default table.
TEST(RegistrationTables, NoElementGivesAllAbsent) {
  EXPECT_EQ(v2("<T><Other KKTNumber=\"1\" /></T>"), RegistrationParameters{});
  EXPECT_EQ(v3(R"(<T><Parameters CompanyName="x" KKTNumber="1" /></T>)"), RegistrationParameters{});
  EXPECT_EQ(v34(R"(<T><Parameters CompanyName="x" /></T>)"), RegistrationParameters{});
}

// In interface 2, OfflineMode="True" reads as false. An empty OFDVATIN becomes absent, while empty
// PlaceSettle and SenderEmail stay empty strings, and "+4" parses to 4.
TEST(RegistrationTables, KindsAndEmptyRules) {
  auto t = v2(R"(<T><Parameters KKTNumber="7" OfflineMode="True" OFDVATIN="" PlaceSettle="" SenderEmail="" ReasonCode="+4" TaxVariant="0,1" /></T>)");
  EXPECT_EQ(t.kkt_reg_id, "7");
  EXPECT_EQ(t.offline_mode, false);
  EXPECT_EQ(t.ofd_inn, std::nullopt);
  EXPECT_EQ(t.retail_place, "");
  EXPECT_EQ(t.seller_email, "");
  EXPECT_EQ(t.reason_code, 4u);
  EXPECT_EQ(t.taxation_types, "0,1");

  // Unlike interface 2, interface 3 turns an empty SenderEmail into absent, and BSOSing="1" reads
  // as false.
  t = v3(R"(<T><ParametersFiscal IsOffline="true" OFDCompanyINN="" SaleLocation="" SenderEmail="" BSOSing="1" /></T>)");
  EXPECT_EQ(t.offline_mode, true);
  EXPECT_EQ(t.ofd_inn, std::nullopt);
  EXPECT_EQ(t.retail_place, "");
  EXPECT_EQ(t.seller_email, std::nullopt);
  EXPECT_EQ(t.bso_sign, false);

  // Negative, fractional, empty and 4294967296 (one past the uint32 maximum) reason codes are all
  // absent in both readers.
  for (std::string_view code : {"-4", "4.0", "", "4294967296"}) {
    EXPECT_EQ(v2("<T><Parameters ReasonCode=\"" + std::string(code) + "\" /></T>").reason_code, std::nullopt) << code;
    EXPECT_EQ(v3("<T><ParametersFiscal RegistrationReasonCode=\"" + std::string(code) + "\" /></T>").reason_code,
              std::nullopt);
  }

  // In interface 3.4, BSOSign sets bso_sign rather than BSOSing, IsOnline sets internet_sign, and
  // the label codes stay raw text for split_list to split later.
  t = v34(R"(<T><ParametersFiscal BSOSign="true" BSOSing="false" IsOnline="true" IsMarking="true" RegistrationLabelCodes="1,2" FFDVersion="" /></T>)");
  EXPECT_EQ(t.bso_sign, true);
  EXPECT_EQ(t.internet_sign, true);
  EXPECT_EQ(t.marking_sign, true);
  EXPECT_EQ(t.reason_codes, "1,2");
  EXPECT_EQ(t.ffd_version, std::nullopt);
}

// Elements merge attribute by attribute: a later element, even a nested one, overrides only the
// attributes it carries. An empty CashierName clears the name to absent.
TEST(RegistrationTables, LaterElementWinsPerAttribute) {
  auto t = v2(R"(<T><Parameters VATIN="1" CashierName="A" /><x><Parameters CashierName="" /></x></T>)");
  EXPECT_EQ(t.user_inn, "1");
  EXPECT_EQ(t.operator_name, std::nullopt);
  t = v3(R"(<T><ParametersFiscal CashierINN="1" CashierName="A" /><ParametersFiscal CashierName="" /></T>)");
  EXPECT_EQ(t.operator_inn, "1");
  EXPECT_EQ(t.operator_name, std::nullopt);
  t = v34(R"(<T><ParametersFiscal INN="1" CompanyName="A" /><ParametersFiscal CompanyName="B" /></T>)");
  EXPECT_EQ(t.user_inn, "1");
  EXPECT_EQ(t.user, "B");
}

// Four malformed inputs must each fail with reply code 10 and log exactly one warning under the
// reader's own prefix: an unclosed attribute, an empty text, a repeated attribute and a DOCTYPE
// with an entity.
TEST(RegistrationTables, MalformedXmlIsOneWarningPerReader) {
  struct Case {
    ApiResult<RegistrationParameters> (*read)(std::string_view);
    std::string_view line;
  };
  const Case readers[] = {
      {&data::v2::read_fiscal_parameters, "warning [tessel_service::api::data::v2] xml error: "},
      {&data::v3::read_parameters_fiscal, "warning [tessel_service::api::data::v3] read xml error: "},
      {&data::v3004::read_parameters_fiscal, "warning [tessel_service::api::data::v3004] read xml error: "},
  };
  for (const auto& reader : readers) {
    for (std::string_view xml : {std::string_view("<T><Parameters KKTNumber=\"1"), std::string_view(""),
                                 std::string_view(R"(<T><ParametersFiscal INN="1" INN="2" /></T>)"),
                                 std::string_view(R"(<!DOCTYPE T [<!ENTITY e "x">]><T />)")}) {
      // A new capture for each input keeps the warning count from adding up across inputs.
      util::log::LogCapture log;
      const auto read = reader.read(xml);
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().reply_code(), 10u);
      EXPECT_EQ(log.lines(reader.line).size(), 1u) << reader.line << xml;
    }
  }
}

// The empty SignOfAgent gives an empty paymentAgentTypes list, the empty SenderEmail stays "", and
// fnsSiteUrl falls back to the tax service's site.
TEST(RegistrationRecords, Ffd105RegistrationAndCorrection) {
  const auto table = v2(
      R"(<T><Parameters KKTNumber="0000000001012345" OrganizationName="ООО" VATIN="7707083893" AddressSettle="a" PlaceSettle="p" TaxVariant="0,2" SignOfAgent="" OfflineMode="false" DataEncryption="true" AutomaticNumber="" OFDOrganizationName="ofd" OFDVATIN="7704211201" SenderEmail="" CashierName="K" ReasonCode="4" /></T>)");
  EXPECT_EQ(json(fiscal_report_record(table)),
            R"({"user":"ООО","userInn":"7707083893","taxationTypes":[0,2],"kktRegId":"0000000001012345","offlineMode":false,"encryptionSign":true,"paymentAgentTypes":[],"operator":"K","retailAddress":"a","retailPlace":"p","fnsSiteUrl":"www.nalog.gov.ru","sellerEmail":"","ofdInn":"7704211201","ofdName":"ofd"})");
  const auto correction = fiscal_report_correction_record(table);
  // The correction record gets only the single reason code; correctionReasonCodeEx is never filled
  // and stays absent.
  EXPECT_EQ(correction.correctionReasonCode, 4u);
  EXPECT_EQ(correction.correctionReasonCodeEx, std::nullopt);
  // The closing record carries identity fields only, and operatorInn is missing because the table
  // has no cashier INN.
  EXPECT_EQ(json(close_archive_record(table)),
            R"({"user":"ООО","userInn":"7707083893","operator":"K","retailAddress":"a","retailPlace":"p","kktRegId":"0000000001012345"})");
  // A given site is kept, while an empty FNSWebSite gets the default, just like an absent one.
  EXPECT_EQ(fiscal_report_record(v2(R"(<T><Parameters FNSWebSite="site" /></T>)")).fnsSiteUrl, "site");
  EXPECT_EQ(fiscal_report_record(v2(R"(<T><Parameters FNSWebSite="" /></T>)")).fnsSiteUrl, "www.nalog.gov.ru");
}

// One interface 3.4 table feeds both versions. The FFD 1.05 correction takes AgentTypes and the
// single RegistrationReasonCode. The FFD 1.2 correction takes the three flags and the label codes,
// with "x" dropped.
TEST(RegistrationRecords, VersionOnlyFields) {
  const auto table = v34(
      R"(<T><ParametersFiscal IsMarking="true" IsPawnshop="true" IsAssurance="false" AgentTypes="1" RegistrationReasonCode="3" RegistrationLabelCodes="1,x,5" /></T>)");
  const auto ffd105 = fiscal_report_correction_record(table);
  EXPECT_EQ(ffd105.paymentAgentTypes, std::vector<std::uint32_t>{1});
  EXPECT_EQ(ffd105.correctionReasonCode, 3u);
  const auto ffd12 = fiscal_report_correction4_record(table);
  EXPECT_EQ(ffd12.markingSign, true);
  EXPECT_EQ(ffd12.lombardSign, true);
  EXPECT_EQ(ffd12.insuranceSign, false);
  EXPECT_EQ(ffd12.correctionReasonCodes, (std::vector<std::uint32_t>{1, 5}));
  EXPECT_EQ(fiscal_report4_record(table).fnsSiteUrl, "www.nalog.gov.ru");
}

}  // namespace
}  // namespace tessel_service::api
