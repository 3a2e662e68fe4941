/*
 * Registers FFD 1.05 cash receipts and supplies helpers that correction receipts share.
 * address_flags decides from the registration data whether the settlement address and place are
 * sent. complete_from_registration fills the receipt from that data before validation, and
 * complete_receipt back-fills the read-back document after registration. make_receipt runs these
 * inside register_document's preparing callback in a fixed order: read status and registration,
 * stamp the format version, complete, compute flags, validate, check the drive state.
 */
#include "kkt_device/ffd2/receipt.hpp"

#include <utility>

#include "kkt_commands/fs/fs_docs.hpp"
#include "transform/ffd105_writer.hpp"
#include "validation/ffd2/rules.hpp"

namespace kkt_device::ffd2 {

namespace ffd2 = docs_parser::ffd2;

namespace {


bool to_write(const std::optional<std::string>& registered, const std::optional<std::string>& requested) {
  // True when nothing is registered, whatever the request holds, or when a requested text differs
  // byte for byte. For example, registered "Moscow" against "Moscow " gives true, while against
  // "Moscow" or an absent request it gives false.
  return !registered || (requested && *requested != *registered);
}

}  // namespace

AddressFlags address_flags(const std::optional<transform::RegistrationData>& registration,
                           const std::optional<std::string>& address, const std::optional<std::string>& place) {
  // With no registration data both flags stay false.
  if (!registration) return {};
  return {to_write(registration->retailAddress, address), to_write(registration->retailPlace, place)};
}

void complete_from_registration(ffd2::Receipt& receipt, const std::optional<transform::RegistrationData>& registration) {
  if (!registration) return;
  if (!receipt.machineNumber) receipt.machineNumber = registration->machineNumber;
  // This is overwritten even when the receipt sets it, so the request's own flag never counts.
  receipt.internetSign = registration->internetSign;
  if (!receipt.sellerEmail && receipt.buyerPhoneOrEmail && !receipt.buyerPhoneOrEmail->empty()) {
    receipt.sellerEmail = registration->sellerEmail;
  }
}

// The receipt is taken by value and lives in the coroutine frame, so the references the two
// callbacks hold to it stay valid while register_document is awaited.
boost::asio::awaitable<Result<Ffd2Registration>> make_receipt(const Device& device, ffd2::Receipt receipt,
                                                              bool print) {
  co_return co_await register_document<ffd2::Document>(
      device, [&](kkt_session::OpenSession& link) -> Result<PreparedDocument<ffd2::Document>> {
        auto status = read_fs_status(link);
        if (!status) return std::unexpected(std::move(status.error()));
        auto registration = read_registration(link);
        if (!registration) return std::unexpected(std::move(registration.error()));
        receipt.documentFormatVersion = kFfd105;
        // This runs before address_flags and validation, so both see the machine number and sender
        // e-mail taken from the registration.
        complete_from_registration(receipt, *registration);
        const auto flags = address_flags(*registration, receipt.retailAddress, receipt.retailPlace);
        validation::Messages messages;
        validation::ffd2::check_receipt(messages, receipt, *registration, print);
        if (auto checked = check_document(std::move(messages), *status, shift_rule::kReceipt); !checked) {
          return std::unexpected(std::move(checked.error()));
        }
        return PreparedDocument<ffd2::Document>{
            .transfer = transfer_with(&kkt_commands::fs::fs_docs::send_receipt,
                                      transform::write_receipt_ffd105(receipt, flags.address, flags.place)),
            .complete = [&](ffd2::Document& document) { complete_receipt(document, receipt); },
            .after_registration = {}};
      });
}

void complete_receipt(ffd2::Document& document, const ffd2::Receipt& request) {
  auto* read = std::get_if<ffd2::Receipt>(&document);
  if (!read) return;
  fill_if_absent(read->user, request.user);
  fill_if_absent(read->retailAddress, request.retailAddress);
  fill_if_absent(read->retailPlace, request.retailPlace);
  fill_if_absent(read->cashReceived, request.cashReceived);
  fill_if_absent(read->cashBack, request.cashBack);
  // The items are replaced outright, so a request without items leaves the read-back receipt
  // without items too.
  read->items = request.items;
  read->applyNds20 = request.applyNds20;
}

}  // namespace kkt_device::ffd2
