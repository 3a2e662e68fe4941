// The one conversion of a registration report into the register's registration data, for both
// format versions and both kinds of report.

#include "kkt_device/report_checks.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kkt_commands/kkt/configs.hpp"
#include "kkt_device/ffd2/registration_parameters.hpp"
#include "kkt_device/ffd4/registration_report.hpp"

namespace kkt_device::report_checks {
namespace {

// Builds any of the four report types with code 7, document number 3 and user "Ромашка", so each
// case starts from the same fields.
template <class Report>
Report report_with_own_code() {
  Report r;
  r.code = 7;  // the document's own code is not the registration data's
  r.fiscalDocumentNumber = 3;
  r.user = "Ромашка";
  return r;
}

// Each conversion must give code 1 whatever the report's own code, keep the number and the user,
// and encode to the same parameter value as the same data with no code.
TEST(RegistrationDataFrom, EveryRegistrationReportGivesCodeOneWhichTheParameterDoesNotCarry) {
  struct Case {
    std::string name;
    std::optional<transform::RegistrationData> data;
  };
  const std::vector<Case> cases{
      {"FFD 1.05 registration", ffd2::registration_data_of(
                                    docs_parser::ffd2::Document(report_with_own_code<docs_parser::ffd2::FiscalReport>()))},
      {"FFD 1.05 change", ffd2::registration_data_of(docs_parser::ffd2::Document(
                              report_with_own_code<docs_parser::ffd2::FiscalReportCorrection>()))},
      {"FFD 1.2 registration", ffd4::registration_data_of(
                                   docs_parser::ffd4::Document(report_with_own_code<docs_parser::ffd4::FiscalReport>()))},
      {"FFD 1.2 change", ffd4::registration_data_of(docs_parser::ffd4::Document(
                             report_with_own_code<docs_parser::ffd4::FiscalReportCorrection>()))},
  };
  for (const auto& c : cases) {
    // Every failure below is tagged with the case's name, so the message shows which of the four
    // conversions broke.
    SCOPED_TRACE(c.name);
    // A missing result ends the whole test here, before the dereferences below, so the later cases
    // go unchecked.
    ASSERT_TRUE(c.data);
    EXPECT_EQ(c.data->code, 1);
    EXPECT_EQ(c.data->fiscalDocumentNumber, 3u);
    EXPECT_EQ(c.data->user, "Ромашка");
    // The copy differs only in its code; equal encodings show that registration_data_value leaves
    // the code out of the stored parameter.
    auto without_code = *c.data;
    without_code.code.reset();
    EXPECT_EQ(kkt_commands::kkt::configs::registration_data_value(*c.data),
              kkt_commands::kkt::configs::registration_data_value(without_code));
  }
}

}  // namespace
}  // namespace kkt_device::report_checks
