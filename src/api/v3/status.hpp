#pragma once
// Interface 3's current status (also the 3.4 command "getCurrentStatus"): the OutputParameters
// table with the shift, the last fiscal document, the cash balance and the documents waiting for
// the operator. It connects the service first; the drive's status and shift reads share one
// operation frame of the device, the exchange status (after the cash balance) has its own.

#include <boost/asio/awaitable.hpp>

#include <string>

#include "api/requests.hpp"
#include "api/service_context.hpp"

namespace tessel_service::api::v3 {

// Connect, id check, drive status; outside the archive phase the shift parameters and state;
// the cash balance (its failure is answered before the exchange status is read); outside the
// archive phase the exchange status. The request's XML is not read. Reply: {"response_xml":…}.
boost::asio::awaitable<std::string> get_current_status(const ServiceContext& context,
                                                       GetCurrentStatusRequestV3 request);

}  // namespace tessel_service::api::v3
