/*
 * Builds and sends the FFD 1.2 registration and re-registration reports. Both public entry points
 * hand register_report a state check and a TLV writer. Inside the device's session,
 * register_report reads the register's identification and the drive status. It then overwrites the
 * request's identity and format versions and collects every validation message. The state check
 * runs next, and only then is a transfer of begin, TLV body and finish prepared. After the drive
 * accepts the document, store_registration copies the read-back document's registration data into
 * parameter 0xF100 through write_registration_parameters, and a failed write becomes the follow-up
 * error.
 */
#include "kkt_device/ffd4/registration_report.hpp"

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "kkt_commands/fs/fs_docs.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "kkt_commands/kkt/register.hpp"
#include "kkt_device/report_checks.hpp"
#include "transform/ffd12_writer.hpp"
#include "util/log.hpp"
#include "validation/field_checks.hpp"
#include "validation/validation_error.hpp"

namespace kkt_device::ffd4 {

namespace {

namespace fs_docs = kkt_commands::fs::fs_docs;
using docs_parser::ffd4::Document;
using docs_parser::ffd4::FiscalReport;
using docs_parser::ffd4::FiscalReportCorrection;
using kkt_commands::fs::service::FsStatus;
using validation::AllZeroInn;
using validation::Messages;

// The reason code of a change that replaces the fiscal drive.
constexpr std::uint32_t kDriveReplaced = 0;

// Requisite names as the messages quote them.
namespace name = report_checks::name;

namespace text {
// clang-format off
constexpr std::string_view kMachineNumberWithoutAutoMode = "Номер автомата должен указываться только при включении признака автоматического режима.";
constexpr std::string_view kBsoNeedsServices = "При включении признака АС БСО требуется включение признака расчетов за услуги.";
constexpr std::string_view kBsoWithExcise = "При включении признака АС БСО не может быть включён признак продажи подакцизного товара.";
constexpr std::string_view kBsoWithMarking = "При включении признака АС БСО не может быть включён признак торговли маркированными товарами.";
constexpr std::string_view kOfflineInternet = "В автономном режиме не может быть включён признак \"ККТ для Интернет\".";
// clang-format on
}  // namespace text

// An absent flag counts as off, so a request that leaves a sign out never triggers the rules tied
// to it.
bool is_set(const std::optional<bool>& flag) { return flag.value_or(false); }

// The register's serial number and version replace the request's; the format versions become
// FFD 1.2.
template <class Report>
void complete_from_register(Report& request, const kkt_commands::kkt::KktInfo& info) {
  // Runs before check_report, so check_kkt_registration_number below sees the register's own
  // serial number, not whatever the request carried.
  request.documentFormatVersion = kFfd12;
  request.documentKktVersion = kFfd12;
  request.kktNumber = info.number;
  request.kktVersion = info.version;
}

// The checks both reports share, in their order. May change the request: an autonomous register
// has no operator, so its INN goes and encryption is off.
template <class Report>
void check_report(Messages& m, Report& r) {
  // Every require and check appends to m instead of returning early, so one call reports all
  // faults of the request, in exactly this order; the tests compare the joined messages in that
  // order.
  validation::require(m, name::kUser, r.user);
  validation::require(m, name::kUserInn, r.userInn);
  validation::require(m, name::kTaxationTypes, r.taxationTypes);
  validation::require(m, name::kKktRegId, r.kktRegId);
  validation::require(m, name::kOfflineMode, r.offlineMode);
  validation::require(m, name::kEncryptionSign, r.encryptionSign);
  validation::require(m, name::kAutoMode, r.autoMode);
  validation::require(m, name::kOperator, r.operator_);
  validation::require(m, name::kRetailAddress, r.retailAddress);
  validation::require(m, name::kRetailPlace, r.retailPlace);

  // Runs after the requires above, so encryptionSign must still be present in an autonomous
  // request even though it is then forced off; dropping ofdInn lets the finish carry the zero
  // operator INN the autonomous test expects.
  if (is_set(r.offlineMode)) {
    r.ofdInn.reset();
    r.encryptionSign = false;
  } else {
    // Only a register that is not autonomous needs these four; in autonomous mode they may be
    // absent without a message.
    validation::require(m, name::kFnsSiteUrl, r.fnsSiteUrl);
    validation::require(m, name::kSellerEmail, r.sellerEmail);
    validation::require(m, name::kOfdName, r.ofdName);
    validation::require(m, name::kOfdInn, r.ofdInn);
  }

  // An empty machine number without automatic mode passes as no machine number; only a non-empty
  // one adds the message.
  if (is_set(r.autoMode)) {
    validation::require(m, name::kMachineNumber, r.machineNumber);
  } else if (r.machineNumber && !r.machineNumber->empty()) {
    m.emplace_back(text::kMachineNumberWithoutAutoMode);
  }

  // The format checks follow all presence checks, so their messages come after every missing-field
  // message; user and operator INN use AllZeroInn::refused, while the OFD INN check further down
  // uses AllZeroInn::accepted.
  validation::check_length(m, name::kUser, r.user, 256);
  validation::check_inn(m, name::kUserInn, r.userInn, AllZeroInn::refused);
  validation::check_array_items_range(m, name::kTaxationTypes, r.taxationTypes, 0, 5);
  validation::check_kkt_registration_number(m, r.kktRegId, r.userInn, r.kktNumber);
  validation::check_length(m, name::kMachineNumber, r.machineNumber, 20);
  validation::check_length(m, name::kOperator, r.operator_, 64);
  validation::check_inn(m, name::kOperatorInn, r.operatorInn, AllZeroInn::refused);
  validation::check_length(m, name::kRetailAddress, r.retailAddress, 256);
  validation::check_length(m, name::kRetailPlace, r.retailPlace, 256);
  validation::check_length(m, name::kFnsSiteUrl, r.fnsSiteUrl, 256);
  validation::check_length(m, name::kSellerEmail, r.sellerEmail, 64);
  validation::check_email(m, r.sellerEmail);
  validation::check_inn(m, name::kOfdInn, r.ofdInn, AllZeroInn::accepted);
  validation::check_length(m, name::kOfdName, r.ofdName, 256);
  validation::check_length(m, name::kAdditionalProperty, r.additionalProperty, 32);
  validation::check_base64(m, name::kAdditionalData, r.additionalData);
}

// Kept apart from check_report so that a correction report's reason-code messages land between the
// shared messages and these flag messages.
template <class Report>
void check_flag_rules(Messages& m, const Report& r) {
  // Each BSO rule adds its own message, so a request breaking all three gets three messages, in
  // this order.
  if (is_set(r.bsoSign)) {
    if (!is_set(r.serviceSign)) m.emplace_back(text::kBsoNeedsServices);
    if (is_set(r.exciseDutyProductSign)) m.emplace_back(text::kBsoWithExcise);
    if (is_set(r.markingSign)) m.emplace_back(text::kBsoWithMarking);
  }
  if (is_set(r.offlineMode) && is_set(r.internetSign)) m.emplace_back(text::kOfflineInternet);
}

// Tests compare the whole DeviceError, so the state texts must match exactly.
Result<void> refuse(std::string_view text) { return std::unexpected(DeviceError::invalid_state(std::string(text))); }

// Phases below 2 pass; phases 2 and 3 refuse as fiscalised; anything higher, such as 7 or 15 in
// the tests, refuses as closed.
Result<void> check_registration_state(const FsStatus& status) {
  if (status.life_phase < 2) return {};
  if (status.life_phase <= 3) return refuse(state_text::kFiscalised);
  return refuse(state_text::kClosed);
}

// Below phase 2 only a drive replacement (reason code 0 present) may proceed. Phases 2 and 3 defer
// to check_shift with the re-registration rule, which the tests show refusing an open shift.
// Higher phases are closed.
Result<void> check_reregistration_state(const FsStatus& status, bool drive_replaced) {
  if (status.life_phase < 2) return drive_replaced ? Result<void>{} : refuse(state_text::kNotFiscalised);
  if (status.life_phase <= 3) return check_shift(status, shift_rule::kReregistration);
  return refuse(state_text::kClosed);
}

// What both reports do once registered: the register's copy of its registration follows the
// document read back. A failed write is the follow-up error; the document stays registered.
std::optional<DeviceError> store_registration(kkt_session::OpenSession& link, Ffd4Registration& registration) {
  // Without a read-back document there is nothing to store and no follow-up error.
  if (!registration.document) return std::nullopt;
  // Only the write's failure is passed back, for the caller to attach as a follow-up error to a
  // document the drive already holds.
  if (auto written = write_registration_parameters(link, *registration.document); !written) {
    return std::move(written.error());
  }
  return std::nullopt;
}

// The road of both reports; `check_more` adds the kind's own checks after the shared ones and
// gives the state check, `write` turns the checked request into the document parts.
template <class Report, class CheckState, class Write>
boost::asio::awaitable<Result<Ffd4Registration>> register_report(const Device& device, Report request,
                                                                 CheckState check_state, Write write) {
  // The lambda captures request by reference and changes it. Identity and the autonomous-mode
  // adjustments are applied here before write sees it.
  co_return co_await register_document<Document>(
      device, [&](kkt_session::OpenSession& link) -> Result<PreparedDocument<Document>> {
        // Identification and status are read before any check, so even a refused request costs
        // exactly these two commands and nothing more.
        auto info = lift(kkt_commands::kkt::get_kkt_info(link));
        if (!info) return std::unexpected(std::move(info.error()));
        auto status = read_fs_status(link);
        if (!status) return std::unexpected(std::move(status.error()));

        complete_from_register(request, *info);
        Messages messages;
        check_report(messages, request);
        // Only the correction report has reason codes: they must be present and each lie in 0..31.
        // For example, {3, 32} yields one range message.
        if constexpr (std::is_same_v<Report, FiscalReportCorrection>) {
          validation::require(messages, name::kCorrectionReasonCodes, request.correctionReasonCodes);
          validation::check_array_items_range(messages, name::kCorrectionReasonCodes, request.correctionReasonCodes,
                                              0, 31);
        }
        check_flag_rules(messages, request);
        // All messages go out together as one ValidationError. The state check runs only for a
        // request that passed, so a faulty request on a fiscalised drive gets the validation
        // error, not the state refusal.
        if (auto checked = check_messages(std::move(messages)); !checked) {
          return std::unexpected(std::move(checked.error()));
        }
        if (auto state = check_state(*status, request); !state) return std::unexpected(std::move(state.error()));

        // The parts are moved into the transfer, so the request is no longer needed once the
        // document is prepared.
        transform::DocumentTlv parts = write(request);
        return PreparedDocument<Document>{
            .transfer = [parts = std::move(parts)](kkt_session::OpenSession& open) {
              return fs_docs::send_registration(open, parts.begin, parts.tlv, parts.finish, true);
            },
            .complete = [](Document&) {},  // returned as read
            .after_registration = store_registration,
        };
      });
}


}  // namespace

boost::asio::awaitable<Result<Ffd4Registration>> registration_report(const Device& device, FiscalReport request) {
  co_return co_await register_report(
      device, std::move(request), [](const FsStatus& status, const FiscalReport&) {
        return check_registration_state(status);
      },
      [](const FiscalReport& r) { return transform::write_registration_report_ffd12(r); });
}

boost::asio::awaitable<Result<Ffd4Registration>> reregistration_report(const Device& device,
                                                                       FiscalReportCorrection request) {
  co_return co_await register_report(
      device, std::move(request),
      [](const FsStatus& status, const FiscalReportCorrection& r) {
        const auto& codes = r.correctionReasonCodes;
        const bool replaced = codes && std::ranges::find(*codes, kDriveReplaced) != codes->end();
        return check_reregistration_state(status, replaced);
      },
      [](const FiscalReportCorrection& r) { return transform::write_reregistration_report_ffd12(r); });
}

transform::RegistrationData registration_data_of(const FiscalReport& report) { return report_checks::registration_data_from(report); }

transform::RegistrationData registration_data_of(const FiscalReportCorrection& report) { return report_checks::registration_data_from(report); }

// Only the two registration report kinds yield data; every other alternative of the variant, such
// as an opening of a shift, yields nothing.
std::optional<transform::RegistrationData> registration_data_of(const Document& document) {
  return std::visit(
      [](const auto& record) -> std::optional<transform::RegistrationData> {
        using T = std::remove_cvref_t<decltype(record)>;
        if constexpr (std::is_same_v<T, FiscalReport> || std::is_same_v<T, FiscalReportCorrection>) {
          return registration_data_of(record);
        } else {
          return std::nullopt;
        }
      },
      static_cast<const Document::variant&>(document));
}

// A document of another kind logs a warning and returns success without touching the register;
// otherwise the whole record goes out in one write, its error lifted into the device's result
// type.
Result<void> write_registration_parameters(kkt_session::OpenSession& session, const Document& document) {
  auto data = registration_data_of(document);
  if (!data) {
    util::log::get(kLogTarget).warn("cannot write last fiscal report");
    return {};
  }
  return lift(kkt_commands::kkt::configs::write_registration_data(session, *data));
}

}  // namespace kkt_device::ffd4
