// The rows of the operations every interface shares: setParameter, close, openCashDrawer,
// getLineLength.

#include "api/shared_commands.hpp"
#include "api/v3004/dispatch.hpp"

namespace tessel_service::api::v3004 {

namespace {

boost::asio::awaitable<std::string> set_parameter_row(const ServiceContext& context, CommandV3004 command) {
  auto& request = command.record<SetParameterRequest>();
  co_return co_await set_parameter(context, std::move(request.name), std::move(request.value));
}

boost::asio::awaitable<std::string> close_row(const ServiceContext& context, CommandV3004 command) {
  co_return co_await close(context, std::move(command.record<CloseRequest>().device_id));
}

boost::asio::awaitable<std::string> open_cash_drawer_row(const ServiceContext& context, CommandV3004 command) {
  co_return co_await open_cash_drawer(context, std::move(command.record<OpenCashDrawerRequest>().device_id));
}

boost::asio::awaitable<std::string> get_line_length_row(const ServiceContext& context, CommandV3004 command) {
  co_return co_await get_line_length(context, std::move(command.record<GetLineLengthRequest>().device_id));
}

}  // namespace

void register_shared_rows(DispatchTable& table) {
  table.add(CommandNumber::set_parameter, &set_parameter_row);
  table.add(CommandNumber::close, &close_row);
  table.add(CommandNumber::open_cash_drawer, &open_cash_drawer_row);
  table.add(CommandNumber::get_line_length, &get_line_length_row);
}

}  // namespace tessel_service::api::v3004
