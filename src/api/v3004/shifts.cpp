/*
 * Runs interface 3.4's shift opening, shift closing and settlement-state report. report<Report>
 * connects, checks the device id, then takes the register lock and reads the drive's format while
 * holding it. On FFD 1.05 it hands the request to the interface 3 operation; otherwise it calls
 * report_xml4, which builds the FFD 1.2 document, registers it through the register_report4
 * overload for its type, and fills the OutputParameters table from the read-back. Both paths end
 * in response_xml, and the lock stays held until the table is complete, so nothing else reaches
 * the register between the format read and the reply.
 */
#include "api/v3004/shifts.hpp"

#include "api/data/common/output_tables.hpp"
#include "api/data/v3/cashier.hpp"
#include "api/helpers/output_table.hpp"
#include "api/helpers/registered.hpp"
#include "api/helpers/shift_counters.hpp"
#include "api/open_devices.hpp"
#include "api/receipt_steps.hpp"
#include "api/response/response.hpp"
#include "api/shared_commands.hpp"
#include "api/steps.hpp"
#include "api/v3/settlement_report.hpp"
#include "api/v3/shifts.hpp"
#include "api/v3004/fiscal_storage.hpp"
#include "backend/fiscal/ffd4_operations.hpp"
#include "kkt_device/fs_state.hpp"
#include "util/log.hpp"

