#pragma once
// The non-fiscal documents 1C asks for through interfaces 2 and 3 (and 3.4, which runs the
// interface 3 forms): the X report and the cash deposit or withdrawal. Both interfaces behave
// alike and differ in their log target only. Neither reads the request's XML, and neither takes
// the register lock (as the REST non-fiscal writes). A document that was stored but not printed
// is a success with one error line.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "api/service_context.hpp"

namespace tessel_service::api::helpers {

// Connect, id check, the X report built, stored and printed whatever "1c_print_flag" says; a
// print failure is logged under `log_target` ("Ошибка при печати X-отчёта: …"). Reply: null.
boost::asio::awaitable<std::string> print_x_report(const ServiceContext& context, std::string device_id,
                                                   std::string_view log_target);

// Roubles as signed kopecks: × 100, halves away from zero, clamped to the 64-bit range; NaN 0.
std::int64_t signed_kopecks(double roubles);

// Connect, id check, then the amount in kopecks (logged at debug level: "cash-in-out amount:
// original …, x100 …"): 0 or more deposits it, less withdraws its absolute value. A clamped
// -2^63 has no absolute value: it withdraws the largest amount instead, which the cash box
// refuses as a shortage. Print failures: "Ошибка при печати внесения: " / "Ошибка при печати
// выемки: " at error level. Reply: null.
boost::asio::awaitable<std::string> cash_in_out(const ServiceContext& context, std::string device_id, double amount,
                                                std::string_view log_target);

}  // namespace tessel_service::api::helpers
