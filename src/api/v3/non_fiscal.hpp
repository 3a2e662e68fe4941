#pragma once
// Interface 3's X report and cash deposit or withdrawal (helpers/non_fiscal.hpp); the request's
// request_xml is not read.

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

#include "api/requests.hpp"
#include "api/service_context.hpp"
#include "api/v3/log_target.hpp"

namespace tessel_service::api::v3 {

boost::asio::awaitable<std::string> print_x_report(const ServiceContext& context, PrintXReportRequestV3 request);
boost::asio::awaitable<std::string> cash_income_outcome(const ServiceContext& context, CashIncomeOutcomeRequestV3 request);

}  // namespace tessel_service::api::v3
