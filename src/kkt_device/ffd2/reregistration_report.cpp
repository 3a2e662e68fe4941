/*
 * Builds and sends the FFD 1.05 re-registration report along the same path as the registration
 * report. It shares that report's field checks, offline conflict checks and completion step, and
 * adds checks on the reason codes. Validation runs in three steps: shared fields, reasons, then
 * conflicts. Only after all three pass does check_state apply the phase rule. That rule accepts an
 * unfiscalised drive only when the main reason is a drive replacement, and applies the
 * re-registration shift rule to a fiscalised one.
 */
#include "kkt_device/ffd2/reregistration_report.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "kkt_commands/fs/fs_docs.hpp"
#include "kkt_commands/kkt/register.hpp"
#include "kkt_device/ffd2/registration_report.hpp"
#include "transform/ffd105_writer.hpp"
#include "validation/field_checks.hpp"

namespace kkt_device::ffd2 {

namespace {

namespace fs_docs = kkt_commands::fs::fs_docs;
using docs_parser::ffd2::Document;
using docs_parser::ffd2::FiscalReportCorrection;
using kkt_commands::fs::service::FsStatus;

// The reason code of a change that replaces the fiscal drive.
constexpr std::uint32_t kDriveReplaced = 1;
constexpr std::string_view kReasonCode = "Код причины перерегистрации";

// Range messages are collected before the extended list is tidied, so a bad code is reported even
// though the list is changed afterwards.
void check_reasons(validation::Messages& m, FiscalReportCorrection& r) {
  validation::require(m, kReasonCode, r.correctionReasonCode);
  validation::check_enum_range(m, kReasonCode, r.correctionReasonCode, 1, 4);
  validation::check_array_items_range(m, kReasonCode, r.correctionReasonCodeEx, 1, 4);
  // The extended list names the further reasons: each once, ascending, without the main one.
  if (r.correctionReasonCode && r.correctionReasonCodeEx && !r.correctionReasonCodeEx->empty()) {
    auto& codes = *r.correctionReasonCodeEx;
    // Sorting makes duplicates adjacent for unique, and std::erase then removes the main code. For
    // example, main 2 with extended {3,1,3,2} sorts to {1,2,3,3}, dedupes to {1,2,3} and leaves
    // {1,3}.
    std::ranges::sort(codes);
    const auto [first, last] = std::ranges::unique(codes);
    codes.erase(first, last);
    std::erase(codes, *r.correctionReasonCode);
  }
}

Result<void> refuse(std::string_view text) { return std::unexpected(DeviceError::invalid_state(std::string(text))); }

Result<void> check_state(const FsStatus& status, const FiscalReportCorrection& r) {
  if (status.life_phase < 2) {
    // A drive that is not yet fiscalised may be re-registered only for reason 1; any other main
    // reason, or none, gets the not-fiscalised refusal.
    return r.correctionReasonCode == kDriveReplaced ? Result<void>{} : refuse(state_text::kNotFiscalised);
  }
  // Phases 2 and 3 pass only if check_shift allows a re-registration in the drive's current shift
  // state.
  if (status.life_phase <= 3) return check_shift(status, shift_rule::kReregistration);
  return refuse(state_text::kClosed);
}

}  // namespace

boost::asio::awaitable<Result<Ffd2Registration>> reregistration_report(const Device& device,
                                                                       FiscalReportCorrection request) {
  // The preparation mirrors registration_report, with check_reasons placed between the shared
  // checks so its messages fall before any offline conflicts.
  co_return co_await register_document<Document>(
      device, [&](kkt_session::OpenSession& link) -> Result<PreparedDocument<Document>> {
        auto info = lift(kkt_commands::kkt::get_kkt_info(link));
        if (!info) return std::unexpected(std::move(info.error()));
        auto status = read_fs_status(link);
        if (!status) return std::unexpected(std::move(status.error()));

        request.documentFormatVersion = kFfd105;
        request.documentKktVersion = kFfd105;
        request.kktNumber = info->number;
        request.kktVersion = info->version;

        validation::Messages messages;
        detail::check_registration_fields(messages, request);
        check_reasons(messages, request);
        detail::check_offline_conflicts(messages, request);
        if (auto checked = check_messages(std::move(messages)); !checked) {
          return std::unexpected(std::move(checked.error()));
        }
        // The state rule needs the checked reason code, so it comes after validation, which also
        // supplies the message when the code is missing.
        if (auto state = check_state(*status, request); !state) return std::unexpected(std::move(state.error()));

        return PreparedDocument<Document>{
            .transfer = [parts = transform::write_reregistration_report_ffd105(request)](
                            kkt_session::OpenSession& open) {
              // The encoded parts come from the request as stamped and trimmed above, including
              // the tidied reason list.
              return fs_docs::send_reregistration(open, parts.begin, parts.tlv, parts.finish, false);
            },
            .complete = {},  // returned as read, but for the count of registrations left
            .after_registration = detail::after_registration,
        };
      });
}

}  // namespace kkt_device::ffd2
