/*
 * Runs interface 3's fiscal-drive operation. A failed connect becomes InitError. Otherwise the
 * request goes to register_from_table with read_parameters_fiscal as the table reader, and the
 * outcome is wrapped by response::empty.
 */
#include "api/data/v3/parameters_fiscal.hpp"
#include "api/fiscal_drive_operation.hpp"
#include "api/response/response.hpp"
#include "api/system.hpp"
#include "api/v3/log_target.hpp"
#include "api/v3/operations.hpp"

namespace tessel_service::api::v3 {

boost::asio::awaitable<std::string> do_fiscal_storage_operation(const ServiceContext& context,
                                                                DoFiscalStorageOperationRequest request) {
  if (auto connected = co_await system::connect(context); !connected) {
    co_return response::empty(std::unexpected(ApiError::InitError{}));
  }
  co_return response::empty(co_await register_from_table(context, request, &data::v3::read_parameters_fiscal, kLogTarget));
}

}  // namespace tessel_service::api::v3
