#pragma once
// Interface 2's report on the current state of settlements: the FFD 1.05 report registered
// through the fiscal operation (under the register lock for its own duration), read back,
// stored and printed unless "1c_print_flag" is "none"; answered with the FN state table of the
// unsent documents in "shift_status_xml". The request's operator_info_xml is not read. Once the
// report is registered the reply is a success: a document not read back or of another kind is
// logged at error level with its number and the table is left empty.

#include <boost/asio/awaitable.hpp>

#include <string>

#include "api/requests.hpp"
#include "api/service_context.hpp"

namespace tessel_service::api::v2 {

boost::asio::awaitable<std::string> process_current_state_report(const ServiceContext& context,
                                                                 ProcessCurrentStateReportRequest request);

}  // namespace tessel_service::api::v2