namespace tessel_service::api::v3004 {

namespace {

namespace d4 = docs_parser::ffd4;
using data::common::OutputParametersRecord;

// The three overloads choose the fiscal call from the document type. The closing goes through
// backend::marking::close_shift; the other two go through backend::fiscal.
boost::asio::awaitable<backend::fiscal::Ffd4Result> register_report4(const backend::Backend& backend,
                                                                     d4::OpenShift report, bool print) {
  co_return co_await backend::fiscal::open_shift4(backend, std::move(report), print);
}
boost::asio::awaitable<backend::fiscal::Ffd4Result> register_report4(const backend::Backend& backend,
                                                                     d4::CloseShift report, bool print) {
  co_return co_await backend::marking::close_shift(backend, std::move(report), print);
}
boost::asio::awaitable<backend::fiscal::Ffd4Result> register_report4(const backend::Backend& backend,
                                                                     d4::CurrentStateReport report, bool print) {
  co_return co_await backend::fiscal::current_state_report4(backend, std::move(report), print);
}

// The interface 3 operation of the same command, for an FFD 1.05 drive.
boost::asio::awaitable<ApiResult<std::string>> ffd105_report(const ServiceContext& context, d4::OpenShift,
                                                             XmlRequest request) {
  // The default-constructed report argument only selects the overload; the interface 3 operation
  // reads and answers the request itself.
  co_return co_await v3::open_shift_xml(context, std::move(request));
}
boost::asio::awaitable<ApiResult<std::string>> ffd105_report(const ServiceContext& context, d4::CloseShift,
                                                             XmlRequest request) {
  co_return co_await v3::close_shift_xml(context, std::move(request));
}
boost::asio::awaitable<ApiResult<std::string>> ffd105_report(const ServiceContext& context, d4::CurrentStateReport,
                                                             XmlRequest request) {
  co_return co_await v3::current_state_report_xml(context, std::move(request));
}

// The register's shift state as 1C counts it: 1 closed, 2 open, 3 open past 24 hours; 1 when the
// register cannot tell.
boost::asio::awaitable<std::uint32_t> shift_state(const kkt_device::Device& device) {
  // The drive's state is shifted up by one, so a read value of 1 becomes ShiftState 2, which means
  // open.
  auto state = co_await kkt_device::fs_get_shift_state(device);
  if (!state) {
    util::log::get(kLogTarget).error("cannot get shift state: {}", ApiError(std::move(state.error())).text());
    // A failed read is logged and counted as closed, so the report still replies with a table.
    co_return 1;
  }
  co_return static_cast<std::uint32_t>(*state) + 1;
}

// The FFD 1.2 steps, under the caller's register lock.
template <class Report>
boost::asio::awaitable<ApiResult<std::string>> report_xml4(const ServiceContext& context, XmlRequest request) {
  const auto& backend = context.service_object;
  // A table that fails to parse returns before the registration read, so nothing is sent to the
  // drive.
  auto input = data::v3::read_cashier(request.request_xml);
  if (!input) co_return std::unexpected(input.error());
  // Missing registration data refuses the command before any document is built or registered.
  auto registration = co_await registration_data(context);
  if (!registration) co_return std::unexpected(std::move(registration.error()));

  Report report;
  // The FFD 1.2 settlement-state report has no cashier fields.
  if constexpr (requires { report.operator_; }) {
    report.operator_ = std::move(input->cashier_name);
    report.operatorInn = std::move(input->cashier_inn);
  }
  // The user name always comes from the registration; the table has no field for it.
  report.user = registration->user;
  // The cashier table's texts are never empty: an empty one came as absent.
  report.retailAddress = input->sale_address ? std::move(input->sale_address) : registration->retailAddress;
  report.retailPlace = input->sale_location ? std::move(input->sale_location) : registration->retailPlace;

  const bool print = co_await should_print(backend, false);
  auto result = co_await register_report4(backend, std::move(report), print);
  // A failed registration is the only fiscal failure that becomes an error reply; every later
  // failure is only logged.
  if (!result) co_return std::unexpected(ApiError(std::move(result.error())));
  // Registered: from here on the result is a success (see the header).

  const auto number = result->registration.document_number;
  // This is null when the read-back is missing or of another kind, so each use below checks it and
  // leaves those fields unset.
  const auto* document = helpers::registered_as<Report>(result->registration, kLogTarget);
  OutputParametersRecord table;
  // On failure cash_balance stays unset, so CashBalance is left out of the table, and the log line
  // carries the document number.
  const auto read_cash = [&]() -> boost::asio::awaitable<void> {
    if (auto cash = co_await cash_balance(backend)) {
      table.cash_balance = *cash;
    } else {
      helpers::log_after_registration(kLogTarget, number,
                                      "the document was registered but the cash balance was not read", cash.error());
    }
  };
  // The table is chosen per report type at compile time. Opening reads no cash balance, and
  // closing sets ShiftState 1 without asking the register.
  if constexpr (std::is_same_v<Report, d4::OpenShift>) {
    if (document) helpers::copy_drive_signs(table, *document);
    table.shift_state = 2;
  } else if constexpr (std::is_same_v<Report, d4::CloseShift>) {
    if (document) helpers::copy_drive_signs(table, *document);
    table.shift_state = 1;
    co_await read_cash();
    // The shift's counters need the read-back closing document, so they are skipped when it is
    // missing.
    if (document) co_await helpers::closed_shift_counters(backend, table, *document, number, kLogTarget);
  } else {
    // Only the settlement-state report asks the register for its live shift state.
    table.shift_state = co_await shift_state(context.device);
    co_await read_cash();
    if (document) {
      table.backlog_documents_counter = document->notTransmittedDocumentsQuantity;
      table.backlog_document_first_number = document->notTransmittedDocumentNumber;
      table.backlog_document_first_date_time = document->notTransmittedDocumentDateTime;
    }
  }
  // The document number is passed so that a failure to write the table can be logged against the
  // registered document.
  co_return helpers::written_output_table(table, number, kLogTarget);
}

template <class Report>
boost::asio::awaitable<std::string> report(const ServiceContext& context, XmlRequest request) {
  // The connection is checked before the id, so an unreachable register answers the init error
  // even for an unknown id.
  if (auto connected = co_await connect_backend(context); !connected) co_return error_reply(connected.error());
  if (auto known = check_device_id(context.open_devices, request.device_id); !known) {
    co_return error_reply(known.error());
  }
  ApiResult<std::string> table;
  {
    // The lock is taken after the id check, so a rejected id never waits on it. It is held across
    // the format read and the whole report.
    auto guard = co_await context.service_object.lock_kkt();
    auto ffd = co_await fiscal_drive_ffd(context.device);
    if (!ffd) {
      // A failed format read becomes the table's error and still goes out through response_xml.
      table = std::unexpected(std::move(ffd.error()));
    } else if (*ffd == FiscalDriveFfd::ffd105) {
      table = co_await ffd105_report(context, Report{}, std::move(request));
    } else {
      table = co_await report_xml4<Report>(context, std::move(request));
    }
  }
  // The single exit that turns either the table or its error into the reply text, for both
  // formats.
  co_return response::response_xml(std::move(table));
}

}  // namespace

// Each entry point only chooses the document type that report<> works with.
boost::asio::awaitable<std::string> open_shift(const ServiceContext& context, ShiftRequestV3 request) {
  co_return co_await report<d4::OpenShift>(context, std::move(request));
}

boost::asio::awaitable<std::string> close_shift(const ServiceContext& context, ShiftRequestV3 request) {
  co_return co_await report<d4::CloseShift>(context, std::move(request));
}

boost::asio::awaitable<std::string> current_state_report(const ServiceContext& context,
                                                         ReportCurrentStatusOfSettlementsRequestV3 request) {
  co_return co_await report<d4::CurrentStateReport>(context, std::move(request));
}

}  // namespace tessel_service::api::v3004
