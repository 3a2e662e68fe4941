#pragma once
// The fiscal-drive operation of interfaces 2 and 3 after their own connect step: check the device
// id and that the drive works in FFD 1.05; refuse an operation type other than 1, 2 or 3
// (UnknownOperation, before the table is read); read the interface's registration table; build
// the FFD 1.05 record (registration_reports.hpp); check types 1 and 2 (report_checks.hpp); decide
// printing (only "1c_print_flag" "none" stops it); and run the fiscal operation under the register
// lock, held for its duration only. Once the document is registered the operation succeeds: a
// later failure was logged with the document's number by the fiscal operation, and a read-back of
// another kind is logged here, under `log_target`, with the number (the reply has no place for it).

#include <boost/asio/awaitable.hpp>

#include <string_view>

#include "api/data/registration_parameters.hpp"
#include "api/error.hpp"
#include "api/requests.hpp"
#include "api/service_context.hpp"

namespace tessel_service::api {

using RegistrationTableReader = ApiResult<data::RegistrationParameters> (*)(std::string_view xml);

boost::asio::awaitable<ApiResult<void>> register_from_table(const ServiceContext& context,
                                                           const DoFiscalStorageOperationRequest& request,
                                                           RegistrationTableReader read_table,
                                                           std::string_view log_target);

}  // namespace tessel_service::api
