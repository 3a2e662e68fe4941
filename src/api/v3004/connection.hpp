#pragma once
// Interface 3.4's "open" and "getParameters": interface 2/3's, plus the register's second
// connection record, the marking system's (ISM) address, beside the operator's; and "open"
// issues no id to a register that does not speak interface 3.4.

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

#include "api/service_context.hpp"

namespace tessel_service::api::v3004 {

inline constexpr std::string_view kNoV3004Support = "ККТ не поддерживает требования версии 3.4.";

// Connects the service, refuses a register without interface 3.4 support (code 1, no id used
// up), issues an id (kept whatever follows), then writes the operator and the ISM records the
// driver parameters want where they differ from the register's (open_writes_ofd_address for
// both). Reply {"device_id":…}; a failed read or write is KktError.
boost::asio::awaitable<std::string> open(const ServiceContext& context);

// Reads both records (a failed read counts as none, unreported), stores what the register has
// into "ofdAddress"/"ofdPort" and "ismAddress"/"ismPort", and replies {"data_xml":…} with the
// operator and ISM groups, the register's values as defaults.
boost::asio::awaitable<std::string> get_parameters(const ServiceContext& context);

}  // namespace tessel_service::api::v3004
