#pragma once
// The one entry of interface 3.4: a request text in, the reply text out. The HTTP route
// "/1c/v3004" and the v3 shared-memory channel hand their request text (UTF-8, checked by them)
// to it and send what it returns.
//
// Steps: an empty text gets the parse-failure reply (code 400) without a record; a text that is
// no command (command.hpp) gets it too, after the error record "cannot parse command: " and the
// reading error's description under "tessel_service::api"; otherwise the command's row of the
// dispatch table (dispatch.hpp) runs and its reply goes out unchanged. The handler keeps nothing
// between requests.
//
// Receipts and correction receipts (commands 10 and 11) are logged around their operation at
// debug level under "tessel_service::api::v3004", only when that level is on: "receipt request: "
// (or "receipt correction request: ") and the record's debug form with the customer data of its
// check package masked, then "receipt response: " (or "receipt correction response: ") and the
// reply. The operation always gets the record as it was read.

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

#include "api/service_context.hpp"
#include "api/v3004/command.hpp"
#include "api/v3004/dispatch.hpp"

namespace tessel_service::api {

inline constexpr std::string_view kApiLogTarget = "tessel_service::api";
inline constexpr std::string_view kV3004LogTarget = "tessel_service::api::v3004";

// Runs one request on `context`, which must outlive the returned operation.
boost::asio::awaitable<std::string> handle_v3004(const ServiceContext& context, std::string request);
// The same over `table` instead of the registration list's (tests of the handler's own steps).
boost::asio::awaitable<std::string> handle_v3004(const ServiceContext& context, std::string request,
                                                 const v3004::DispatchTable& table);

// handle_v3004 as a task of its own on the context's runtime, owning both arguments: it runs to
// its end even when the caller stops waiting (a client that left), and only the runtime's
// shut-down drops it. This is the handler the service's 1C route is wired to.
boost::asio::awaitable<std::string> handle_v3004_task(ServiceContext context, std::string request);

// Runs one row on `command` with the debug records of receipts around it (see the top): the
// handler's last step, open to tests.
boost::asio::awaitable<std::string> run_row(const ServiceContext& context,
                                            boost::asio::awaitable<std::string> (*operation)(const ServiceContext&,
                                                                                             CommandV3004),
                                            CommandV3004 command);

}  // namespace tessel_service::api
