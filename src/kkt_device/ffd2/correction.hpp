#pragma once
// Registration of an FFD 1.05 correction receipt (start 0x17, finish 0x16), read back and
// completed from the request.

#include <boost/asio/awaitable.hpp>

#include "docs_parser/ffd2/document.hpp"
#include "docs_parser/ffd2/receipts.hpp"
#include "kkt_device/device.hpp"
#include "kkt_device/document_frame.hpp"

namespace kkt_device::ffd2 {

// Reads the drive's status and the registration data; sets the caller's record's format version to
// 2; validates it; requires a fiscal drive with an open shift; registers it with the settlement
// address and place written only where address_flags (receipt.hpp) asks for them. The caller sees
// the changed record and must keep it alive until the operation completes.
boost::asio::awaitable<Result<Ffd2Registration>> make_correction_receipt(
    const Device& device, docs_parser::ffd2::ReceiptCorrection& correction, bool print);

// Completes a read-back ReceiptCorrection (other kinds are left as read): the user name,
// settlement address and place from the request when the drive gave none.
void complete_correction(docs_parser::ffd2::Document& document, const docs_parser::ffd2::ReceiptCorrection& request);

}  // namespace kkt_device::ffd2
