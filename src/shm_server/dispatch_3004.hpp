#pragma once
// The request handler of the v3 channel: each request is one interface 3.4 command (JSON text),
// run by the same operation that serves the HTTP 1C route.
//   1. a request that is not UTF-8 text gets {"status":"error","code":400,"reason":"Ошибка разбора
//      тела запроса."} and nothing is logged or run;
//   2. at debug level, "sh_mem_3: " and the text with the customer data masked (the masking runs
//      only when the line is written);
//   3. handle_task runs the command to completion on the service's runtime, blocking the
//      channel's thread; reading the command is the operation's part;
//   4. at debug level, "sh_mem_3 resp: " and the reply, unmasked; the reply goes out unchanged.
// Lines go to "tessel_service::shared_mem_3004". It never fails. An operation that ends by an
// exception (the runtime stopping under it) is answered with the error envelope of code 500 and
// "Ошибка выполнения запроса.", after an error record, so the channel's thread goes on serving.

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "api/service_context.hpp"
#include "shared_memory/channel.hpp"

namespace tessel_service::shared_mem_3004 {

inline constexpr std::string_view kLogTarget = "tessel_service::shared_mem_3004";

// The command run as a task of its own on the runtime (on a clone of `context`), so it ends its
// work even when nobody waits for it any more.
boost::asio::awaitable<std::string> handle_task(const ServiceContext& context, std::string request);

// Runs one request on `context` and gives the reply text.
std::string dispatch(const ServiceContext& context, std::string request);

// A RequestHandler of the v3 channel: `context` (a clone of its own) served through dispatch.
std::unique_ptr<tessel_shared_memory::RequestHandler> command_handler(ServiceContext context);

}  // namespace tessel_service::shared_mem_3004
