/*
 * Forwards interface 2's X report and cash deposit or withdrawal to the shared helpers. Only the
 * device id, the amount and this namespace's log target are passed on.
 */
#include "api/v2/non_fiscal.hpp"

#include "api/helpers/non_fiscal.hpp"

namespace tessel_service::api::v2 {

boost::asio::awaitable<std::string> print_x_report(const ServiceContext& context, PrintXReportRequest request) {
  co_return co_await helpers::print_x_report(context, std::move(request.device_id), kLogTarget);
}

boost::asio::awaitable<std::string> cash_income_outcome(const ServiceContext& context,
                                                        CashIncomeOutcomeRequest request) {
  co_return co_await helpers::cash_in_out(context, std::move(request.device_id), request.amount, kLogTarget);
}

}  // namespace tessel_service::api::v2
