#pragma once
// Registration of an FFD 1.2 correction receipt (start 0x17, finish 0x16), whole or item by item.
//
// Both take the caller's own record and change it: validation completes it from the registration
// data (format version 4 among others), and the item-by-item form replaces its 2107 list when a
// marked item was sent. The caller must keep `correction` alive until the operation completes.

#include <boost/asio/awaitable.hpp>

#include "docs_parser/ffd4/document.hpp"
#include "docs_parser/ffd4/receipt.hpp"
#include "kkt_device/device.hpp"
#include "kkt_device/document_frame.hpp"
#include "kkt_device/ffd4/receipt_itemwise.hpp"

namespace kkt_device::ffd4 {

// Status and registration data, validation, a fiscal drive with an open shift, then the whole
// correction (its 2107 list as the request gives it) in one document.
boost::asio::awaitable<Result<Ffd4Registration>> make_correction_receipt(const Device& device,
                                                                         docs_parser::ffd4::ReceiptCorrection& correction,
                                                                         bool print);

// The item-by-item road of make_receipt_itemwise (with its refusals before any traffic and before
// the start) for a correction receipt.
boost::asio::awaitable<Result<Ffd4Registration>> make_correction_receipt_itemwise(
    const Device& device, docs_parser::ffd4::ReceiptCorrection& correction, ReceiptMarkingRequisites requisites,
    ItemMarkingEntries entries, bool print);

// Completes a read-back ReceiptCorrection (other kinds are left as read): the user name,
// settlement address and place from the request when the drive gave none, and the items merged
// as for a receipt (merge_items).
void complete_correction(docs_parser::ffd4::Document& document,
                         const docs_parser::ffd4::ReceiptCorrection& request);

}  // namespace kkt_device::ffd4
