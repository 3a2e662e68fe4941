#pragma once
// Interface 2's X report and cash deposit or withdrawal (helpers/non_fiscal.hpp); the request's
// operator_info_xml is not read.

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

#include "api/requests.hpp"
#include "api/service_context.hpp"
#include "api/v2/log_target.hpp"

namespace tessel_service::api::v2 {

boost::asio::awaitable<std::string> print_x_report(const ServiceContext& context, PrintXReportRequest request);
boost::asio::awaitable<std::string> cash_income_outcome(const ServiceContext& context, CashIncomeOutcomeRequest request);

}  // namespace tessel_service::api::v2
