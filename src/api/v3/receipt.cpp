/*
 * Turns an interface 3 check package into a registered receipt and answers with the output table.
 * process_receipt_xml runs its checks in a fixed order before building any receipt: the service
 * connect, the device id, the drive's format, reading the package and the 18% VAT ban. It then
 * fills the user, and any missing address, place or tax site, from the registration data. It
 * registers the document, pulses the drawer for the cash part and builds the output record from
 * the read-back document. process_receipt logs the request, wraps that result with response_xml
 * and logs the reply.
 */
#include <vector>

#include "api/convert/receipt_rules.hpp"
#include "api/convert/v3/receipt.hpp"
#include "api/data/v3/check_package.hpp"
#include "api/open_devices.hpp"
#include "api/receipt_steps.hpp"
#include "api/report_checks.hpp"
#include "api/response/response.hpp"
#include "api/shared_commands.hpp"
#include "api/steps.hpp"
#include "api/system.hpp"
#include "api/v3/operations.hpp"
#include "backend/fiscal/ffd2_operations.hpp"

namespace tessel_service::api::v3 {

namespace ffd2 = docs_parser::ffd2;

boost::asio::awaitable<ApiResult<std::string>> process_receipt_xml(const ServiceContext& context,
                                                                  const ProcessReceiptRequest& request) {
  // A failed connect is answered as InitError, dropping the connect's own error; the later steps
  // pass their error on as it is.
  if (auto connected = co_await system::connect(context); !connected) co_return std::unexpected(ApiError::InitError{});
  if (auto known = check_device_id(context.open_devices, request.device_id); !known) co_return std::unexpected(known.error());
  if (auto ffd = co_await check_ffd(context.service_object, false); !ffd) co_return std::unexpected(ffd.error());
  auto package = data::v3::read_check_package(request.receipt_data_xml);
  if (!package) co_return std::unexpected(package.error());
  // The VAT positions are computed once and serve both the ban check and applyNds20 below.
  const auto positions = convert::v3::vat_positions(*package);
  // A package without an operation type is checked as operation 0.
  if (auto banned = check_vat18_ban({package->operation_type.value_or(0), positions}); !banned) {
    co_return std::unexpected(banned.error());
  }

  auto receipt = convert::v3::receipt(*package);
  auto registration = co_await registration_data(context);
  if (!registration) co_return std::unexpected(registration.error());
  // The user always comes from the registration; the address, place and site only fill what the
  // package left empty.
  receipt.user = registration->user;
  if (!receipt.retailAddress) receipt.retailAddress = registration->retailAddress;
  if (!receipt.retailPlace) receipt.retailPlace = registration->retailPlace;
  if (!receipt.fnsSiteUrl) receipt.fnsSiteUrl = std::string(convert::kTaxServiceSite);
  receipt.applyNds20 = has_vat20_positions(positions);

  // Printing needs both the service's setting, which defaults to true here, and a request without
  // no_print.
  const bool print = co_await should_print(context.service_object, true) && !request.no_print;
  // Read before the receipt is moved into the backend call, so the drawer still has an amount when
  // no document is read back.
  const auto cash_total = receipt.cashTotalSum;
  auto registered = co_await register_document(
      context, backend::fiscal::receipt(context.service_object, std::move(receipt), backend::document::GoodsReferences{},
                                        std::nullopt, print));
  if (!registered) co_return std::unexpected(registered.error());

  // When this yields no document, the drawer gets the requested cash sum and the output record is
  // built without a document.
  const auto* document = registered_as<ffd2::Receipt>(*registered, kLogTarget);
  co_await open_drawer_for_cash(context, kLogTarget, document ? document->cashTotalSum : cash_total);
  co_return registered_output_table(output_record(registered->registration.document_number, document, FiscalSignForm::ten_digits), kLogTarget);
}

boost::asio::awaitable<std::string> process_receipt(const ServiceContext& context, ProcessReceiptRequest request) {
  log_request(kLogTarget, "receipt request: ", request);
  auto reply = response::response_xml(co_await process_receipt_xml(context, request));
  util::log::get(kLogTarget).debug("receipt response: {}", reply);
  co_return reply;
}

}  // namespace tessel_service::api::v3
