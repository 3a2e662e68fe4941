/*
 * Registers an interface 2 correction receipt and answers with its fiscal data. The request goes
 * through the same connection, device id and drive format checks as a sale. Its correction
 * parameters XML is then parsed, and the request is refused if it carries a nonzero 18% or 18/118
 * VAT sum. The converted correction takes the user, address and place from the registration data.
 * It is registered with the print decision from the backend alone, and the reply is built from the
 * document number and, when read back, the shift and fiscal sign. Unlike the sale receipt, this
 * path opens no cash drawer, and every failure is returned as its error.
 */
#include "api/convert/receipt_rules.hpp"
#include "api/convert/v2/receipt.hpp"
#include "api/data/v2/correction_parameters.hpp"
#include "api/open_devices.hpp"
#include "api/receipt_steps.hpp"
#include "api/shared_commands.hpp"
#include "api/steps.hpp"
#include "api/v2/operations.hpp"
#include "backend/fiscal/ffd2_operations.hpp"

namespace tessel_service::api::v2 {

namespace {

constexpr std::string_view kCorrectionVat18Message =
    "Операция запрещена. В чеке коррекции содержится сумма НДС чека по ставке 18%.";
constexpr std::string_view kCorrectionVat18118Message =
    "Операция запрещена. В чеке коррекции содержится сумма НДС чека по расч. ставке 18/118.";

// An absent sum counts as zero, so only a present nonzero sum refuses: 0 passes, 150 refuses.
bool not_zero(const std::optional<std::uint64_t>& sum) { return sum && *sum != 0; }

}  // namespace

boost::asio::awaitable<ApiResult<response::ReceiptResult>> receipt_correction(
    const ServiceContext& context, const ProcessReceiptCorrectionRequest& request) {
  if (auto connected = co_await connect_backend(context); !connected) co_return std::unexpected(connected.error());
  if (auto known = check_device_id(context.open_devices, request.device_id); !known) co_return std::unexpected(known.error());
  if (auto ffd = co_await check_ffd(context.service_object, false); !ffd) co_return std::unexpected(ffd.error());
  auto parameters = data::v2::read_correction_parameters(request.receipt_correction_data_xml);
  if (!parameters) co_return std::unexpected(parameters.error());
  // The 18% sum is checked first, so parameters with both sums nonzero get the 18% message.
  if (not_zero(parameters->sum_tax18)) co_return std::unexpected(ApiError::validation(std::string(kCorrectionVat18Message)));
  if (not_zero(parameters->sum_tax118)) {
    co_return std::unexpected(ApiError::validation(std::string(kCorrectionVat18118Message)));
  }

  auto correction = convert::v2::correction_receipt(*parameters);
  auto registration = co_await registration_data(context);
  if (!registration) co_return std::unexpected(registration.error());
  // Interface 2 replaces the address and place with the register's (interface 3 only fills them).
  correction.user = registration->user;
  correction.retailAddress = registration->retailAddress;
  correction.retailPlace = registration->retailPlace;

  // The request has no flag of its own here; the backend's answer decides alone.
  const bool print = co_await should_print(context.service_object, false);
  auto registered = co_await register_document(
      context, backend::fiscal::receipt_correction(context.service_object, std::move(correction), print));
  if (!registered) co_return std::unexpected(registered.error());

  response::ReceiptResult result;
  result.fiscal_document_number = registered->registration.document_number;
  // The reply always names the default site; the document's own site is not read here.
  result.fns_site_url = std::string(convert::kTaxServiceSite);
  // When the document is not read back, the reply keeps shift 0 and no fiscal sign, but the
  // registration still counts as a success.
  if (const auto* document = registered_as<docs_parser::ffd2::ReceiptCorrection>(*registered, kLogTarget)) {
    result.shift_number = document->shiftNumber.value_or(0);
    if (document->fiscalSign) result.fiscal_sign = fiscal_sign_text(*document->fiscalSign, FiscalSignForm::ten_digits);
  }
  co_return result;
}

boost::asio::awaitable<std::string> process_receipt_correction(const ServiceContext& context,
                                                               ProcessReceiptCorrectionRequest request) {
  log_request(kLogTarget, "receipt correction request: ", request);
  // response::receipt builds the reply text from either the result or the error.
  auto reply = response::receipt(co_await receipt_correction(context, request));
  util::log::get(kLogTarget).debug("receipt correction response: {}", reply);
  co_return reply;
}

}  // namespace tessel_service::api::v2
