/*
 * Turns a registered FFD 1.05 registration report, or a report on changed registration parameters,
 * into registration data and writes it to the register in one configuration write. The two report
 * overloads delegate to report_checks. The Document overload picks between them by visiting the
 * variant and yields nothing for other kinds, which write_registration_parameters treats as a
 * logged success without a write.
 */
#include "kkt_device/ffd2/registration_parameters.hpp"

#include <type_traits>
#include <variant>

#include "kkt_commands/kkt/configs.hpp"
#include "kkt_device/format_versions.hpp"
#include "kkt_device/report_checks.hpp"
#include "util/log.hpp"

namespace kkt_device::ffd2 {

transform::RegistrationData registration_data_of(const docs_parser::ffd2::FiscalReport& report) {
  return report_checks::registration_data_from(report);
}

transform::RegistrationData registration_data_of(const docs_parser::ffd2::FiscalReportCorrection& report) {
  return report_checks::registration_data_from(report);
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
  // lift turns the command's result into this function's Result, so a refused or failed write
  // comes back as the error.
  return lift(kkt_commands::kkt::configs::write_registration_data(session, *data));
}

}  // namespace kkt_device::ffd2
