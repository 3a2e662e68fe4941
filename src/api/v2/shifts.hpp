#pragma once
// Interface 2's shift opening and closing: the FFD 1.05 shift report registered through the
// fiscal operations (read back, stored, printed unless "1c_print_flag" is "none"), answered with
// the drive's state after it (the FN state table) and the report's shift and document numbers.
//
// Steps: connect, id check, the drive's format (FFD 1.05 only), the registration data (the
// user's name, address and place; none: "ФН не зарегистрирован."), then the cashier table, the
// print decision, and the fiscal operation under the register lock for its own duration.
//
// Once the drive has registered the report, nothing turns the reply into an error: a document
// not read back or of another kind is logged at error level with its number and answered as
// registered from what is known (the number; shift 0 and no signs when unknown).

#include <boost/asio/awaitable.hpp>

#include <string>

#include "api/requests.hpp"
#include "api/service_context.hpp"

namespace tessel_service::api::v2 {

boost::asio::awaitable<std::string> open_shift(const ServiceContext& context, ShiftRequest request);
boost::asio::awaitable<std::string> close_shift(const ServiceContext& context, ShiftRequest request);

}  // namespace tessel_service::api::v2
