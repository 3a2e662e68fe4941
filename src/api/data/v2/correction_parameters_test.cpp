/*
 * Tests the interface 2 correction reader: parsing of CorrectionType, money in kopecks, empty
 * texts, which element carries which field, and one warning per malformed input.
 */
#include "api/data/v2/correction_parameters.hpp"

#include <gtest/gtest.h>

#include "util/log_capture.hpp"

namespace tessel_service::api::data::v2 {
namespace {

CorrectionParametersV2 read_correction(std::string_view xml) {
  auto record = read_correction_parameters(xml);
  EXPECT_TRUE(record) << xml;
  return record ? *record : CorrectionParametersV2{};
}

TEST(CorrectionParametersV2Reader, Values) {
  struct Case {
    std::string_view type;
    std::optional<std::uint32_t> parsed;
  };
  // A leading space is rejected just like a minus sign or an empty value.
  for (const auto& c : {Case{"+1", 1}, Case{"-1", std::nullopt}, Case{" 1", std::nullopt}, Case{"", std::nullopt}}) {
    EXPECT_EQ(read_correction("<T><Parameters CorrectionType=\"" + std::string(c.type) + "\" /></T>").correction_type,
              c.parsed)
        << c.type;
  }
  EXPECT_EQ(read_correction(R"(<T><Parameters Sum="0.125" /></T>)").sum, 13u);
  EXPECT_EQ(read_correction(R"(<T><Parameters Sum="-5" /></T>)").sum, 0u);
  EXPECT_EQ(read_correction(R"(<T><Parameters Sum="x" /></T>)").sum, std::nullopt);
  // Exponent notation is accepted: 1e2 reads as 100 and becomes 10000 kopecks.
  EXPECT_EQ(read_correction(R"(<T><Parameters Sum="1e2" /></T>)").sum, 10000u);
  EXPECT_EQ(read_correction(R"(<T><Parameters CashierName="" /></T>)").cashier_name, std::nullopt);
}

TEST(CorrectionParametersV2Reader, LaterParametersWinAndOtherElementsIgnored) {
  // Parameters nested in a is still read; the second Parameters replaces Sum with 200 but keeps
  // CashierName A, and Payments gives Cash 400 while its Sum is ignored.
  const auto r = read_correction(
      R"(<T><a><Parameters Sum="1" CashierName="A" /></a><Parameters Sum="2" /><Payments Sum="3" Cash="4" /></T>)");
  EXPECT_EQ(r.sum, 200u);
  EXPECT_EQ(r.cashier_name, "A");
  EXPECT_EQ(r.cash, 400u);
}

TEST(CorrectionParametersV2Reader, MalformedXmlIsOneWarning) {
  for (std::string_view xml : {std::string_view("<T><Parameters Sum="), std::string_view(""),
                               std::string_view(R"(<T><Parameters Sum="1" Sum="2" /></T>)")}) {
    util::log::LogCapture log;
    ASSERT_FALSE(read_correction_parameters(xml));
    EXPECT_EQ(log.lines("warning [tessel_service::api::data::v2] read xml error: ").size(), 1u) << xml;
  }
}

}  // namespace
}  // namespace tessel_service::api::data::v2
