/*
 * Registers FFD 1.2 correction receipts, whole or item by item, through register_document. Both
 * forms run check_correction inside the callback, so each reads status and registration data,
 * validates the request, and applies the phase and correction shift rules before anything is
 * written. The whole form builds one transfer from write_correction_receipt_ffd12. The
 * item-by-item form first matches the marking entries against the rows without any traffic, then
 * builds its transfer with itemwise::prepare_transfer. Both complete the read-back with
 * complete_correction from the caller's record, which the callbacks hold by reference.
 */
#include "kkt_device/ffd4/correction.hpp"

#include <utility>

#include "kkt_commands/fs/fs_docs.hpp"
#include "kkt_device/ffd4/receipt.hpp"
#include "transform/ffd12_writer.hpp"
#include "validation/receipt_ffd12.hpp"

namespace kkt_device::ffd4 {

namespace ffd4 = docs_parser::ffd4;

namespace {

// Status, registration data, validation, phase and shift rules: what both forms do before they
// write anything.
Result<void> check_correction(kkt_session::OpenSession& link, ffd4::ReceiptCorrection& correction, bool print) {
  auto status = read_fs_status(link);
  if (!status) return std::unexpected(std::move(status.error()));
  auto registration = read_registration(link);
  if (!registration) return std::unexpected(std::move(registration.error()));
  // A returned message set is the refusal and is wrapped as a DeviceError. Validation runs before
  // the phase and shift checks, so bad fields are reported even when the drive state is also
  // wrong.
  if (auto refused = validation::check_correction_receipt_ffd12(correction, print, *registration)) {
    return std::unexpected(DeviceError(std::move(*refused)));
  }
  // The phase comes before the shift rule, so a drive in a refused phase gets the phase text
  // whatever its shift.
  if (auto phase = check_phase(*status); !phase) return phase;
  return check_shift(*status, shift_rule::kCorrectionReceipt);
}

}  // namespace

boost::asio::awaitable<Result<Ffd4Registration>> make_correction_receipt(const Device& device,
                                                                         ffd4::ReceiptCorrection& correction,
                                                                         bool print) {
  co_return co_await register_document<ffd4::Document>(
      device, [&](kkt_session::OpenSession& link) -> Result<PreparedDocument<ffd4::Document>> {
        if (auto checked = check_correction(link, correction, print); !checked) {
          return std::unexpected(std::move(checked.error()));
        }
        return PreparedDocument<ffd4::Document>{
            .transfer = transfer_with(&kkt_commands::fs::fs_docs::send_correction_receipt,
                                      transform::write_correction_receipt_ffd12(correction)),
            .complete = [&](ffd4::Document& document) { complete_correction(document, correction); },
            .after_registration = {}};
      });
}

boost::asio::awaitable<Result<Ffd4Registration>> make_correction_receipt_itemwise(
    const Device& device, ffd4::ReceiptCorrection& correction, ReceiptMarkingRequisites requisites,
    ItemMarkingEntries entries, bool print) {
  // Entry matching runs before register_document, so a mismatch is refused with no command sent at
  // all, not even the status.
  if (auto matched = itemwise::check_entries(correction.items, entries); !matched) {
    co_return std::unexpected(std::move(matched.error()));
  }
  co_return co_await register_document<ffd4::Document>(
      device, [&](kkt_session::OpenSession& link) -> Result<PreparedDocument<ffd4::Document>> {
        if (auto checked = check_correction(link, correction, print); !checked) {
          return std::unexpected(std::move(checked.error()));
        }
        // Built only after every check has passed; its failure is returned as the callback's
        // error.
        auto transfer = itemwise::prepare_transfer(correction, requisites, entries);
        if (!transfer) return std::unexpected(std::move(transfer.error()));
        return PreparedDocument<ffd4::Document>{
            .transfer = std::move(*transfer),
            .complete = [&](ffd4::Document& document) { complete_correction(document, correction); },
            .after_registration = {}};
      });
}

// Only a read-back ReceiptCorrection is touched. Unlike complete_receipt it copies no cash fields:
// only the three names when absent, and the items through merge_items.
void complete_correction(ffd4::Document& document, const ffd4::ReceiptCorrection& request) {
  auto* read = std::get_if<ffd4::ReceiptCorrection>(&document);
  if (!read) return;
  fill_if_absent(read->user, request.user);
  fill_if_absent(read->retailAddress, request.retailAddress);
  fill_if_absent(read->retailPlace, request.retailPlace);
  merge_items(read->items, request.items);
}

}  // namespace kkt_device::ffd4
