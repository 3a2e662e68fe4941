#include "kkt_device/ffd2/registration_parameters.hpp"

#include <type_traits>
#include <variant>

#include "kkt_commands/kkt/configs.hpp"
#include "kkt_device/format_versions.hpp"
#include "util/log.hpp"

namespace kkt_device::ffd2 {

namespace {


// Both report records carry the registration report's fields under the same names.
template <class Report>
transform::RegistrationData from_report(const Report& r) {
  transform::RegistrationData d;
  d.documentFormatVersion = r.documentFormatVersion;
  d.dateTime = r.dateTime;
  d.fiscalDocumentNumber = r.fiscalDocumentNumber;
  d.fiscalDriveNumber = r.fiscalDriveNumber;
  d.user = r.user;
  d.userInn = r.userInn;
  d.taxationTypes = r.taxationTypes.value_or(std::vector<std::uint32_t>{});
  d.kktRegId = r.kktRegId;
  d.machineNumber = r.machineNumber;
  d.paymentAgentTypes = r.paymentAgentTypes.value_or(std::vector<std::uint32_t>{});
  d.kktNumber = r.kktNumber;
  d.operator_ = r.operator_;
  d.operatorInn = r.operatorInn;
  d.retailAddress = r.retailAddress;
  d.retailPlace = r.retailPlace;
  d.fnsSiteUrl = r.fnsSiteUrl;
  d.sellerEmail = r.sellerEmail;
  d.ofdInn = r.ofdInn;
  d.ofdName = r.ofdName;
  d.kktVersion = r.kktVersion;
  d.documentKktVersion = r.documentKktVersion;
  d.documentFdVersion = r.documentFdVersion;
  d.offlineMode = r.offlineMode;
  d.printInMachineSign = r.printInMachineSign;
  d.bsoSign = r.bsoSign;
  d.encryptionSign = r.encryptionSign;
  d.autoMode = r.autoMode;
  d.internetSign = r.internetSign;
  d.exciseDutyProductSign = r.exciseDutyProductSign;
  d.serviceSign = r.serviceSign;
  d.gamblingSign = r.gamblingSign;
  d.lotterySign = r.lotterySign;
  return d;
}

}  // namespace

transform::RegistrationData registration_data_of(const docs_parser::ffd2::FiscalReport& report) {
  return from_report(report);
}

transform::RegistrationData registration_data_of(const docs_parser::ffd2::FiscalReportCorrection& report) {
  return from_report(report);
}

std::optional<transform::RegistrationData> registration_data_of(const docs_parser::ffd2::Document& document) {
  return std::visit(
      [](const auto& record) -> std::optional<transform::RegistrationData> {
        using T = std::remove_cvref_t<decltype(record)>;
        if constexpr (std::is_same_v<T, docs_parser::ffd2::FiscalReport> ||
                      std::is_same_v<T, docs_parser::ffd2::FiscalReportCorrection>) {
          return registration_data_of(record);
        } else {
          return std::nullopt;
        }
      },
      static_cast<const docs_parser::ffd2::Document::variant&>(document));
}

Result<void> write_registration_parameters(kkt_session::OpenSession& session,
                                           const docs_parser::ffd2::Document& document) {
  auto data = registration_data_of(document);
  if (!data) {
    util::log::get(kLogTarget).warn("cannot write last fiscal report");
    return {};
  }
  return lift(kkt_commands::kkt::configs::write_registration_data(session, *data));
}

}  // namespace kkt_device::ffd2
