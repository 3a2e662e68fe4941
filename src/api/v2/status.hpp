#pragma once
// Interface 2's current status: the last fiscal document, the shift's number and state, and the
// documents waiting for the operator as the `StatusParameters` table:
//   <?xml version="1.0" encoding="utf-8"?><StatusParameters><Parameters BacklogDocumentsCounter=…
//   [BacklogDocumentFirstNumber=… BacklogDocumentFirstDateTime=…] /></StatusParameters>
// It does not connect the service; the drive's reads share one operation frame of the device.

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

#include "api/error.hpp"
#include "api/helpers/drive_reads.hpp"
#include "api/requests.hpp"
#include "api/service_context.hpp"

namespace tessel_service::api::v2 {

// Checks the id (no register exchange for an unknown one), reads the drive's status, the
// exchange status, the shift parameters and the shift state (the last three skipped in the
// archive phase: shift 0, state 1, a Parameters element without attributes). Reply:
// {"last_fiscal_document_number":…,"shift_number":…,"shift_state":…,"ofd_status_xml":…}.
boost::asio::awaitable<std::string> get_current_status(const ServiceContext& context,
                                                       GetCurrentStatusRequest request);

// The StatusParameters table; no backlog gives a Parameters element without attributes.
ApiResult<std::string> status_parameters(const std::optional<helpers::Backlog>& backlog);

}  // namespace tessel_service::api::v2
