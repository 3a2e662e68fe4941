// The rows of the operations every interface shares: setParameter, close, openCashDrawer,
// getLineLength.

#include "api/shared_commands.hpp"
#include "api/v3004/dispatch.hpp"

namespace tessel_service::api::v3004 {

namespace {

// Each row hands its record's fields to the operation and returns the operation itself: no frame
// of its own.
boost::asio::awaitable<std::string> set_parameter_row(const ServiceContext& context, CommandV3004 command) {
  auto& request = command.record<SetParameterRequest>();
  return set_parameter(context, std::move(request.name), std::move(request.value));
}

boost::asio::awaitable<std::string> close_row(const ServiceContext& context, CommandV3004 command) {
  return close(context, std::move(command.record<CloseRequest>().device_id));
}

boost::asio::awaitable<std::string> open_cash_drawer_row(const ServiceContext& context, CommandV3004 command) {
  return open_cash_drawer(context, std::move(command.record<OpenCashDrawerRequest>().device_id));
}

boost::asio::awaitable<std::string> get_line_length_row(const ServiceContext& context, CommandV3004 command) {
  return get_line_length(context, std::move(command.record<GetLineLengthRequest>().device_id));
}

}  // namespace

void register_shared_rows(DispatchTable& table) {
  table.add(CommandNumber::set_parameter, &set_parameter_row);
  table.add(CommandNumber::close, &close_row);
  table.add(CommandNumber::open_cash_drawer, &open_cash_drawer_row);
  table.add(CommandNumber::get_line_length, &get_line_length_row);
}

}  // namespace tessel_service::api::v3004
