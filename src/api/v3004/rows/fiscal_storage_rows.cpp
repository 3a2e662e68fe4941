// The row of the fiscal-drive operation: doFiscalStorageOperation.

#include "api/response/response.hpp"
#include "api/v3004/dispatch.hpp"
#include "api/v3004/fiscal_storage.hpp"

namespace tessel_service::api::v3004 {

namespace {

boost::asio::awaitable<std::string> do_fiscal_storage_operation_row(const ServiceContext& context,
                                                                    CommandV3004 command) {
  // Unpacks the command's record as a DoFiscalStorageOperationRequest and passes the operation's
  // result through response::empty to form the reply.
  co_return response::empty(
      co_await do_fiscal_storage_operation(context, command.record<DoFiscalStorageOperationRequest>()));
}

}  // namespace

void register_fiscal_storage_rows(DispatchTable& table) {
  // Binds the row to do_fiscal_storage_operation's command number in the table.
  table.add(CommandNumber::do_fiscal_storage_operation, &do_fiscal_storage_operation_row);
}

}  // namespace tessel_service::api::v3004
