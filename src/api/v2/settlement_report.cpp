/*
 * Answers interface 2's current-state report request. The registration parameters are read
 * straight from the device, not through registration_data. The report is registered under the
 * register lock, and the unsent-document fields are copied from the read-back report into the FN
 * state table. Errors are turned into reply text at each step with error_reply, so no ApiResult is
 * passed up.
 */
#include "api/v2/settlement_report.hpp"

#include "api/data/common/output_tables.hpp"
#include "api/helpers/output_table.hpp"
#include "api/helpers/registered.hpp"
#include "api/open_devices.hpp"
#include "api/response/response.hpp"
#include "api/shared_commands.hpp"
#include "api/steps.hpp"
#include "backend/fiscal/ffd2_operations.hpp"
#include "docs_parser/json_write.hpp"
#include "kkt_device/registration_parameters.hpp"

namespace tessel_service::api::v2 {

boost::asio::awaitable<std::string> process_current_state_report(const ServiceContext& context,
                                                                 ProcessCurrentStateReportRequest request) {
  if (auto connected = co_await connect_backend(context); !connected) co_return error_reply(connected.error());
  if (auto known = check_device_id(context.open_devices, request.device_id); !known) {
    co_return error_reply(known.error());
  }
  const auto& backend = context.service_object;
  if (auto fits = co_await check_ffd(backend, false); !fits) co_return error_reply(fits.error());
  // The outer result fails on a device read error, and an empty inner value means the drive is not
  // registered; they give different errors.
  auto registration = co_await kkt_device::read_registration_parameters(context.device);
  if (!registration) co_return error_reply(ApiError(std::move(registration.error())));
  if (!*registration) co_return error_reply(ApiError::FiscalStorageIsNotRegistered{});
  docs_parser::ffd2::CurrentStateReport report;
  report.user = (*registration)->user;
  report.retailAddress = (*registration)->retailAddress;
  report.retailPlace = (*registration)->retailPlace;

  // The print decision is made before the lock is taken, so the lock covers only the registration.
  const bool print = co_await should_print(backend, false);
  // The lambda runs at once, and its guard holds the register lock only until the report is
  // registered.
  auto result = co_await [&]() -> boost::asio::awaitable<backend::fiscal::Ffd2Result> {
    auto guard = co_await backend.lock_kkt();
    co_return co_await backend::fiscal::current_state_report(backend, std::move(report), print);
  }();
  if (!result) co_return error_reply(ApiError(std::move(result.error())));

  // If the document is not read back, the table stays at its defaults and the reply is still a
  // success.
  data::common::FnStateRecord table;
  if (const auto* document = helpers::registered_as<docs_parser::ffd2::CurrentStateReport>(
          result->registration, "tessel_service::api::v2")) {
    table.backlog_documents_counter = document->notTransmittedDocumentsQuantity;
    table.backlog_document_first_number = document->notTransmittedDocumentNumber;
    table.backlog_document_first_date_time = document->notTransmittedDocumentDateTime;
  }
  // The table is written with the registered document number, which is also used in its error
  // logging.
  co_return response::one_text(
      "shift_status_xml",
      helpers::written_fn_state(table, result->registration.document_number, "tessel_service::api::v2"));
}

}  // namespace tessel_service::api::v2
