#pragma once
// Interface 3's report on the current state of settlements (also the 3.4 command
// "processCurrentStateReport"): the FFD 1.05 report registered through the fiscal operation, its
// address and place from the input table when given, else the registered ones; answered with
// the OutputParameters table: the shift state (1 when its read fails, logged "cannot get shift
// state: …"), the cash balance and the unsent documents.
//
// Locks: current_state_report_xml takes no register lock (its caller holds it);
// process_current_state_report takes it around that call.
//
// Once the report is registered the result is a success: a document not read back or of another
// kind, or a cash balance that cannot be read, is logged at error level with the document number
// and left out of the table.

#include <boost/asio/awaitable.hpp>

#include <string>

#include "api/error.hpp"
#include "api/requests.hpp"
#include "api/service_context.hpp"

namespace tessel_service::api::v3 {

boost::asio::awaitable<ApiResult<std::string>> current_state_report_xml(const ServiceContext& context,
                                                                        ReportCurrentStatusOfSettlementsRequestV3 request);
// {"response_xml":…}.
boost::asio::awaitable<std::string> process_current_state_report(const ServiceContext& context,
                                                                 ReportCurrentStatusOfSettlementsRequestV3 request);

}  // namespace tessel_service::api::v3
