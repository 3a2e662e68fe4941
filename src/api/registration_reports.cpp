/*
 * Builds the FFD 1.05 and FFD 1.2 registration, correction and archive-closing records from one
 * registration table. Two templates do the copying. registration_common fills the fields the four
 * report types share, then uses a compile-time member check to add either the 1.2-only flags or
 * the 1.05 agent list. closing fills only the identity fields of a close-archive record. The
 * public functions choose a template per record type and add the correction reason where needed,
 * and split_list turns comma-separated code texts into number lists.
 */
#include "api/registration_reports.hpp"

#include <string>

#include "api/convert/receipt_rules.hpp"
#include "api/data/common/numbers.hpp"

namespace tessel_service::api {

namespace {

// The fields the four registration reports of both versions share.
template <class Report>
Report registration_common(const data::RegistrationParameters& table) {
  Report report;
  report.kktRegId = table.kkt_reg_id;
  report.user = table.user;
  report.userInn = table.user_inn;
  report.retailAddress = table.retail_address;
  report.retailPlace = table.retail_place;
  report.operator_ = table.operator_name;
  report.operatorInn = table.operator_inn;
  report.taxationTypes = split_list(table.taxation_types);
  report.machineNumber = table.machine_number;
  report.ofdName = table.ofd_name;
  report.ofdInn = table.ofd_inn;
  // Only an absent site is replaced by the tax service's site; a present value is copied as it
  // stands.
  report.fnsSiteUrl = table.fns_site_url ? *table.fns_site_url : std::string(convert::kTaxServiceSite);
  report.sellerEmail = table.seller_email;
  report.offlineMode = table.offline_mode;
  report.encryptionSign = table.encryption_sign;
  report.serviceSign = table.service_sign;
  report.exciseDutyProductSign = table.excise_sign;
  report.gamblingSign = table.gambling_sign;
  report.lotterySign = table.lottery_sign;
  report.bsoSign = table.bso_sign;
  report.internetSign = table.internet_sign;
  report.printInMachineSign = table.print_in_machine_sign;
  report.autoMode = table.auto_mode;
  // Report types that have a markingSign member get the three 1.2 flags; all others get
  // paymentAgentTypes instead, so each type gets exactly one of the two groups.
  if constexpr (requires { report.markingSign; }) {
    report.markingSign = table.marking_sign;
    report.lombardSign = table.lombard_sign;
    report.insuranceSign = table.insurance_sign;
  } else {
    report.paymentAgentTypes = split_list(table.agent_types);
  }
  return report;
}

// Copies the seven identity fields only; every other field of the archive record keeps its default
// value.
template <class Archive>
Archive closing(const data::RegistrationParameters& table) {
  Archive archive;
  archive.kktRegId = table.kkt_reg_id;
  archive.user = table.user;
  archive.userInn = table.user_inn;
  archive.retailAddress = table.retail_address;
  archive.retailPlace = table.retail_place;
  archive.operator_ = table.operator_name;
  archive.operatorInn = table.operator_inn;
  return archive;
}

}  // namespace

std::optional<std::vector<std::uint32_t>> split_list(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::vector<std::uint32_t> codes;
  std::string_view rest = *text;
  // Each pass takes the piece up to the next comma, or the whole remainder when none is left. For
  // "+1,,1" the pieces are "+1", "" and "1", and the result is {1, 1}.
  while (true) {
    const auto comma = rest.find(',');
    // Only pieces that parse_u32 accepts are kept, so for "0, 2" the piece " 2" is dropped and the
    // result is {0}.
    if (const auto code = data::common::parse_u32(rest.substr(0, comma))) codes.push_back(*code);
    // The last piece has no comma after it, so npos ends the loop only after that piece has been
    // parsed. An empty text is therefore one empty piece, and it yields a present but empty list.
    if (comma == std::string_view::npos) break;
    // Adding one skips the comma itself, so the next piece starts right after it.
    rest.remove_prefix(comma + 1);
  }
  return codes;
}

docs_parser::ffd2::FiscalReport fiscal_report_record(const data::RegistrationParameters& table) {
  return registration_common<docs_parser::ffd2::FiscalReport>(table);
}

docs_parser::ffd2::FiscalReportCorrection fiscal_report_correction_record(const data::RegistrationParameters& table) {
  auto report = registration_common<docs_parser::ffd2::FiscalReportCorrection>(table);
  // The FFD 1.05 correction holds a single reason code, copied as the table parsed it.
  report.correctionReasonCode = table.reason_code;
  return report;
}

docs_parser::ffd2::CloseArchive close_archive_record(const data::RegistrationParameters& table) {
  return closing<docs_parser::ffd2::CloseArchive>(table);
}

docs_parser::ffd4::FiscalReport fiscal_report4_record(const data::RegistrationParameters& table) {
  return registration_common<docs_parser::ffd4::FiscalReport>(table);
}

docs_parser::ffd4::FiscalReportCorrection fiscal_report_correction4_record(const data::RegistrationParameters& table) {
  auto report = registration_common<docs_parser::ffd4::FiscalReportCorrection>(table);
  // FFD 1.2 takes a list instead, and unparsable pieces are dropped: "1,x,5" becomes {1, 5}.
  report.correctionReasonCodes = split_list(table.reason_codes);
  return report;
}

docs_parser::ffd4::CloseArchive close_archive4_record(const data::RegistrationParameters& table) {
  return closing<docs_parser::ffd4::CloseArchive>(table);
}

}  // namespace tessel_service::api
