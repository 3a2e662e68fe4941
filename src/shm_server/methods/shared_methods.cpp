// The methods every interface shares, each with its "v3:" twin: ping, get_parameters,
// set_parameter, open, close, open_cash_drawer, get_line_length.

#include "api/shared_commands.hpp"
#include "shm_server/method_table.hpp"

namespace tessel_service::shared_mem {

namespace {

// Completes without awaiting: the reply text comes straight from api::ping.
Operation ping_method(const ServiceContext&) { co_return api::ping(); }

// Each wrapper passes the record's fields to the api call as its own arguments, moving them out of
// the record that the coroutine owns.
Operation set_parameter_method(const ServiceContext& context, api::SetParameterRequest request) {
  co_return co_await api::set_parameter(context, std::move(request.name), std::move(request.value));
}

Operation close_method(const ServiceContext& context, api::CloseRequest request) {
  co_return co_await api::close(context, std::move(request.device_id));
}

Operation open_cash_drawer_method(const ServiceContext& context, api::OpenCashDrawerRequest request) {
  co_return co_await api::open_cash_drawer(context, std::move(request.device_id));
}

Operation get_line_length_method(const ServiceContext& context, api::GetLineLengthRequest request) {
  co_return co_await api::get_line_length(context, std::move(request.device_id));
}

}  // namespace

void register_shared_methods(MethodTable& table) {
  // add_twins gives each plain name and its v3 twin one handler, both logged under the plain name.
  table.add_twins("ping", without_record<&ping_method>());
  // get_parameters and open already take only the context, so they serve as operations directly,
  // and any body sent to them is ignored.
  table.add_twins("get_parameters", without_record<&api::get_parameters>());
  table.add_twins("set_parameter", with_record<text_schema::SetParameter, &set_parameter_method>());
  table.add_twins("open", without_record<&api::open>());
  table.add_twins("close", with_record<text_schema::Close, &close_method>());
  table.add_twins("open_cash_drawer", with_record<text_schema::OpenCashDrawer, &open_cash_drawer_method>());
  table.add_twins("get_line_length", with_record<text_schema::GetLineLength, &get_line_length_method>());
}

}  // namespace tessel_service::shared_mem
