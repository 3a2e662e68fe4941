#pragma once
// The two operations that need no open device: the driver's version (interface 3 and the 3.4
// command "getVersion") and the device test (interfaces 2, 3 and the 3.4 command "test").
// Neither checks a device id nor connects the service; each returns its whole reply text.

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "api/service_context.hpp"

namespace tessel_service::api {

inline constexpr std::string_view kDriverVersion = "4.0.2";

namespace v3 {
// {"status":"ok","response":{"version":"4.0.2"}}, whatever the register's state.
std::string get_version();
}  // namespace v3

// Asks the register for its identity (one read) and replies with its description as a JSON
// string; a register failure is KktError (code 100, logged).
boost::asio::awaitable<std::string> test(const ServiceContext& context);

// "ККТ <model>, ЗН <serial>": each part trimmed of white space and left out when absent, the
// ", " only between the two; neither gives "".
std::string device_description(const std::optional<std::string>& model, const std::optional<std::string>& serial);

}  // namespace tessel_service::api
