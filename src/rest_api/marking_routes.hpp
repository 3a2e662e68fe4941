#pragma once
// The GET side of the "Marking" group: the result of the current code request.

#include <boost/asio/awaitable.hpp>

#include <string>

#include "backend/backend.hpp"
#include "backend/marking/codes.hpp"
#include "http_server/message.hpp"

namespace rest_api::marking_routes {

// GET /Marking/<command>: "getResult" answers, under the register lock, the processing result of
// the current code request:
//   {"status":"ok","response":{"status":"done"|"inProgress"|"noResponse","uid":…,"result":…,
//    "checkMarkingCodeResult":…,"productStatus":…|null,"requestProcessingCode":…}}
// or the error envelope of the refusal; any other command gets an empty 404.
boost::asio::awaitable<http_server::Reply> get_marking(std::string command, backend::Backend backend);

// The JSON object of a processing result, keys in the order above.
void write_processing_result(std::string& out, const backend::marking::ProcessingResult& result);

}  // namespace rest_api::marking_routes
