/*
 * Registers receipts and correction receipts from interface 3.4 check-package XML. process
 * connects, checks the device id, takes the register lock, parses the package and applies the
 * VAT-18 ban. It then reads the fiscal drive's format to pick the second document type when the
 * drive reports ffd12 and the first otherwise. register_package converts the package, fills gaps
 * from the registration data and decides on printing. It then calls the register_document overload
 * for that document type, opens the cash drawer for receipts, and writes the output table. Both
 * public commands wrap the result with response::response_xml.
 */
#include "api/v3004/receipt.hpp"

#include <variant>
#include <vector>

#include "api/convert/receipt_rules.hpp"
#include "api/convert/v3004/receipt.hpp"
#include "api/data/v3004/check_package.hpp"
#include "api/open_devices.hpp"
#include "api/receipt_steps.hpp"
#include "api/report_checks.hpp"
#include "api/response/response.hpp"
#include "api/shared_commands.hpp"
#include "api/steps.hpp"
#include "api/v3004/fiscal_storage.hpp"
#include "backend/fiscal/ffd2_operations.hpp"
#include "backend/fiscal/receipts4.hpp"
#include "util/log.hpp"

namespace tessel_service::api::v3004 {

namespace {

namespace ffd2 = docs_parser::ffd2;
namespace ffd4 = docs_parser::ffd4;
using data::v3004::CheckPackage;

// Values passed to should_print, which chooses between the receipt and correction print settings.
constexpr bool kReceipt = true;
constexpr bool kCorrection = false;

// The positions as the VAT rules see them (they refer into `package`).
std::vector<VatPosition> vat_positions(const CheckPackage& package) {
  std::vector<VatPosition> positions;
  positions.reserve(package.positions.size());
  for (const auto& position : package.positions) {
    // Every package position gives exactly one entry, so indices line up with the package.
    // Anything other than a FiscalString gets a default VatPosition.
    const auto* goods = std::get_if<data::v3004::FiscalString>(&position);
    positions.push_back(goods ? VatPosition{true, goods->vat_rate} : VatPosition{});
  }
  return positions;
}

// The registration's defaults for what the package leaves out.
template <class Document>
void complete(Document& document, const transform::RegistrationData& registration) {
  // The user is overwritten whenever the registration has one, while the address and place only
  // fill values the package left empty.
  if (registration.user) document.user = registration.user;
  if (!document.retailAddress) document.retailAddress = registration.retailAddress;
  if (!document.retailPlace) document.retailPlace = registration.retailPlace;
}

// The fiscal operation of each record, run under the caller's register lock.
boost::asio::awaitable<backend::fiscal::Ffd2Result> register_document(const ServiceContext& context,
                                                                      ffd2::Receipt receipt, bool print) {
  // The two empty arguments are passed as {} and nullopt; each overload forwards the print flag.
  co_return co_await backend::fiscal::receipt(context.service_object, std::move(receipt), {}, std::nullopt, print);
}
boost::asio::awaitable<backend::fiscal::Ffd4Result> register_document(const ServiceContext& context,
                                                                      ffd4::Receipt receipt, bool print) {
  co_return co_await backend::fiscal::receipt4(context.service_object, std::move(receipt), {}, std::nullopt, print);
}
boost::asio::awaitable<backend::fiscal::Ffd2Result> register_document(const ServiceContext& context,
                                                                      ffd2::ReceiptCorrection correction, bool print) {
  co_return co_await backend::fiscal::receipt_correction(context.service_object, std::move(correction), print);
}
boost::asio::awaitable<backend::fiscal::Ffd4Result> register_document(const ServiceContext& context,
                                                                      ffd4::ReceiptCorrection correction, bool print) {
  co_return co_await backend::fiscal::receipt_correction4(context.service_object, std::move(correction), {},
                                                          std::nullopt, print);
}

// One document of kind `Document` from the package, under the held lock.
template <class Document>
boost::asio::awaitable<ApiResult<std::string>> register_package(const ServiceContext& context, CheckPackage package,
                                                                bool no_print) {
  // Only document types with a cashReceived member are treated as receipts; the others are
  // corrections.
  constexpr bool is_receipt = requires(Document d) { d.cashReceived; };
  // The positions and the 20% flag are computed before `package` is moved into the converter,
  // because the positions refer into it.
  const auto positions = vat_positions(package);
  const bool nds20 = has_vat20_positions(positions);
  Document document;
  if constexpr (std::is_same_v<Document, ffd2::Receipt>) {
    document = convert::v3004::to_receipt(std::move(package));
  } else if constexpr (std::is_same_v<Document, ffd4::Receipt>) {
    document = convert::v3004::to_receipt4(std::move(package));
  } else if constexpr (std::is_same_v<Document, ffd2::ReceiptCorrection>) {
    document = convert::v3004::to_receipt_correction(std::move(package));
  } else {
    document = convert::v3004::to_receipt_correction4(std::move(package));
  }
  // A failure to read the registration data aborts here, before anything is sent to the register.
  auto registration = co_await registration_data(context);
  if (!registration) co_return std::unexpected(registration.error());
  complete(document, *registration);
  if constexpr (is_receipt) {
    // Receipts without a tax-service site get convert::kTaxServiceSite, and applyNds20 follows the
    // positions.
    if (!document.fnsSiteUrl) document.fnsSiteUrl = std::string(convert::kTaxServiceSite);
    document.applyNds20 = nds20;
  }

  // Printing needs both the device setting and no_print false; no_print true always suppresses it.
  const bool print = co_await should_print(context.service_object, is_receipt ? kReceipt : kCorrection) && !no_print;
  // The cash total is saved before `document` is moved and is used when the registered document
  // cannot be read back.
  const auto cash_total = [&]() -> std::optional<std::uint64_t> {
    if constexpr (is_receipt) return document.cashTotalSum;
    return std::nullopt;
  }();
  auto registered = co_await register_document(context, std::move(document), print);
  // Only a failure before registration comes back as an error.
  if (!registered) co_return std::unexpected(ApiError(std::move(registered.error())));
  // Registered: from here on the result is a success (see the header).
  const auto* read_back = registered_as<Document>(*registered, kLogTarget);
  // An error is logged only when neither the read-back nor registration.document exists. The reply
  // is still a success.
  if (!read_back && !registered->registration.document) {
    util::log::get(kLogTarget).error("the document was registered but not read back (fiscal document {})",
                                     registered->registration.document_number);
  }
  if constexpr (is_receipt) {
    // The drawer is opened from the read-back cash total when there is one, otherwise from the
    // total saved before registration.
    co_await open_drawer_for_cash(context, kLogTarget, read_back ? read_back->cashTotalSum : cash_total);
  }
  // read_back may be null here; the output record is still built from the document number.
  co_return registered_output_table(output_record(registered->registration.document_number, read_back, kFiscalSignForm), kLogTarget);
}

template <class Ffd105, class Ffd12>
boost::asio::awaitable<ApiResult<std::string>> process(const ServiceContext& context, const std::string& device_id,
                                                       const std::string& xml, bool no_print) {
  if (auto connected = co_await connect_backend(context); !connected) co_return std::unexpected(connected.error());
  if (auto known = check_device_id(context.open_devices, device_id); !known) co_return std::unexpected(known.error());
  auto guard = co_await context.service_object.lock_kkt();
  // The package is parsed inside the lock, so parse errors are returned only after connect, the id
  // check and locking.
  auto package = data::v3004::read_check_package(xml);
  if (!package) co_return std::unexpected(package.error());
  // The VAT-18 ban is checked from the operation type and positions before the drive is queried.
  if (auto banned = check_vat18_ban({package->operation_type, vat_positions(*package)}); !banned) {
    co_return std::unexpected(banned.error());
  }
  auto ffd = co_await fiscal_drive_ffd(context.device);
  if (!ffd) co_return std::unexpected(std::move(ffd.error()));
  // A drive reporting ffd12 gets the Ffd12 document type; any other format falls through to
  // Ffd105.
  if (*ffd == FiscalDriveFfd::ffd12) co_return co_await register_package<Ffd12>(context, std::move(*package), no_print);
  co_return co_await register_package<Ffd105>(context, std::move(*package), no_print);
}

}  // namespace

boost::asio::awaitable<std::string> process_receipt(const ServiceContext& context, ProcessReceiptRequest request) {
  co_return response::response_xml(co_await process<ffd2::Receipt, ffd4::Receipt>(
      context, request.device_id, request.receipt_data_xml, request.no_print));
}

boost::asio::awaitable<std::string> process_receipt_correction(const ServiceContext& context,
                                                               ProcessReceiptCorrectionRequest request) {
  // Corrections always pass no_print false, so only the device's print setting decides.
  co_return response::response_xml(co_await process<ffd2::ReceiptCorrection, ffd4::ReceiptCorrection>(
      context, request.device_id, request.receipt_correction_data_xml, false));
}

}  // namespace tessel_service::api::v3004
