#pragma once
// Interface 3's shift opening and closing: the FFD 1.05 shift report registered through the
// fiscal operations (read back, stored, printed unless "1c_print_flag" is "none"), answered with
// the OutputParameters table: the shift's number, date, state and the drive's warnings; on
// closing also the cash balance after it, the unsent documents and the shift's check counters.
//
// Steps: connect, id check, the drive's format (FFD 1.05 only), the cashier table (read before
// the registration data, unlike interface 2; its address and place replace the registered ones),
// the registration data (none: "ФН не зарегистрирован."), the print decision, the fiscal
// operation.
//
// Locks: the *_xml forms take no register lock: their caller holds Backend::lock_kkt (the 3.4
// handler runs them under its guard). open_shift and close_shift take it around their *_xml
// call.
//
// Once the drive has registered the report, nothing turns the result into an error: a document
// not read back or of another kind, a cash balance or counters that cannot be read are logged at
// error level with the document number, and the table holds what is known (ShiftState always;
// without a read-back document no number, date, signs or counters).

#include <boost/asio/awaitable.hpp>

#include <string>

#include "api/error.hpp"
#include "api/requests.hpp"
#include "api/service_context.hpp"

namespace tessel_service::api::v3 {

boost::asio::awaitable<ApiResult<std::string>> open_shift_xml(const ServiceContext& context, ShiftRequestV3 request);
boost::asio::awaitable<ApiResult<std::string>> close_shift_xml(const ServiceContext& context, ShiftRequestV3 request);

// {"response_xml":…} of the *_xml form, run under the register lock.
boost::asio::awaitable<std::string> open_shift(const ServiceContext& context, ShiftRequestV3 request);
boost::asio::awaitable<std::string> close_shift(const ServiceContext& context, ShiftRequestV3 request);

}  // namespace tessel_service::api::v3
