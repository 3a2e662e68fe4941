#pragma once
// The dispatcher of the text protocol (text_message.hpp), the request handler of the v1 and v2
// channels. One request at a time on the channel's thread:
//   1. a request that is not UTF-8 text is BodyParse;
//   2. at trace level, "raw request: " and the text with the customer data masked (the masking
//      runs only when the line is written);
//   3. an empty request is BodyParse;
//   4. the first line names the method, the rest is its body;
//   5. a name whose row is unfilled or that the protocol does not know is UnknownCommand;
//   6. the row's handler runs (method_table.hpp);
//   7. an error is logged at info level, "Ошибка выполнения запроса: " and its text, and answered
//      with its status (400 or 500) and no body; a handler's reply goes out with its status;
//   8. at trace level, "response: " with the status and the body's debug form (Some("…")/None).
// All lines go to "tessel_service::shared_mem". It never fails: every outcome is a reply. A
// handler whose operation ends by an exception (the runtime stopping under it) is answered 500,
// after an error record, so the channel's thread goes on serving.

#include <memory>
#include <string>

#include "api/service_context.hpp"
#include "shared_memory/channel.hpp"
#include "shm_server/method_table.hpp"

namespace tessel_service::shared_mem {

// Runs one request on `context` and gives the reply message.
std::string dispatch(const ServiceContext& context, std::string request);
// The same with the rows of `table` in place of the service's table (a test's rows of its own).
std::string dispatch_on(const MethodTable& table, const ServiceContext& context, std::string request);

// A RequestHandler of a text channel: `context` (a clone of its own) served through dispatch.
std::unique_ptr<tessel_shared_memory::RequestHandler> text_handler(ServiceContext context);

}  // namespace tessel_service::shared_mem
