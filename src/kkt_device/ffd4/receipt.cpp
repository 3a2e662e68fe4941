/*
 * Registers an FFD 1.2 receipt and completes the read-back with what the drive does not return.
 * make_receipt checks status, registration data, fields, phase and shift inside
 * register_document's callback, then hands over a transfer from write_receipt_ffd12.
 * complete_receipt restores names, cash details and item checksums from the request, with
 * merge_items pairing request items with read-back items in order.
 */
#include "kkt_device/ffd4/receipt.hpp"

#include <utility>

#include "kkt_commands/fs/fs_docs.hpp"
#include "transform/ffd12_writer.hpp"
#include "validation/receipt_ffd12.hpp"

namespace kkt_device::ffd4 {

namespace ffd4 = docs_parser::ffd4;

// receipt is a by-value coroutine parameter, so the references held by the callback and the
// completion point at the coroutine frame's own copy, and the caller's record is left unchanged.
boost::asio::awaitable<Result<Ffd4Registration>> make_receipt(const Device& device, ffd4::Receipt receipt,
                                                              bool print) {
  co_return co_await register_document<ffd4::Document>(
      device, [&](kkt_session::OpenSession& link) -> Result<PreparedDocument<ffd4::Document>> {
        auto status = read_fs_status(link);
        if (!status) return std::unexpected(std::move(status.error()));
        auto registration = read_registration(link);
        if (!registration) return std::unexpected(std::move(registration.error()));
        if (auto refused = validation::check_receipt_ffd12(receipt, print, *registration)) {
          return std::unexpected(DeviceError(std::move(*refused)));
        }
        if (auto phase = check_phase(*status); !phase) return std::unexpected(std::move(phase.error()));
        if (auto shift = check_shift(*status, shift_rule::kReceipt); !shift) {
          return std::unexpected(std::move(shift.error()));
        }
        return PreparedDocument<ffd4::Document>{
            .transfer = transfer_with(&kkt_commands::fs::fs_docs::send_receipt, transform::write_receipt_ffd12(receipt)),
            .complete = [&](ffd4::Document& document) { complete_receipt(document, receipt); },
            .after_registration = {}};
      });
}

void complete_receipt(ffd4::Document& document, const ffd4::Receipt& request) {
  auto* read = std::get_if<ffd4::Receipt>(&document);
  if (!read) return;
  fill_if_absent(read->user, request.user);
  fill_if_absent(read->retailAddress, request.retailAddress);
  fill_if_absent(read->retailPlace, request.retailPlace);
  // Cash received, change and the NDS 20 flag are always taken from the request, overwriting
  // whatever was read back, unlike the three fields above.
  read->cashReceived = request.cashReceived;
  read->cashBack = request.cashBack;
  read->applyNds20 = request.applyNds20;
  merge_items(read->items, request.items);
}

void merge_items(std::optional<std::vector<ffd4::Row>>& read_back, const std::optional<std::vector<ffd4::Row>>& request) {
  // Nothing is merged unless both lists exist.
  if (!read_back || !request) return;
  std::vector<ffd4::Row> merged;
  merged.reserve(request->size() + read_back->size());
  auto next = read_back->begin();
  // Rows come out in the request's order: non-item rows are copied from the request, and each
  // request item takes the next read-back row in turn.
  for (const auto& row : *request) {
    const auto* item = std::get_if<ffd4::Item>(&row);
    if (!item) {
      merged.push_back(row);
      continue;
    }
    // Request items beyond the read-back rows add nothing.
    if (next == read_back->end()) continue;
    auto taken = std::move(*next++);
    if (auto* read_item = std::get_if<ffd4::Item>(&taken)) {
      // Only the checksum comes from the request; the rest of the item is as the drive returned
      // it.
      read_item->markingCodeChecksum = item->markingCodeChecksum;
      merged.push_back(std::move(taken));
    }
  }
  // Read-back rows left over after the walk are kept at the end. For example, read-back [Tea] with
  // request [note, Tea with checksum] gives [note, Tea with that checksum].
  for (; next != read_back->end(); ++next) merged.push_back(std::move(*next));
  *read_back = std::move(merged);
}

}  // namespace kkt_device::ffd4
