#pragma once
// Interface 3's register data: the same reads as interface 2's, another table (the interface 3
// names, in their order, still under a Parameters element).

#include <boost/asio/awaitable.hpp>

#include <string>

#include "api/error.hpp"
#include "api/helpers/register_data.hpp"
#include "api/requests.hpp"
#include "api/service_context.hpp"

namespace tessel_service::api::v3 {

// Checks the id (no register exchange for an unknown one), reads the register data (no connect)
// and replies {"kkt_data_xml":…}; a failed read is KktError and ends the reads.
boost::asio::awaitable<std::string> get_kkt_data(const ServiceContext& context, GetKktDataRequest request);

// The table, attributes from KKTNumber to SenderEmail; without registration data only
// KKTSerialNumber, Fiscal, FFDVersionFN, FFDVersionKKT and FNSerialNumber.
ApiResult<std::string> kkt_data_table(const helpers::RegisterData& data);

}  // namespace tessel_service::api::v3
