#pragma once
// Interface 3.4's marking-code commands, thin adapters over the marking service
// (backend/marking/codes.hpp): connect, the device id, the register lock (held until the service
// has answered and the table is written), the service's operation; its refusal is BackendError.
//
//   open_marking_session, close_marking_session   reply null
//   request_marking_code     the code request table (data/v3004/marking_request.hpp; malformed:
//                            ReadXmlError, the service not called), asked with waiting allowed;
//                            reply {"response_xml": RequestKMResult Checking, CheckingResult}
//   get_marking_code_result  reply {"response_xml": ProcessingKMResult guid, Result, ResultCode,
//                            [StatusInfo], HandleCode, "request_status": done 0, in progress 1,
//                            no response 2}
//   confirm_marking_code     accepts for confirmation_type 0, rejects for any other; reply null

#include <boost/asio/awaitable.hpp>

#include <string>

#include "api/error.hpp"
#include "api/requests.hpp"
#include "api/service_context.hpp"
#include "backend/marking/codes.hpp"

namespace tessel_service::api::v3004 {

boost::asio::awaitable<std::string> open_marking_session(const ServiceContext& context, DeviceIdRequest request);
boost::asio::awaitable<std::string> close_marking_session(const ServiceContext& context, DeviceIdRequest request);
boost::asio::awaitable<std::string> request_marking_code(const ServiceContext& context, XmlRequest request);
boost::asio::awaitable<std::string> get_marking_code_result(const ServiceContext& context, DeviceIdRequest request);
boost::asio::awaitable<std::string> confirm_marking_code(const ServiceContext& context, ConfirmKMRequest request);

// The two tables.
ApiResult<std::string> request_km_result_table(const backend::marking::CheckReply& reply);
ApiResult<std::string> processing_km_result_table(const backend::marking::ProcessingResult& result);

}  // namespace tessel_service::api::v3004
