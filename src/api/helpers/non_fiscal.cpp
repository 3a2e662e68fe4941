/*
 * Implements the shared X-report and cash operations. Each connects the backend, checks the device
 * id and calls the non-fiscal backend operation. A backend failure becomes the error reply, while
 * a print failure inside a successful result is only logged. signed_kopecks turns 1C's rouble
 * amount into the signed value that picks deposit or withdrawal.
 */
#include "api/helpers/non_fiscal.hpp"

#include <cmath>
#include <limits>

#include "api/open_devices.hpp"
#include "api/response/response.hpp"
#include "api/steps.hpp"
#include "backend/not_fiscal/operations.hpp"
#include "util/log.hpp"

namespace tessel_service::api::helpers {

boost::asio::awaitable<std::string> print_x_report(const ServiceContext& context, std::string device_id,
                                                   std::string_view log_target) {
  if (auto connected = co_await connect_backend(context); !connected) co_return error_reply(connected.error());
  if (auto known = check_device_id(context.open_devices, device_id); !known) co_return error_reply(known.error());
  auto report = co_await backend::not_fiscal::print_x_report(context.service_object, true);
  if (!report) co_return error_reply(ApiError(std::move(report.error())));
  // The report was stored, but printed holds an error when printing failed; the reply stays ok.
  if (!report->printed) {
    util::log::get(log_target).error("Ошибка при печати X-отчёта: {}", report->printed.error().text());
  }
  co_return ok_reply();
}

std::int64_t signed_kopecks(double roubles) {
  // Rounding follows the scaling in floating point, so 1.005 roubles gives 100.49999… and then 100
  // kopecks, not 101.
  const double kopecks = std::round(roubles * 100.0);
  // NaN compares false with both limits, so without this check it would reach the cast. Infinities
  // instead clamp below.
  if (std::isnan(kopecks)) return 0;
  // 2^63 is exact as a double; everything at or beyond it clamps.
  constexpr double kLimit = 9223372036854775808.0;
  // A positive 2^63 does not fit in int64, hence >=; a negative -2^63 fits exactly and maps to min
  // either way.
  if (kopecks >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (kopecks <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(kopecks);
}

boost::asio::awaitable<std::string> cash_in_out(const ServiceContext& context, std::string device_id, double amount,
                                                std::string_view log_target) {
  if (auto connected = co_await connect_backend(context); !connected) co_return error_reply(connected.error());
  if (auto known = check_device_id(context.open_devices, device_id); !known) co_return error_reply(known.error());
  const auto kopecks = signed_kopecks(amount);
  auto& log = util::log::get(log_target);
  log.debug("cash-in-out amount: original {}, x100 {}", amount, kopecks);
  // Zero kopecks goes to cash_income, so an amount of 0 is sent as a deposit.
  if (kopecks >= 0) {
    auto deposited = co_await backend::not_fiscal::cash_income(context.service_object, kopecks);
    if (!deposited) co_return error_reply(ApiError(std::move(deposited.error())));
    if (!*deposited) log.error("Ошибка при печати внесения: {}", deposited->error().text());
  } else {
    const auto withdrawn_kopecks =
        kopecks == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -kopecks;
    auto withdrawn = co_await backend::not_fiscal::cash_outcome(context.service_object, withdrawn_kopecks);
    if (!withdrawn) co_return error_reply(ApiError(std::move(withdrawn.error())));
    if (!*withdrawn) log.error("Ошибка при печати выемки: {}", withdrawn->error().text());
  }
  co_return ok_reply();
}

}  // namespace tessel_service::api::helpers
