/*
 * Registers the FFD 1.2 report on closing the fiscal drive's archive through register_document.
 * Inside its callback the drive status and registration data are read first. Then the operator's
 * confirmation of the drive's last document is demanded, unless the register is offline or has no
 * registration data. Only after that does the caller's request get its format version, and only
 * then are its fields and the phase and shift rules checked. The prepared document pairs
 * send_close_fs with the bytes from write_close_fs_ffd12 and has no completion or
 * after-registration step, so the report read back is returned as the drive gives it.
 */
#include "kkt_device/ffd4/close_fiscal_storage.hpp"

#include "kkt_commands/fs/fs_archive.hpp"
#include "kkt_commands/fs/fs_docs.hpp"
#include "kkt_device/report_checks.hpp"
#include "transform/ffd12_writer.hpp"
#include "validation/texts.hpp"

namespace kkt_device::ffd4 {

namespace {

using docs_parser::ffd4::Document;

void check_request(validation::Messages& messages, const docs_parser::ffd4::CloseArchive& request,
                   const std::optional<transform::RegistrationData>& registration) {
  using namespace validation;
  require(messages, name::kUser, request.user);
  // The cashier is required only when the automatic-mode value compares equal to false; with no
  // registration data, or with the flag absent or true, it stays optional.
  if (report_checks::auto_mode(registration) == false) require(messages, name::kOperator, request.operator_);
  require(messages, name::kRetailAddress, request.retailAddress);
  require(messages, name::kRetailPlace, request.retailPlace);
  // Length checks follow the presence checks, and messages accumulate in call order, so missing
  // fields are reported before length, INN and additional-field problems.
  check_length(messages, name::kUser, request.user, report_checks::kMaxUser);
  check_length(messages, name::kOperator, request.operator_, report_checks::kMaxOperator);
  // With AllZeroInn::refused an INN made only of zeros is reported as a message, not passed.
  check_inn(messages, name::kOperatorInn, request.operatorInn, AllZeroInn::refused);
  check_length(messages, name::kRetailAddress, request.retailAddress, report_checks::kMaxRetailAddress);
  check_length(messages, name::kRetailPlace, request.retailPlace, report_checks::kMaxRetailPlace);
  report_checks::check_additional(messages, report_checks::name::kCloseArchiveProperty, request.additionalProperty,
                                  report_checks::name::kCloseArchiveData, request.additionalData);
}

// Every document the drive holds must be confirmed by the operator before the archive closes; the
// confirmation of the last one shows that. An offline register has no operator to wait for.
Result<void> check_confirmed(kkt_session::OpenSession& link, const kkt_commands::fs::service::FsStatus& status,
                             const std::optional<transform::RegistrationData>& registration) {
  // No registration data, or an offline register, returns at once, so no confirmation command is
  // sent at all.
  if (!registration || report_checks::offline_mode(registration)) return {};
  // Asks about the last document number taken from the status just read; a failed read is passed
  // on as its own error.
  auto receipt = lift(kkt_commands::fs::fs_archive::read_ofd_confirmation(link, status.last_document_number));
  if (!receipt) return std::unexpected(std::move(receipt.error()));
  // A readable but negative answer becomes the invalid-state refusal carrying
  // kUnconfirmedDocuments.
  if (!*receipt) return std::unexpected(DeviceError::invalid_state(std::string(kUnconfirmedDocuments)));
  return {};
}

}  // namespace

boost::asio::awaitable<Result<Ffd4Registration>> close_fiscal_storage(const Device& device,
                                                                      docs_parser::ffd4::CloseArchive& request) {
  co_return co_await register_document<Document>(
      device, [&](kkt_session::OpenSession& link) -> Result<PreparedDocument<Document>> {
        auto status = read_fs_status(link);
        if (!status) return std::unexpected(std::move(status.error()));
        auto registration = read_registration(link);
        if (!registration) return std::unexpected(std::move(registration.error()));
        // The confirmation comes before any field or state check, so an unconfirmed drive is
        // refused even for an empty request with the shift open.
        if (auto confirmed = check_confirmed(link, *status, *registration); !confirmed) {
          return std::unexpected(std::move(confirmed.error()));
        }

        // Written into the caller's record, which the lambda holds by reference, so the caller
        // sees the version after the call.
        request.documentFormatVersion = kFfd12;

        validation::Messages messages;
        check_request(messages, request, *registration);
        // check_document gets the collected field messages together with the status and this
        // report's shift rule; any refusal ends the callback before the transfer is prepared.
        if (auto checked = check_document(std::move(messages), *status, shift_rule::kCloseFiscalStorage); !checked) {
          return std::unexpected(std::move(checked.error()));
        }
        return PreparedDocument<Document>{
            .transfer = transfer_with(&kkt_commands::fs::fs_docs::send_close_fs,
                                      transform::write_close_fs_ffd12(request)),
            .complete = {},
            .after_registration = {}};
      });
}

}  // namespace kkt_device::ffd4
