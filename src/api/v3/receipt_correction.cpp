/*
 * Registers an interface 3 correction receipt from a check package. receipt_correction runs the
 * same checks as a receipt: the connect, the device id, the drive's format, reading the package
 * and the 18% VAT ban. It then builds the correction in layers. correction_header copies the
 * package's header fields, convert_rows supplies the items, total and VAT sums, payment_sums
 * spreads the total over the payment kinds, and the registration data fills the user and any
 * missing address or place. Unlike a receipt, no drawer is opened and printing follows the service
 * setting alone, with false as its default. process_receipt_correction wraps the result in the
 * response XML and logs the request and the reply.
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
#include "api/v3/operations.hpp"
#include "backend/fiscal/ffd2_operations.hpp"

namespace tessel_service::api::v3 {

namespace {

// The correction receipt's header from the package (the sums come from its rows).
docs_parser::ffd2::ReceiptCorrection correction_header(const data::v3::CheckPackageV3& package) {
  // Fields with no source in the package keep their default values.
  docs_parser::ffd2::ReceiptCorrection out;
  out.operator_ = package.cashier_name;
  out.operatorInn = package.cashier_inn;
  out.operationType = package.operation_type;
  out.taxationType = package.taxation_system;
  // Without correction data the correction type and base are left unset.
  if (package.correction_data) {
    out.correctionType = package.correction_data->correction_type;
    out.correctionBase = docs_parser::ffd2::CorrectionBase{package.correction_data->date, package.correction_data->number};
  }
  out.buyer = package.customer_info;
  out.buyerInn = package.customer_inn;
  // The email and the phone both go to buyer_contact, which yields the single contact field.
  out.buyerPhoneOrEmail = convert::buyer_contact(package.customer_email, package.customer_phone);
  out.sellerEmail = package.sender_email;
  out.retailAddress = package.sale_address;
  out.retailPlace = package.sale_location;
  // The package's single agent type becomes a one-element list of agent types.
  if (package.agent_type) out.paymentAgentTypes = {{*package.agent_type}};
  if (package.agent_data) convert::apply_agent_data(out, *package.agent_data);
  if (package.vendor_data) convert::apply_provider_phone(out, *package.vendor_data);
  out.property = package.additional_attribute;
  if (package.user_attribute) {
    // A single user attribute becomes a one-element property list.
    out.properties = {{docs_parser::ffd2::Property{package.user_attribute->name, package.user_attribute->value}}};
  }
  return out;
}

}  // namespace

boost::asio::awaitable<ApiResult<std::string>> receipt_correction(const ServiceContext& context,
                                                                 const ProcessReceiptCorrectionRequest& request) {
  // Unlike the receipt path, a failed connect here passes its own error on.
  if (auto connected = co_await connect_backend(context); !connected) co_return std::unexpected(connected.error());
  if (auto known = check_device_id(context.open_devices, request.device_id); !known) co_return std::unexpected(known.error());
  if (auto ffd = co_await check_ffd(context.service_object, false); !ffd) co_return std::unexpected(ffd.error());
  auto package = data::v3::read_check_package(request.receipt_correction_data_xml);
  if (!package) co_return std::unexpected(package.error());
  // The positions are needed only for the ban check here, so they are computed inline.
  if (auto banned = check_vat18_ban({package->operation_type.value_or(0), convert::v3::vat_positions(*package)}); !banned) {
    co_return std::unexpected(banned.error());
  }

  auto correction = correction_header(*package);
  // Only rows.items is moved out below; rows.total and rows.vat stay valid for the payment and VAT
  // steps.
  auto rows = convert::v3::convert_rows(package->rows);
  correction.items = std::move(rows.items);
  // The payment split is built from the row total and the package's non-cash sums, and its apply
  // writes the payment fields against that same total.
  convert::payment_sums(rows.total, convert::v3::non_cash(*package)).apply(correction, rows.total);
  rows.vat.apply(correction);

  auto registration = co_await registration_data(context);
  if (!registration) co_return std::unexpected(registration.error());
  correction.user = registration->user;
  if (!correction.retailAddress) correction.retailAddress = registration->retailAddress;
  if (!correction.retailPlace) correction.retailPlace = registration->retailPlace;

  // No request flag can stop printing here; only the service setting decides, and it defaults to
  // false.
  const bool print = co_await should_print(context.service_object, false);
  auto registered = co_await register_document(
      context, backend::fiscal::receipt_correction(context.service_object, std::move(correction), print));
  if (!registered) co_return std::unexpected(registered.error());
  const auto* document = registered_as<docs_parser::ffd2::ReceiptCorrection>(*registered, kLogTarget);
  co_return registered_output_table(output_record(registered->registration.document_number, document, FiscalSignForm::ten_digits), kLogTarget);
}

boost::asio::awaitable<std::string> process_receipt_correction(const ServiceContext& context,
                                                               ProcessReceiptCorrectionRequest request) {
  log_request(kLogTarget, "receipt correction request: ", request);
  auto reply = response::response_xml(co_await receipt_correction(context, request));
  util::log::get(kLogTarget).debug("receipt correction response: {}", reply);
  co_return reply;
}

}  // namespace tessel_service::api::v3
