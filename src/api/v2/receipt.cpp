/*
 * Registers an interface 2 sale receipt and answers with its fiscal data. The request passes the
 * connection, device id and drive format checks, then its XML package is parsed and its goods rows
 * are checked. The rows are checked for VAT 18 refusals and for marking requirements looked up in
 * kStampNeeds. The converted receipt gets the user, address and place from the registration data,
 * and applyNds20 from the rows' VAT rates. It is then registered with the print decision, and the
 * reply and the cash drawer opening use the read-back document where there is one. Every failing
 * step returns its error unchanged, and process_receipt turns the result into the reply text.
 */
#include <vector>

#include "api/convert/receipt_rules.hpp"
#include "api/convert/v2/receipt.hpp"
#include "api/data/v2/check_package.hpp"
#include "api/open_devices.hpp"
#include "api/receipt_steps.hpp"
#include "api/report_checks.hpp"
#include "api/shared_commands.hpp"
#include "api/steps.hpp"
#include "api/v2/operations.hpp"
#include "backend/fiscal/ffd2_operations.hpp"

namespace tessel_service::api::v2 {

namespace {

namespace ffd2 = docs_parser::ffd2;

// What a stamp type needs besides itself.
struct StampNeeds {
  // Compared exactly with the request's code, so case and spelling must match the table.
  std::string_view stamp_type;
  bool gtin;
  bool serial_number;
};

// Each code appears once; the lookup stops at the first match, and a code not listed gets the
// unknown-code refusal.
constexpr StampNeeds kStampNeeds[] = {
    {"4508", true, false}, {"450D", true, false}, {"490E", true, false}, {"02", false, true},
    {"5246", false, true}, {"C514", false, true}, {"C51E", false, true}, {"03", true, true},
    {"05", true, true},    {"1520", true, true},  {"444D", true, true},
};

// The rows' VAT rates as the VAT rules see them.
std::vector<VatPosition> vat_positions(const data::v2::CheckPackageV2& package) {
  // One position per row in row order, so non-goods rows count as default positions rather than
  // being dropped.
  std::vector<VatPosition> positions;
  positions.reserve(package.rows.size());
  for (const auto& row : package.rows) {
    const auto* goods = std::get_if<data::v2::FiscalString>(&row);
    positions.push_back(goods ? VatPosition{true, goods->tax} : VatPosition{});
  }
  return positions;
}

// The row rules of the interface 2 receipt, the first failing goods row deciding.
ApiResult<void> check_rows(const data::v2::CheckPackageV2& package) {
  // A package without a payment type is checked as payment type 0.
  const std::uint32_t payment_type = package.payment_type.value_or(0);
  for (const auto& row : package.rows) {
    const auto* goods = std::get_if<data::v2::FiscalString>(&row);
    if (!goods) continue;
    // The VAT check runs before the marking check, so a row failing both is refused with the VAT
    // text.
    if (const auto refusal = vat18_refusal(payment_type, goods->tax)) return std::unexpected(ApiError::validation(std::string(*refusal)));
    // A row without code data skips the marking rules entirely, including the missing stamp type
    // refusal.
    if (goods->good_code_data) {
      const auto& code = *goods->good_code_data;
      if (auto refusal = marking_refusal(code.stamp_type, code.gtin, code.serial_number)) {
        return std::unexpected(ApiError::validation(std::move(*refusal)));
      }
    }
  }
  return {};
}

}  // namespace

std::optional<std::string> marking_refusal(const std::optional<std::string>& stamp_type,
                                           const std::optional<std::string>& gtin,
                                           const std::optional<std::string>& serial_number) {
  // A missing stamp type is refused before any table lookup.
  if (!stamp_type) return "Не указан код типа маркированной продукции.";
  for (const auto& needs : kStampNeeds) {
    if (needs.stamp_type != *stamp_type) continue;
    std::string text;
    // Each missing item adds one sentence, separated by a single space; for example code "05" with
    // neither GTIN nor serial number gives two sentences.
    const auto add = [&](std::string_view what) {
      if (!text.empty()) text += ' ';
      text += "Для маркированного товара с кодом " + *stamp_type + " не указан " + std::string(what) + ".";
    };
    if (needs.gtin && !gtin) add("GTIN");
    if (needs.serial_number && !serial_number) add("серийный номер");
    // Every need of the matched code is met, so there is no refusal.
    if (text.empty()) return std::nullopt;
    return text;
  }
  return "Неизвестный код типа маркированной продукции: " + *stamp_type + ".";
}

boost::asio::awaitable<ApiResult<response::ReceiptResult>> register_receipt(const ServiceContext& context,
                                                                           const ProcessReceiptRequest& request) {
  // The connection, device id and format are checked before the XML is parsed, so a bad package on
  // an unknown device reports the device error.
  if (auto connected = co_await connect_backend(context); !connected) co_return std::unexpected(connected.error());
  if (auto known = check_device_id(context.open_devices, request.device_id); !known) co_return std::unexpected(known.error());
  if (auto ffd = co_await check_ffd(context.service_object, false); !ffd) co_return std::unexpected(ffd.error());
  auto package = data::v2::read_check_package(request.receipt_data_xml);
  if (!package) co_return std::unexpected(package.error());
  // Rows are checked before conversion, so a refused package never reaches the backend.
  if (auto checked = check_rows(*package); !checked) co_return std::unexpected(checked.error());

  auto receipt = convert::v2::receipt(*package);
  auto registration = co_await registration_data(context);
  if (!registration) co_return std::unexpected(registration.error());
  // The user is always the register's; address, place and site are only filled where the package
  // left them empty.
  receipt.user = registration->user;
  if (!receipt.retailAddress) receipt.retailAddress = registration->retailAddress;
  if (!receipt.retailPlace) receipt.retailPlace = registration->retailPlace;
  if (!receipt.fnsSiteUrl) receipt.fnsSiteUrl = std::string(convert::kTaxServiceSite);
  receipt.applyNds20 = has_vat20_positions(vat_positions(*package));

  // Printing needs both the backend's decision and a request that does not set no_print.
  const bool print = co_await should_print(context.service_object, true) && !request.no_print;
  // Kept before the receipt is moved, as the drawer amount when the document is not read back.
  const auto cash_total = receipt.cashTotalSum;
  auto registered = co_await register_document(
      context, backend::fiscal::receipt(context.service_object, std::move(receipt), backend::document::GoodsReferences{},
                                        std::nullopt, print));
  if (!registered) co_return std::unexpected(registered.error());

  response::ReceiptResult result;
  result.fiscal_document_number = registered->registration.document_number;
  // The default site, replaced below by the document's own when it carries one.
  result.fns_site_url = std::string(convert::kTaxServiceSite);
  // With no read-back document, the reply keeps shift 0, no fiscal sign and the default site.
  const auto* document = registered_as<ffd2::Receipt>(*registered, kLogTarget);
  if (document) {
    result.shift_number = document->shiftNumber.value_or(0);
    if (document->fiscalSign) result.fiscal_sign = fiscal_sign_text(*document->fiscalSign, FiscalSignForm::ten_digits);
    if (document->fnsSiteUrl) result.fns_site_url = *document->fnsSiteUrl;
  }
  // Runs only after a successful registration; its outcome does not change the reply.
  co_await open_drawer_for_cash(context, kLogTarget, document ? document->cashTotalSum : cash_total);
  co_return result;
}

boost::asio::awaitable<std::string> process_receipt(const ServiceContext& context, ProcessReceiptRequest request) {
  log_request(kLogTarget, "receipt request: ", request);
  auto reply = response::receipt(co_await register_receipt(context, request));
  util::log::get(kLogTarget).debug("receipt response: {}", reply);
  co_return reply;
}

}  // namespace tessel_service::api::v2
