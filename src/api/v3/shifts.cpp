/*
 * Opens or closes a shift for interface 3 through one template, shift_xml, instantiated once per
 * report type. Each instance runs the common checks and fills the report from the cashier table,
 * then from the registration data. It registers the report through the register_shift_report
 * overload that matches its type. The table's content is chosen at compile time by the report
 * type: opening sets the state and the drive's signs, while closing also reads the cash balance
 * and the shift counters. The *_xml functions take no lock; open_shift and close_shift hold the
 * register lock around them.
 */
#include "api/v3/shifts.hpp"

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
#include "backend/fiscal/ffd2_operations.hpp"

namespace tessel_service::api::v3 {

namespace {

namespace d2 = docs_parser::ffd2;
using data::common::OutputParametersRecord;

constexpr std::string_view kShiftsLogTarget = "tessel_service::api::v3";

// The overloads map each report type to its fiscal operation, so a Report type without an overload
// does not compile.
boost::asio::awaitable<backend::fiscal::Ffd2Result> register_shift_report(const backend::Backend& backend,
                                                                          d2::OpenShift report, bool print) {
  co_return co_await backend::fiscal::open_shift(backend, std::move(report), print);
}
boost::asio::awaitable<backend::fiscal::Ffd2Result> register_shift_report(const backend::Backend& backend,
                                                                          d2::CloseShift report, bool print) {
  co_return co_await backend::fiscal::close_shift(backend, std::move(report), print);
}

template <class Report>
boost::asio::awaitable<ApiResult<std::string>> shift_xml(const ServiceContext& context, ShiftRequestV3 request) {
  if (auto connected = co_await connect_backend(context); !connected) co_return std::unexpected(connected.error());
  if (auto known = check_device_id(context.open_devices, request.device_id); !known) {
    co_return std::unexpected(known.error());
  }
  const auto& backend = context.service_object;
  if (auto fits = co_await check_ffd(backend, false); !fits) co_return std::unexpected(fits.error());

  Report report;
  auto input = data::v3::read_cashier(request.request_xml);
  if (!input) co_return std::unexpected(input.error());
  // The cashier table's fields are moved in; an absent address or place is filled from the
  // registration below.
  report.operator_ = std::move(input->cashier_name);
  report.operatorInn = std::move(input->cashier_inn);
  report.retailAddress = std::move(input->sale_address);
  report.retailPlace = std::move(input->sale_location);

  auto registration = co_await registration_data(context);
  // The registration error is moved into the result as it is, with no ApiError conversion.
  if (!registration) co_return std::unexpected(std::move(registration.error()));
  report.user = registration->user;
  if (!report.retailAddress) report.retailAddress = registration->retailAddress;
  if (!report.retailPlace) report.retailPlace = registration->retailPlace;

  // Shift reports print by default only when the service setting says so; false is the default
  // passed here.
  const bool print = co_await should_print(backend, false);
  auto result = co_await register_shift_report(backend, std::move(report), print);
  if (!result) co_return std::unexpected(ApiError(std::move(result.error())));
  // Registered: from here on the result is a success (see the header).

  const auto& registered = result->registration;
  const auto number = registered.document_number;
  const auto* document = helpers::registered_as<Report>(registered, kShiftsLogTarget);
  OutputParametersRecord table;
  // The drive's signs need the read-back document; without it they are left out.
  if (document) helpers::copy_drive_signs(table, *document);
  // The state code is set from the report type rather than read back from the drive: 2 after
  // opening, 1 after closing.
  if constexpr (std::is_same_v<Report, d2::OpenShift>) {
    table.shift_state = 2;
  } else {
    table.shift_state = 1;
    if (auto cash = co_await cash_balance(backend); cash) {
      table.cash_balance = *cash;
    } else {
      helpers::log_after_registration(kShiftsLogTarget, number,
                                      "the shift was closed but its cash balance was not read", cash.error());
    }
    // The counters are read only when the closing document was read back, since they are taken
    // from it.
    if (document) co_await helpers::closed_shift_counters(backend, table, *document, number, kShiftsLogTarget);
  }
  co_return helpers::written_output_table(table, number, kShiftsLogTarget);
}

}  // namespace

boost::asio::awaitable<ApiResult<std::string>> open_shift_xml(const ServiceContext& context, ShiftRequestV3 request) {
  co_return co_await shift_xml<d2::OpenShift>(context, std::move(request));
}

boost::asio::awaitable<ApiResult<std::string>> close_shift_xml(const ServiceContext& context,
                                                               ShiftRequestV3 request) {
  co_return co_await shift_xml<d2::CloseShift>(context, std::move(request));
}

boost::asio::awaitable<std::string> open_shift(const ServiceContext& context, ShiftRequestV3 request) {
  // The guard lives until the coroutine returns, so the lock covers the registration and building
  // the reply.
  auto guard = co_await context.service_object.lock_kkt();
  co_return response::response_xml(co_await open_shift_xml(context, std::move(request)));
}

boost::asio::awaitable<std::string> close_shift(const ServiceContext& context, ShiftRequestV3 request) {
  auto guard = co_await context.service_object.lock_kkt();
  co_return response::response_xml(co_await close_shift_xml(context, std::move(request)));
}

}  // namespace tessel_service::api::v3
