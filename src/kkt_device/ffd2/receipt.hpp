#pragma once
// Registration of an FFD 1.05 cash receipt: the whole receipt, items included, as one document
// (start 0x15, data blocks 0x07, finish 0x16 with the operation type and the total), read back and
// completed from the request.

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

#include "docs_parser/ffd2/document.hpp"
#include "docs_parser/ffd2/receipts.hpp"
#include "kkt_device/device.hpp"
#include "kkt_device/document_frame.hpp"
#include "transform/registration_data.hpp"

namespace kkt_device::ffd2 {

// Reads the drive's status and the registration data; sets the format version to 2 and completes
// the receipt from the registration data (complete_from_registration); validates it; requires a
// fiscal drive with an open shift; registers it with the settlement address and place written only
// where address_flags asks for them. `print`: the caller will print the document (validation then
// requires the user name, settlement address and place). Failures up to the drive's acceptance of
// the finish are plain errors; after it the result is the registration, the read-back receipt
// completed by complete_receipt. A receipt read back in FFD 1.2 form is not returned.
boost::asio::awaitable<Result<Ffd2Registration>> make_receipt(const Device& device,
                                                              docs_parser::ffd2::Receipt receipt, bool print);

// Whether the settlement address (1009) and place (1187) go into the document: only when
// registration data are known, and then when the registration holds none, or the request's text
// differs from the registered one (byte for byte). An absent request value is never written.
struct AddressFlags {
  bool address = false;
  bool place = false;

  friend bool operator==(const AddressFlags&, const AddressFlags&) = default;
};
AddressFlags address_flags(const std::optional<transform::RegistrationData>& registration,
                           const std::optional<std::string>& address, const std::optional<std::string>& place);

// With registration data: the machine number when the receipt has none; the Internet sign always
// the registration's (absent when it has none); the sender's e-mail when the receipt has none but
// has a non-empty buyer phone or e-mail. Without registration data nothing changes.
void complete_from_registration(docs_parser::ffd2::Receipt& receipt,
                                const std::optional<transform::RegistrationData>& registration);

// Completes a read-back Receipt (other kinds are left as read): the user name, settlement address
// and place, the cash taken and the change from the request when the drive gave none; the items and
// the 20 % switch always the request's.
void complete_receipt(docs_parser::ffd2::Document& document, const docs_parser::ffd2::Receipt& request);

}  // namespace kkt_device::ffd2
