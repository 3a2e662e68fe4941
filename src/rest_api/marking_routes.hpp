#pragma once
// The "Marking" group: the code registration session, code checks and their results, the
// confirmation, the key update and the barcode classification. Both sides log under
// "rest_api::marking_routes".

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

// POST /Marking/<command>, answering every request it gets. The body is taken as text (bad UTF-8
// as U+FFFD) and logged
//   debug [rest_api::marking_routes] POST /Marking/<command> <body>
// then the command is looked up by its exact name: "openSession", "closeSession", "check",
// "checkSync", "confirm", "updateKeys", "parseBarcode"; any other gets an empty 404 and nothing
// more is logged. All but "parseBarcode" wait for the register lock (Backend::lock_kkt) and hold
// it from before the body is read until the reply text is built. The reply text is logged
//   debug [rest_api::marking_routes] POST /Marking/<command> -> <reply text>
// and sent with status 200; a failed operation or an unreadable body is an error envelope.
boost::asio::awaitable<http_server::Reply> post_marking(std::string command, std::string body,
                                                        backend::Backend backend);

// "done", "inProgress" or "noResponse".
std::string_view state_text(backend::marking::ProcessingResult::State state);

// The JSON object of a processing result, keys in the order above.
void write_processing_result(std::string& out, const backend::marking::ProcessingResult& result);

}  // namespace rest_api::marking_routes
