#pragma once
// The steps the receipt, correction and fiscal-drive operations of interfaces 2 and 3 share.
//
// Register lock: these operations take Backend::lock_kkt around their fiscal operation only
// (register_document), never across their other steps; register reads and the drawer pulse take
// only the device's own lock, inside the device operations.
//
// Once the fiscal operation reports the document registered, nothing later turns the reply into
// an error: a read-back of another kind is logged at error level with the drive's document
// number (registered_as), and the reply is built from what is known. A follow-up error of the
// registration (read-back, store, print) was logged by the fiscal operation already.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "api/data/common/output_tables.hpp"
#include "api/error.hpp"
#include "api/service_context.hpp"
#include "backend/fiscal/operation.hpp"
#include "transform/registration_data.hpp"
#include "util/log.hpp"

namespace tessel_service::api {

// The register's registration data: none is FiscalStorageIsNotRegistered, a failed read KktError.
boost::asio::awaitable<ApiResult<transform::RegistrationData>> registration_data(const ServiceContext& context);

// Awaits `operation` (an awaitable of a fiscal operation's result) under the register lock, held
// for its duration only; a failure becomes BackendError.
template <class Doc>
boost::asio::awaitable<ApiResult<backend::fiscal::Registered<Doc>>> register_document(
    const ServiceContext& context, boost::asio::awaitable<backend::fiscal::OperationResult<Doc>> operation) {
  auto guard = co_await context.service_object.lock_kkt();
  auto result = co_await std::move(operation);
  if (!result) co_return std::unexpected(ApiError(std::move(result.error())));
  co_return std::move(*result);
}

// The document read back when it is of the kind `Kind`; otherwise none, and when a document of
// another kind was read back, an error line under `target` with the drive's number.
template <class Kind, class Doc>
const Kind* registered_as(const backend::fiscal::Registered<Doc>& registered, std::string_view target) {
  const auto& document = registered.registration.document;
  if (!document) return nullptr;
  if (const auto* kind = std::get_if<Kind>(&*document)) return kind;
  util::log::get(target).error("the document read back is of another kind (fiscal document {})",
                               registered.registration.document_number);
  return nullptr;
}

// How an interface writes a fiscal sign for 1C: interfaces 2 and 3 as 10 decimal digits with
// leading zeros ("0000000123"), 3.4 as its plain decimal text ("123").
enum class FiscalSignForm : std::uint8_t { ten_digits, decimal };

std::string fiscal_sign_text(std::uint32_t sign, FiscalSignForm form);

// The DocumentOutputParameters table of a registered document; when it cannot be written (a text
// that is not UTF-8), the table again without its text attributes, so a registered document is
// never answered with an error; that failure is logged at error level under `log_target` with the
// table's CheckNumber.
ApiResult<std::string> registered_output_table(data::common::DocumentOutputParametersRecord record,
                                               std::string_view log_target);

// The table's record from a receipt or correction receipt read back (none: the number alone), its
// fiscal sign in the interface's `form`.
template <class Document>
data::common::DocumentOutputParametersRecord output_record(std::uint32_t document_number, const Document* document,
                                                           FiscalSignForm form) {
  data::common::DocumentOutputParametersRecord record;
  record.check_number = document_number;
  if (!document) return record;
  record.shift_number = document->shiftNumber;
  record.shift_closing_check_number = document->requestNumber;
  record.address_site_inspections = document->fnsSiteUrl;
  if (document->fiscalSign) record.fiscal_sign = fiscal_sign_text(*document->fiscalSign, form);
  record.date_time = document->dateTime;
  return record;
}

// When `cash_total` is present and not 0: logs "Открытие денежного ящика, т. к. оплата наличными"
// at debug level under `target` and pulses the drawer; its failure is ignored.
boost::asio::awaitable<void> open_drawer_for_cash(const ServiceContext& context, std::string_view target,
                                                  std::optional<std::uint64_t> cash_total);

// Logs "<prefix><request's debug form>" at debug level under `target`, the customer data of its
// XML masked; nothing is built when debug is off. The request keeps its text.
template <class Request>
void log_request(std::string_view target, std::string_view prefix, const Request& request);

}  // namespace tessel_service::api
