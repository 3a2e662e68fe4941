#pragma once
// Interface 3.4's register data: interface 3's reads plus the drive's format versions, a table
// of its own (the marking, pawnshop and insurance flags, the formats the drive and the register
// speak).

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

#include "api/error.hpp"
#include "api/helpers/register_data.hpp"
#include "api/requests.hpp"
#include "api/service_context.hpp"
#include "kkt_device/fs_state.hpp"
#include "kkt_device/info.hpp"

namespace tessel_service::api::v3004 {

// The register speaks interface 3.4 when the version text of its identification, trimmed, is
// exactly "002".
bool supports_v3004(const kkt_device::KktInfo& info);

// The drive's format as 1C names it: the version in force, or the supported one while none is in
// force; 4 "1.2", 3 "1.1", anything else (none reported, a failed read included) "1.0".
std::string fn_ffd_version_text(const std::optional<kkt_device::FfdVersions>& versions);

// Checks the id (no register exchange for an unknown one), reads the register data without
// connecting the service or taking the register lock, and replies {"kkt_data_xml":…}. A failed
// format read counts as "1.0"; any other failed read is KktError.
boost::asio::awaitable<std::string> get_kkt_data(const ServiceContext& context, GetKktDataRequest request);

// The "Parameters" table, KKTNumber to SenderEmail, absent values left out.
ApiResult<std::string> kkt_data_table(const helpers::RegisterData& data,
                                      const std::optional<kkt_device::FfdVersions>& versions);

}  // namespace tessel_service::api::v3004
