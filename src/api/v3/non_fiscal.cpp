/*
 * Forwards interface 3's X report and cash deposit or withdrawal to the shared helpers. Only the
 * device id and, for cash, the amount are passed on, along with kLogTarget.
 */
#include "api/v3/non_fiscal.hpp"

#include "api/helpers/non_fiscal.hpp"

namespace tessel_service::api::v3 {

boost::asio::awaitable<std::string> print_x_report(const ServiceContext& context, PrintXReportRequestV3 request) {
  co_return co_await helpers::print_x_report(context, std::move(request.device_id), kLogTarget);
}

boost::asio::awaitable<std::string> cash_income_outcome(const ServiceContext& context,
                                                        CashIncomeOutcomeRequestV3 request) {
  co_return co_await helpers::cash_in_out(context, std::move(request.device_id), request.amount, kLogTarget);
}

}  // namespace tessel_service::api::v3
