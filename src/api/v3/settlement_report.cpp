/*
 * Registers interface 3's current-state report and answers with the output table.
 * current_state_report_xml checks the connect, the device id and the drive's format, then reads
 * the cashier table. It reads the registration parameters straight from the device, so a read
 * error and an unregistered drive become different errors. After registration, the shift state,
 * the cash balance and the unsent-document fields are each filled on their own, and a failed read
 * is logged rather than failing the reply. process_current_state_report holds the register lock
 * around the whole call.
 */
#include "api/v3/settlement_report.hpp"

#include "api/data/common/output_tables.hpp"
#include "api/data/v3/cashier.hpp"
#include "api/helpers/drive_reads.hpp"
#include "api/helpers/output_table.hpp"
#include "api/helpers/registered.hpp"
#include "api/open_devices.hpp"
#include "api/response/response.hpp"
#include "api/shared_commands.hpp"
#include "api/steps.hpp"
#include "backend/fiscal/ffd2_operations.hpp"
#include "kkt_device/registration_parameters.hpp"
#include "util/log.hpp"

namespace tessel_service::api::v3 {

namespace {
// Passed to registered_as and written_output_table as well, so all of this file's log lines share
// one target.
constexpr std::string_view kSettlementLogTarget = "tessel_service::api::v3";
}  // namespace

boost::asio::awaitable<ApiResult<std::string>> current_state_report_xml(const ServiceContext& context,
                                                                        ReportCurrentStatusOfSettlementsRequestV3 request) {
  if (auto connected = co_await connect_backend(context); !connected) co_return std::unexpected(connected.error());
  if (auto known = check_device_id(context.open_devices, request.device_id); !known) {
    co_return std::unexpected(known.error());
  }
  const auto& backend = context.service_object;
  if (auto fits = co_await check_ffd(backend, false); !fits) co_return std::unexpected(fits.error());
  auto input = data::v3::read_cashier(request.request_xml);
  if (!input) co_return std::unexpected(input.error());
  // The outer result fails on a read error; an empty inner value means the drive holds no
  // registration.
  auto registration = co_await kkt_device::read_registration_parameters(context.device);
  if (!registration) co_return std::unexpected(ApiError(std::move(registration.error())));
  if (!*registration) co_return std::unexpected(ApiError::FiscalStorageIsNotRegistered{});
  docs_parser::ffd2::CurrentStateReport report;
  report.user = (*registration)->user;
  // The cashier table's address and place, moved out when present, win over the registered ones.
  report.retailAddress = input->sale_address ? std::move(input->sale_address) : (*registration)->retailAddress;
  report.retailPlace = input->sale_location ? std::move(input->sale_location) : (*registration)->retailPlace;

  const bool print = co_await should_print(backend, false);
  auto result = co_await backend::fiscal::current_state_report(backend, std::move(report), print);
  if (!result) co_return std::unexpected(ApiError(std::move(result.error())));
  // Registered: from here on the result is a success (see the header).

  auto& log = util::log::get(kSettlementLogTarget);
  const auto number = result->registration.document_number;
  data::common::OutputParametersRecord table;
  if (auto state = co_await kkt_device::fs_get_shift_state(context.device); state) {
    // shift_state_code turns the drive's shift state into the table's code.
    table.shift_state = helpers::shift_state_code(*state);
  } else {
    log.error("cannot get shift state: {}", state.error().text());
    table.shift_state = 1;
  }
  if (auto cash = co_await cash_balance(backend); cash) {
    // When the balance cannot be read, cash_balance stays unset in the table.
    table.cash_balance = *cash;
  } else {
    log.error("the report was registered but the cash balance was not read: {} (fiscal document {})",
              cash.error().text(), number);
  }
  // The unsent-document fields come only from the read-back report; without it they stay unset.
  if (const auto* document =
          helpers::registered_as<docs_parser::ffd2::CurrentStateReport>(result->registration, kSettlementLogTarget)) {
    table.backlog_documents_counter = document->notTransmittedDocumentsQuantity;
    table.backlog_document_first_number = document->notTransmittedDocumentNumber;
    table.backlog_document_first_date_time = document->notTransmittedDocumentDateTime;
  }
  co_return helpers::written_output_table(table, number, kSettlementLogTarget);
}

boost::asio::awaitable<std::string> process_current_state_report(const ServiceContext& context,
                                                                 ReportCurrentStatusOfSettlementsRequestV3 request) {
  // The guard lives until the coroutine returns, so the lock also covers building the response.
  auto guard = co_await context.service_object.lock_kkt();
  co_return response::response_xml(co_await current_state_report_xml(context, std::move(request)));
}

}  // namespace tessel_service::api::v3
