/*
 * Answers interface 2's fiscal-drive operation. It connects the backend first, then registers from
 * the table that read_fiscal_parameters reads, and wraps either outcome with response::empty.
 */
#include "api/data/v2/fiscal_parameters.hpp"
#include "api/fiscal_drive_operation.hpp"
#include "api/response/response.hpp"
#include "api/steps.hpp"
#include "api/v2/log_target.hpp"
#include "api/v2/operations.hpp"

namespace tessel_service::api::v2 {

boost::asio::awaitable<std::string> do_fiscal_storage_operation(const ServiceContext& context,
                                                                DoFiscalStorageOperationRequest request) {
  auto connected = co_await connect_backend(context);
  // A failed connect is the reply, and nothing is read or registered after it.
  if (!connected) co_return response::empty(connected);
  co_return response::empty(co_await register_from_table(context, request, &data::v2::read_fiscal_parameters, kLogTarget));
}

}  // namespace tessel_service::api::v2
