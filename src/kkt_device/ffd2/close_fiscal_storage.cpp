/*
 * Closes the fiscal drive's archive on the FFD 1.05 road by handing a prepare step to
 * register_document. The step reads the drive status, then the shift state, then the registration
 * data, and stops at the first failed read. It then fills the caller's request with the format
 * version and the drive's shift number. The field checks and the drive-state check are judged
 * together by check_document, and the FFD 1.05 body goes to send_close_fs only when both pass. The
 * report read back is left as the drive gives it, with no completion step.
 */
#include "kkt_device/ffd2/close_fiscal_storage.hpp"

#include "kkt_commands/fs/fs_docs.hpp"
#include "kkt_commands/fs/shift.hpp"
#include "kkt_device/report_checks.hpp"
#include "transform/ffd105_writer.hpp"
#include "validation/texts.hpp"

namespace kkt_device::ffd2 {

namespace {

using docs_parser::ffd2::Document;

// Messages are appended in call order, so this order of required-field and length checks is the
// order of the sentences in the validation error.
void check_request(validation::Messages& messages, const docs_parser::ffd2::CloseArchive& request,
                   const std::optional<transform::RegistrationData>& registration) {
  using namespace validation;
  require(messages, name::kUser, request.user);
  // A register in automatic mode has its address and place from the registration.
  if (report_checks::auto_mode(registration) != true) {
    require(messages, name::kRetailAddress, request.retailAddress);
    require(messages, name::kRetailPlace, request.retailPlace);
  }
  check_length(messages, name::kUser, request.user, report_checks::kMaxUser);
  check_length(messages, name::kOperator, request.operator_, report_checks::kMaxOperator);
  check_inn(messages, name::kOperatorInn, request.operatorInn, AllZeroInn::refused);
  check_length(messages, name::kRetailAddress, request.retailAddress, report_checks::kMaxRetailAddress);
  check_length(messages, name::kRetailPlace, request.retailPlace, report_checks::kMaxRetailPlace);
}

}  // namespace

boost::asio::awaitable<Result<Ffd2Registration>> close_fiscal_storage(const Device& device,
                                                                      docs_parser::ffd2::CloseArchive& request) {
  // The lambda captures `request` by reference and writes to it, so the caller's record must
  // outlive the whole coroutine.
  co_return co_await register_document<Document>(
      device, [&](kkt_session::OpenSession& link) -> Result<PreparedDocument<Document>> {
        auto status = read_fs_status(link);
        if (!status) return std::unexpected(std::move(status.error()));
        auto shift = lift(kkt_commands::fs::shift::get_shift_state(link));
        if (!shift) return std::unexpected(std::move(shift.error()));
        auto registration = read_registration(link);
        if (!registration) return std::unexpected(std::move(registration.error()));

        // Both fields are set before validation and serialisation, so the writer emits the drive's
        // shift number. They stay in the caller's record even when the checks refuse.
        request.documentFormatVersion = kFfd105;
        request.shiftNumber = shift->shift_number;

        validation::Messages messages;
        check_request(messages, request, *registration);
        if (auto checked = check_document(std::move(messages), *status, shift_rule::kCloseFiscalStorage); !checked) {
          return std::unexpected(std::move(checked.error()));
        }
        return PreparedDocument<Document>{
            .transfer = transfer_with(&kkt_commands::fs::fs_docs::send_close_fs,
                                      transform::write_close_fs_ffd105(request)),
            .complete = {},
            .after_registration = {}};
      });
}

}  // namespace kkt_device::ffd2
