#pragma once
// The 3.4 command "doFiscalStorageOperation": registers the register with its fiscal drive (type
// 1), registers changed registration parameters (2) or closes the drive (3) from the
// "ParametersFiscal" table, in FFD 1.05 or FFD 1.2.
//
// Steps: connect, the device id, the register lock (held from here to the end, once), the table
// (data/v3004/parameters_fiscal.hpp), the format version ("FFDVersion": none or "1.0.5" FFD 1.05,
// "1.2" FFD 1.2, any other a ValidationError, for every type), the type (other than 1-3:
// UnknownOperation; 3 takes the drive's own version instead of the table's), the record
// (registration_reports.hpp; logged at debug level as "ffd 1.2: " or "ffd 1.05: " and its JSON
// when debug is on), its check (types 1 and 2), the print decision ("1c_print_flag" "none" stops
// it) and the fiscal operation. The document registered, the command succeeds.

#include <boost/asio/awaitable.hpp>

#include <string_view>

#include "api/error.hpp"
#include "api/requests.hpp"
#include "api/service_context.hpp"

namespace tessel_service::api::v3004 {

inline constexpr std::string_view kLogTarget = "tessel_service::api::v3004";
inline constexpr std::string_view kFfdVersionMessage = "ККТ поддерживает версии ФФД 1.0.5 и 1.2.";

boost::asio::awaitable<ApiResult<void>> do_fiscal_storage_operation(const ServiceContext& context,
                                                                   const DoFiscalStorageOperationRequest& request);

}  // namespace tessel_service::api::v3004
