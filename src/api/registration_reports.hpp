#pragma once
// The registration records the fiscal-drive operations of every 1C interface build from a
// registration table's requisites (data/registration_parameters.hpp): the registration report
// and the report on changed registration parameters of either format version, and the closing
// report. Each field is the requisite's value as read (an absent flag stays absent); every field
// the table has no requisite for stays absent for the fiscal operation to fill.
//
//   lists        taxationTypes, paymentAgentTypes and correctionReasonCodes by split_list
//   fnsSiteUrl   the tax service's site when the table gives none (an empty one counts as none)
//   FFD 1.05     paymentAgentTypes; the correction report's correctionReasonCode
//   FFD 1.2      markingSign, lombardSign, insuranceSign; the correction report's
//                correctionReasonCodes
//   closing      kktRegId, user, userInn, retailAddress, retailPlace, operator, operatorInn only

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "api/data/registration_parameters.hpp"
#include "docs_parser/ffd2/reports.hpp"
#include "docs_parser/ffd4/reports.hpp"

namespace tessel_service::api {

// A list text cut at every comma: each piece that is an unsigned 32-bit decimal (optional "+")
// gives one code, in order; other pieces (empty, blanks, letters) are dropped. An absent text
// gives an absent list, a present one always a list, possibly empty.
std::optional<std::vector<std::uint32_t>> split_list(const std::optional<std::string>& text);

docs_parser::ffd2::FiscalReport fiscal_report_record(const data::RegistrationParameters& table);
docs_parser::ffd2::FiscalReportCorrection fiscal_report_correction_record(const data::RegistrationParameters& table);
docs_parser::ffd2::CloseArchive close_archive_record(const data::RegistrationParameters& table);
docs_parser::ffd4::FiscalReport fiscal_report4_record(const data::RegistrationParameters& table);
docs_parser::ffd4::FiscalReportCorrection fiscal_report_correction4_record(const data::RegistrationParameters& table);
docs_parser::ffd4::CloseArchive close_archive4_record(const data::RegistrationParameters& table);

}  // namespace tessel_service::api
