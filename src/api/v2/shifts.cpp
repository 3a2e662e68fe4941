/*
 * Opens and closes interface 2 shifts through one template, shift_operation. The Report type
 * chooses which fiscal operation runs, through the register_report overloads, and which FN state
 * fields are filled, through the fn_state overloads. The template walks through the checks, fills
 * the report from the registration data and the cashier table, decides on printing and registers
 * under the register lock. It then builds the shift reply from the registered number and the
 * read-back document. The two public functions only pick the report type.
 */
#include "api/v2/shifts.hpp"

#include "api/data/common/output_tables.hpp"
#include "api/data/v2/cashier.hpp"
#include "api/helpers/output_table.hpp"
#include "api/helpers/registered.hpp"
#include "api/open_devices.hpp"
#include "api/receipt_steps.hpp"
#include "api/response/response.hpp"
#include "api/shared_commands.hpp"
#include "api/steps.hpp"
#include "backend/fiscal/ffd2_operations.hpp"

namespace tessel_service::api::v2 {

namespace {

namespace d2 = docs_parser::ffd2;
using data::common::FnStateRecord;

constexpr std::string_view kShiftsLogTarget = "tessel_service::api::v2";

// Generic, so it works for both report types; each must carry these four sign fields.
void copy_signs(FnStateRecord& table, const auto& report) {
  table.ofd_timeout = report.ofdResponseTimeoutSign;
  table.urgent_replacement_fn = report.fiscalDriveReplaceRequiredSign;
  table.memory_overflow_fn = report.fiscalDriveMemoryExceededSign;
  table.resources_exhaustion_fn = report.fiscalDriveExhaustionSign;
}

// An opening report fills only the signs; the counters stay at their defaults.
FnStateRecord fn_state(const d2::OpenShift& report) {
  FnStateRecord table;
  copy_signs(table, report);
  return table;
}

// A closing report also fills the unsent-document, receipt, document and key resource counters.
FnStateRecord fn_state(const d2::CloseShift& report) {
  FnStateRecord table;
  copy_signs(table, report);
  table.backlog_documents_counter = report.notTransmittedDocumentsQuantity;
  table.backlog_document_first_date_time = report.notTransmittedDocumentDateTime;
  table.number_of_checks = report.receiptsQuantity;
  table.number_of_documents = report.documentsQuantity;
  table.resources_fn = report.fdKeyResource;
  return table;
}

// Overloads resolved by the report type at compile time, so the template needs no branching.
boost::asio::awaitable<backend::fiscal::Ffd2Result> register_report(const backend::Backend& backend,
                                                                    d2::OpenShift report, bool print) {
  co_return co_await backend::fiscal::open_shift(backend, std::move(report), print);
}
boost::asio::awaitable<backend::fiscal::Ffd2Result> register_report(const backend::Backend& backend,
                                                                    d2::CloseShift report, bool print) {
  co_return co_await backend::fiscal::close_shift(backend, std::move(report), print);
}

// Report must have the user, address, place, operator, operator INN, shift number and fiscal
// document number fields used below, plus matching fn_state and register_report overloads.
template <class Report>
boost::asio::awaitable<std::string> shift_operation(const ServiceContext& context, ShiftRequest request) {
  if (auto connected = co_await connect_backend(context); !connected) co_return error_reply(connected.error());
  if (auto known = check_device_id(context.open_devices, request.device_id); !known) {
    co_return error_reply(known.error());
  }
  const auto& backend = context.service_object;
  if (auto fits = co_await check_ffd(backend, false); !fits) co_return error_reply(fits.error());

  Report report;
  auto registration = co_await registration_data(context);
  if (!registration) co_return error_reply(registration.error());
  report.user = registration->user;
  report.retailAddress = registration->retailAddress;
  report.retailPlace = registration->retailPlace;

  // The cashier XML is read only after the registration data, so an unregistered drive is reported
  // first.
  auto cashier = data::v2::read_cashier(request.operator_info_xml);
  if (!cashier) co_return error_reply(cashier.error());
  report.operator_ = std::move(cashier->cashier_name);
  report.operatorInn = std::move(cashier->cashier_vatin);

  const bool print = co_await should_print(backend, false);
  // The lambda runs at once, and its guard keeps the register lock only for the registration.
  auto result = co_await [&]() -> boost::asio::awaitable<backend::fiscal::Ffd2Result> {
    auto guard = co_await backend.lock_kkt();
    co_return co_await register_report(backend, std::move(report), print);
  }();
  if (!result) co_return error_reply(ApiError(std::move(result.error())));
  // A printing failure beside the registered report is not this operation's to report.

  const auto& registered = result->registration;
  // Starts from the registered number, so the reply has a number even without a read-back
  // document.
  response::ShiftResult reply{.fiscal_document_number = registered.document_number};
  FnStateRecord table;
  // When this is null, the table stays default and the shift number stays 0.
  const auto* document = helpers::registered_as<Report>(registered, kShiftsLogTarget);
  if (document) {
    table = fn_state(*document);
    reply.shift_number = document->shiftNumber.value_or(0);
    // The document's own number wins when present; otherwise the registered one is kept.
    reply.fiscal_document_number = document->fiscalDocumentNumber.value_or(registered.document_number);
  }
  // The status table always uses the registered number, even when the reply's number came from the
  // document.
  reply.shift_status_xml = helpers::written_fn_state(table, registered.document_number, kShiftsLogTarget);
  co_return response::shift(std::move(reply));
}

}  // namespace

boost::asio::awaitable<std::string> open_shift(const ServiceContext& context, ShiftRequest request) {
  co_return co_await shift_operation<d2::OpenShift>(context, std::move(request));
}

boost::asio::awaitable<std::string> close_shift(const ServiceContext& context, ShiftRequest request) {
  co_return co_await shift_operation<d2::CloseShift>(context, std::move(request));
}

}  // namespace tessel_service::api::v2
