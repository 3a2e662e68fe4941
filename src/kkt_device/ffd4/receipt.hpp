#pragma once
// Registration of an FFD 1.2 cash receipt, whole: the receipt's records, items included, go to the
// fiscal drive as one document (start 0x15, data blocks 0x07, finish 0x16 with the operation type
// and the total), then the registered receipt is read back and completed from the request.
//
// The item-by-item form for receipts with checked marking codes is in receipt_itemwise.hpp.

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <vector>

#include "docs_parser/ffd4/document.hpp"
#include "docs_parser/ffd4/receipt.hpp"
#include "kkt_device/device.hpp"
#include "kkt_device/document_frame.hpp"

namespace kkt_device::ffd4 {

// Reads the drive's status and the registration data, validates the receipt (which completes it
// from the registration data first), requires a fiscal drive with an open shift, and registers
// it. `print`: the caller will print the document (validation then requires the user name).
// Failures up to the drive's acceptance of the finish are plain errors; after it the result is
// the registration, with the read-back receipt completed by complete_receipt.
boost::asio::awaitable<Result<Ffd4Registration>> make_receipt(const Device& device,
                                                              docs_parser::ffd4::Receipt receipt, bool print);

// Completes a read-back document from the request when it is a Receipt (other kinds are left as
// read): the user name, settlement address and place when the drive gave none; the cash taken,
// the change and the 20 % switch always from the request (the drive keeps none of them); the items
// merged with merge_items.
void complete_receipt(docs_parser::ffd4::Document& document, const docs_parser::ffd4::Receipt& request);

// The read-back item list rebuilt with the request's rows: text and barcode rows, which the drive
// never receives, come from the request where it had them; each request item takes the next
// read-back row, which stays when it is an item (with the request item's markingCodeChecksum, which
// the drive does not keep) and is dropped otherwise; read-back rows left over follow in order.
// Either list absent: the read-back list stays as it is.
void merge_items(std::optional<std::vector<docs_parser::ffd4::Row>>& read_back,
                 const std::optional<std::vector<docs_parser::ffd4::Row>>& request);

}  // namespace kkt_device::ffd4
