#pragma once
// Interface 2's register data: one Parameters element with the register's identity, the drive's
// state and the registration data the register keeps (see kkt_data_table for the order).

#include <boost/asio/awaitable.hpp>

#include <string>

#include "api/error.hpp"
#include "api/helpers/register_data.hpp"
#include "api/requests.hpp"
#include "api/service_context.hpp"

namespace tessel_service::api::v2 {

// Checks the id (no register exchange for an unknown one), reads the register data (no connect)
// and replies {"kkt_data_xml":…}; a failed read is KktError and ends the reads.
boost::asio::awaitable<std::string> get_kkt_data(const ServiceContext& context, GetKktDataRequest request);

// The table, attributes from FFDVersionFN to FNSWebSite; without registration data only
// FFDVersionFN, FFDVersionKKT, KKTSerialNumber, Fiscal and FNSerialNumber.
ApiResult<std::string> kkt_data_table(const helpers::RegisterData& data);

}  // namespace tessel_service::api::v2
