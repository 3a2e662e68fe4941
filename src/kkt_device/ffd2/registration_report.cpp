/*
 * Builds the FFD 1.05 registration report, sends it, and completes the register's records from the
 * report the drive returns. registration_report gives register_document a preparation step that
 * runs on the open session. That step reads the register's info and the drive's status, stamps the
 * request, runs check_fields and check_conflicts to collect every message, and only then checks
 * the drive's phase. The transfer callback carries the already-encoded report. Once a document is
 * read back, after_registration rewrites the registration parameters and then fills
 * fiscalReportsLeft from the validity read, keeping the first failure as the follow-up error. The
 * detail wrappers let the re-registration report share these checks and this completion.
 */
#include "kkt_device/ffd2/registration_report.hpp"

#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "kkt_commands/command.hpp"
#include "kkt_commands/fs/fs_docs.hpp"
#include "kkt_commands/fs/service.hpp"
#include "kkt_commands/fs_answer_codes.hpp"
#include "kkt_commands/kkt/register.hpp"
#include "kkt_device/report_checks.hpp"
#include "kkt_device/ffd2/registration_parameters.hpp"
#include "transform/ffd105_writer.hpp"
#include "util/log.hpp"
#include "validation/field_checks.hpp"

namespace kkt_device::ffd2 {

namespace {

namespace fs_docs = kkt_commands::fs::fs_docs;
using docs_parser::ffd2::Document;
using docs_parser::ffd2::FiscalReport;
using docs_parser::ffd2::FiscalReportCorrection;
using validation::AllZeroInn;
using validation::Messages;

// The drive's answer code "no data asked for": what a registration that reads back nothing
// carries as its follow-up error.
constexpr std::uint8_t kNoRequestedData = 0x08;

// Requisite names as the messages quote them.
namespace name = report_checks::name;

namespace text {
// clang-format off
constexpr std::string_view kOfflineInternet = "В автономном режиме не может быть включён признак \"ККТ для Интернет\".";
constexpr std::string_view kOfflineEncryption = "В автономном режиме не может быть включён признак шифрования.";
// clang-format on
}  // namespace text

// An absent flag counts as off. A missing offline mode is therefore treated as an online register
// here, while check_fields still reports it as missing.
bool is_set(const std::optional<bool>& flag) { return flag.value_or(false); }

template <class Report>
void check_fields(Messages& m, Report& r) {
  // Chosen at compile time from the report type, so the re-registration-only requirements below
  // exist only in the FiscalReportCorrection instantiation.
  constexpr bool reregistration = std::is_same_v<Report, FiscalReportCorrection>;
  validation::require(m, name::kUser, r.user);
  validation::require(m, name::kUserInn, r.userInn);
  // An empty list gets the same "required" message as an absent one, as in the test case with an
  // empty vector.
  if (!r.taxationTypes || r.taxationTypes->empty()) validation::add_required(m, name::kTaxationTypes);
  validation::require(m, name::kKktRegId, r.kktRegId);
  validation::require(m, name::kOfflineMode, r.offlineMode);
  validation::require(m, name::kPrintInMachineSign, r.printInMachineSign);
  validation::require(m, name::kBsoSign, r.bsoSign);
  validation::require(m, name::kEncryptionSign, r.encryptionSign);
  validation::require(m, name::kAutoMode, r.autoMode);
  validation::require(m, name::kInternetSign, r.internetSign);

  // An unattended register (automatic mode, or not said) needs no cashier or place.
  if (r.autoMode == false) {
    // The comparison holds only for an engaged false. An unset automatic mode is reported once
    // above and leaves cashier, address and place optional; the test that resets autoMode,
    // operator_ and retailPlace gets a single message.
    validation::require(m, name::kOperator, r.operator_);
    validation::require(m, name::kRetailAddress, r.retailAddress);
    validation::require(m, name::kRetailPlace, r.retailPlace);
  }

  if constexpr (reregistration) {
    validation::require(m, name::kExciseDutyProductSign, r.exciseDutyProductSign);
    validation::require(m, name::kGamblingSign, r.gamblingSign);
    validation::require(m, name::kLotterySign, r.lotterySign);
  }

  // An autonomous register has no operator; the drive gets the all-zero INN in its place.
  if (is_set(r.offlineMode)) {
    // Dropping the OFD INN before the value checks means the caller's value is neither checked nor
    // sent. A request with "123" passes, and the body carries twelve zero characters instead.
    r.ofdInn.reset();
  } else {
    // An absent offline mode gives is_set false, so these OFD fields are required as well: a
    // request lacking both offline mode and OFD name gets both messages.
    validation::require(m, name::kFnsSiteUrl, r.fnsSiteUrl);
    validation::require(m, name::kSellerEmail, r.sellerEmail);
    validation::require(m, name::kOfdName, r.ofdName);
    validation::require(m, name::kOfdInn, r.ofdInn);
  }

  // Value checks run after every presence check, so their messages follow the required ones. The
  // test cases show an absent field yields only its required message, with no length or range
  // message.
  validation::check_length(m, name::kUser, r.user, 256);
  // The user's INN refuses the all-zero value, while the OFD INN below accepts it, since an
  // autonomous register carries that value.
  validation::check_inn(m, name::kUserInn, r.userInn, AllZeroInn::refused);
  validation::check_array_items_range(m, name::kTaxationTypes, r.taxationTypes, 0, 5);
  // By the time this runs, registration_report has already replaced kktNumber with the register's
  // own serial number, so the number is checked against the register actually in use.
  validation::check_kkt_registration_number(m, r.kktRegId, r.userInn, r.kktNumber);
  validation::check_length(m, name::kMachineNumber, r.machineNumber, 20);
  validation::check_array_items_range(m, name::kPaymentAgentTypes, r.paymentAgentTypes, 0, 6);
  validation::check_length(m, name::kOperator, r.operator_, 64);
  validation::check_inn(m, name::kOperatorInn, r.operatorInn, AllZeroInn::refused);
  validation::check_length(m, name::kRetailAddress, r.retailAddress, 256);
  validation::check_length(m, name::kRetailPlace, r.retailPlace, 256);
  validation::check_length(m, name::kFnsSiteUrl, r.fnsSiteUrl, 256);
  validation::check_length(m, name::kSellerEmail, r.sellerEmail, 64);
  validation::check_inn(m, name::kOfdInn, r.ofdInn, AllZeroInn::accepted);
  validation::check_length(m, name::kOfdName, r.ofdName, 256);
}

template <class Report>
void check_conflicts(Messages& m, const Report& r) {
  // Only an autonomous register is restricted. The messages come after all of check_fields'
  // messages, internet first, then encryption.
  if (!is_set(r.offlineMode)) return;
  if (is_set(r.internetSign)) m.emplace_back(text::kOfflineInternet);
  if (is_set(r.encryptionSign)) m.emplace_back(text::kOfflineEncryption);
}

// `fiscalReportsLeft` of a registration report of either kind; null for other documents.
std::optional<std::uint32_t>* reports_left_of(Document& document) {
  // Visits the document's variant so the lambda sees the concrete record type. Only the two
  // registration report types have fiscalReportsLeft; any other read-back document yields null,
  // and after_registration then skips the count.
  return std::visit(
      [](auto& record) -> std::optional<std::uint32_t>* {
        using T = std::remove_cvref_t<decltype(record)>;
        if constexpr (std::is_same_v<T, FiscalReport> || std::is_same_v<T, FiscalReportCorrection>) {
          return &record.fiscalReportsLeft;
        } else {
          return nullptr;
        }
      },
      static_cast<Document::variant&>(document));
}

Result<void> check_registration_state(const kkt_commands::fs::service::FsStatus& status) {
  // Phases 0 and 1 pass. Phases 2 and 3 give the fiscalised text, and anything above 3 gives the
  // closed text (7 and 15 in the tests).
  if (status.life_phase < 2) return {};
  return std::unexpected(DeviceError::invalid_state(
      std::string(status.life_phase <= 3 ? state_text::kFiscalised : state_text::kClosed)));
}

DeviceError nothing_read_back() {
  // Produces the same error a drive answer of kNoRequestedData would give, using
  // kUnknownFsAnswerCode when the code table has no message for it.
  return DeviceError(kkt_commands::make_fs_error(
      kNoRequestedData,
      kkt_commands::fs_answer_code_message(kNoRequestedData).value_or(kkt_commands::kUnknownFsAnswerCode), {}));
}

}  // namespace

namespace detail {

// Non-template entry points, so the re-registration report can reuse the template checks declared
// only in this file's anonymous namespace.
void check_registration_fields(Messages& messages, FiscalReport& request) { check_fields(messages, request); }
void check_registration_fields(Messages& messages, FiscalReportCorrection& request) {
  check_fields(messages, request);
}
void check_offline_conflicts(Messages& messages, const FiscalReport& request) { check_conflicts(messages, request); }
void check_offline_conflicts(Messages& messages, const FiscalReportCorrection& request) {
  check_conflicts(messages, request);
}

// Without a read-back document there is nothing to write from, so this returns no error and leaves
// that case to its caller.
std::optional<DeviceError> after_registration(kkt_session::OpenSession& link, Ffd2Registration& registration) {
  if (!registration.document) return std::nullopt;
  std::optional<DeviceError> first;
  // A failed parameter write does not stop the count: its error is kept and the validity read
  // still runs, as in the test where the write fails yet fiscalReportsLeft is 29.
  if (auto written = write_registration_parameters(link, *registration.document); !written) {
    first = std::move(written.error());
  }
  auto* reports_left = reports_left_of(*registration.document);
  // A read-back of another document type has its parameters written but gets no count.
  if (!reports_left) return first;
  // The count is stored only on success; on failure fiscalReportsLeft keeps what the read-back
  // gave, which is empty in the test.
  if (auto validity = lift(kkt_commands::fs::service::get_fs_validity(link)); validity) {
    *reports_left = validity->registrations_left;
  } else if (first) {
    // Only one follow-up error travels; the second failure is not lost from the log.
    util::log::get(kLogTarget)
        .error("document {} is registered, but the drive's validity could not be read: {}",
               registration.document_number, validity.error().text());
  } else {
    // With no earlier failure, the validity error becomes the follow-up error; otherwise it is
    // only logged above.
    first = std::move(validity.error());
  }
  return first;
}

}  // namespace detail

// The request is taken by value, so the lambda register_document calls can stamp it and trim it
// before encoding.
boost::asio::awaitable<Result<Ffd2Registration>> registration_report(const Device& device, FiscalReport request) {
  co_return co_await register_document<Document>(
      device, [&](kkt_session::OpenSession& link) -> Result<PreparedDocument<Document>> {
        // Info and status are read before any check. A request that fails validation therefore
        // still costs these two commands, but nothing after them.
        auto info = lift(kkt_commands::kkt::get_kkt_info(link));
        if (!info) return std::unexpected(std::move(info.error()));
        auto status = read_fs_status(link);
        if (!status) return std::unexpected(std::move(status.error()));

        request.documentFormatVersion = kFfd105;
        request.documentKktVersion = kFfd105;
        // The caller's serial number and version are replaced by the register's own; the test's
        // "999" and "9.9" never reach the drive.
        request.kktNumber = info->number;
        request.kktVersion = info->version;

        Messages messages;
        detail::check_registration_fields(messages, request);
        detail::check_offline_conflicts(messages, request);
        if (auto checked = check_messages(std::move(messages)); !checked) {
          return std::unexpected(std::move(checked.error()));
        }
        // The phase check comes after validation, so a faulty request on a fiscalised or closed
        // drive reports its validation error.
        if (auto state = check_registration_state(*status); !state) return std::unexpected(std::move(state.error()));

        return PreparedDocument<Document>{
            .transfer = [parts = transform::write_registration_report_ffd105(request)](kkt_session::OpenSession& open) {
              return fs_docs::send_registration(open, parts.begin, parts.tlv, parts.finish, false);
            },
            .complete = {},  // returned as read, but for the count of registrations left
            .after_registration = [](kkt_session::OpenSession& open,
                                     Ffd2Registration& registration) -> std::optional<DeviceError> {
              // Without the report the register's parameters and the count cannot follow it: the
              // caller must learn that the registration is there but incomplete.
              if (!registration.document) {
                // If the read-back already produced its own follow-up error (a failed reopen in
                // the tests), no second error is returned; otherwise the drive's "no data asked
                // for" error is.
                return registration.follow_up_error ? std::nullopt : std::optional(nothing_read_back());
              }
              return detail::after_registration(open, registration);
            },
        };
      });
}

}  // namespace kkt_device::ffd2
