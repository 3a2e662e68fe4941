/*
 * Registers an FFD 1.05 correction receipt through register_document. The preparing callback reads
 * the drive status and the registration data, stamps the caller's record with kFfd105, validates
 * it and checks the drive state for a correction receipt. It then hands over the TLV body and a
 * completion step. After registration, complete_correction back-fills the read-back document from
 * that same record, which both callbacks reach by reference.
 */
#include "kkt_device/ffd2/correction.hpp"

#include <utility>

#include "kkt_commands/fs/fs_docs.hpp"
#include "kkt_device/ffd2/receipt.hpp"
#include "transform/ffd105_writer.hpp"
#include "validation/ffd2/rules.hpp"

namespace kkt_device::ffd2 {

namespace ffd2 = docs_parser::ffd2;

boost::asio::awaitable<Result<Ffd2Registration>> make_correction_receipt(const Device& device,
                                                                         ffd2::ReceiptCorrection& correction,
                                                                         bool print) {
  co_return co_await register_document<ffd2::Document>(
      device, [&](kkt_session::OpenSession& link) -> Result<PreparedDocument<ffd2::Document>> {
        auto status = read_fs_status(link);
        if (!status) return std::unexpected(std::move(status.error()));
        auto registration = read_registration(link);
        if (!registration) return std::unexpected(std::move(registration.error()));
        correction.documentFormatVersion = kFfd105;
        // The flags are computed from the record's own address and place before validation, and
        // they decide which of the two the writer emits.
        const auto flags = address_flags(*registration, correction.retailAddress, correction.retailPlace);
        validation::Messages messages;
        validation::ffd2::check_correction_receipt(messages, correction, *registration, print);
        // Validation messages are passed in together with the status, so a faulty record is
        // reported as a validation error even when the shift is closed.
        if (auto checked = check_document(std::move(messages), *status, shift_rule::kCorrectionReceipt); !checked) {
          return std::unexpected(std::move(checked.error()));
        }
        return PreparedDocument<ffd2::Document>{
            .transfer = transfer_with(&kkt_commands::fs::fs_docs::send_correction_receipt,
                                      transform::write_correction_receipt_ffd105(correction, flags.address, flags.place)),
            .complete = [&](ffd2::Document& document) { complete_correction(document, correction); },
            .after_registration = {}};
      });
}

void complete_correction(ffd2::Document& document, const ffd2::ReceiptCorrection& request) {
  // get_if yields null for any other document kind, and that document is left exactly as read.
  auto* read = std::get_if<ffd2::ReceiptCorrection>(&document);
  if (!read) return;
  fill_if_absent(read->user, request.user);
  fill_if_absent(read->retailAddress, request.retailAddress);
  fill_if_absent(read->retailPlace, request.retailPlace);
}

}  // namespace kkt_device::ffd2
