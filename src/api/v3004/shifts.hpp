#pragma once
// Interface 3.4's shift opening, shift closing and settlement-state report. Steps: connect, the
// device id, the register lock (taken once, held to the end), the drive's format. On an FFD 1.05
// drive the interface 3 operation runs under the held lock and its table is the reply. On an
// FFD 1.2 drive: the cashier table, the registration data (none: "ФН не зарегистрирован."), the
// FFD 1.2 document (cashier, user name, the table's address and place or the registered ones),
// the print decision ("1c_print_flag" "none" prints nothing), the fiscal operation, and the
// OutputParameters table from the read-back document: opening ShiftState 2 and the drive's
// warnings; closing ShiftState 1, cash balance, backlog and the shift's counters; report the
// register's shift state (1 closed, 2 open, 3 past 24 hours; 1 when it cannot be read, logged
// "cannot get shift state: "), cash balance and backlog.
//
// Once the drive has registered the document the reply is a success: a read-back that is missing
// or of another kind, a cash balance or counters that cannot be read are logged at error level
// with the document number, and the table holds what is known.

#include <boost/asio/awaitable.hpp>

#include <string>

#include "api/requests.hpp"
#include "api/service_context.hpp"

namespace tessel_service::api::v3004 {

boost::asio::awaitable<std::string> open_shift(const ServiceContext& context, ShiftRequestV3 request);
boost::asio::awaitable<std::string> close_shift(const ServiceContext& context, ShiftRequestV3 request);
boost::asio::awaitable<std::string> current_state_report(const ServiceContext& context,
                                                         ReportCurrentStatusOfSettlementsRequestV3 request);

}  // namespace tessel_service::api::v3004
