/*
 * Reads the register's registration data, writes a registered document's output table with a
 * fallback, formats fiscal signs, pulses the cash drawer for cash payments, and logs requests with
 * their XML masked. log_request is defined here rather than in the header, so the two explicit
 * instantiations at the end are the only forms other files can link against: its receipt and
 * correction requests.
 */
#include "api/receipt_steps.hpp"

#include <fmt/format.h>

#include "api/helpers/registered.hpp"
#include "api/requests.hpp"
#include "kkt_device/printing.hpp"
#include "kkt_device/registration_parameters.hpp"
#include "misc_util/sensetive_info.hpp"

namespace tessel_service::api {

boost::asio::awaitable<ApiResult<transform::RegistrationData>> registration_data(const ServiceContext& context) {
  auto read = co_await kkt_device::read_registration_parameters(context.device);
  if (!read) co_return std::unexpected(ApiError(std::move(read.error())));
  // The read can succeed with no data, which means the drive is not registered; that case becomes
  // FiscalStorageIsNotRegistered instead of a KKT error.
  if (!*read) co_return std::unexpected(ApiError::FiscalStorageIsNotRegistered{});
  co_return std::move(**read);
}

ApiResult<std::string> registered_output_table(data::common::DocumentOutputParametersRecord record,
                                               std::string_view log_target) {
  auto table = data::common::write_document_output_parameters(record);
  if (table) return table;
  // The log line carries CheckNumber 0 when the record has none. Clearing the address and
  // date-time text attributes and writing again gives the fallback table, and the second write's
  // result is returned as it comes.
  helpers::log_after_registration(log_target, record.check_number.value_or(0),
                                  "the reply table is written without its texts", table.error());
  record.address_site_inspections.reset();
  record.date_time.reset();
  return data::common::write_document_output_parameters(record);
}

std::string fiscal_sign_text(std::uint32_t sign, FiscalSignForm form) {
  // ten_digits pads to ten places with zeros, so 123 gives "0000000123"; decimal gives "123".
  return form == FiscalSignForm::ten_digits ? fmt::format("{:010}", sign) : std::to_string(sign);
}

boost::asio::awaitable<void> open_drawer_for_cash(const ServiceContext& context, std::string_view target,
                                                  std::optional<std::uint64_t> cash_total) {
  // Absent cash and a zero cash total both skip the drawer and the log line.
  if (!cash_total || *cash_total == 0) co_return;
  util::log::get(target).debug("Открытие денежного ящика, т. к. оплата наличными");
  (void)co_await kkt_device::open_cash_drawer(context.device);
}

template <class Request>
void log_request(std::string_view target, std::string_view prefix, const Request& request) {
  auto& log = util::log::get(target);
  // Returning here skips the copy and the masking when debug lines would be dropped anyway.
  if (!log.should_log(spdlog::level::debug)) return;
  Request masked = request;
  // The requires-expression picks the field by the request's type: a request with receipt_data_xml
  // is a receipt, any other is taken to carry receipt_correction_data_xml. Only the copy is
  // masked, so the caller's request keeps its text.
  if constexpr (requires { masked.receipt_data_xml; }) {
    masked.receipt_data_xml = misc_util::sensetive_info::mask(request.receipt_data_xml).str();
  } else {
    masked.receipt_correction_data_xml = misc_util::sensetive_info::mask(request.receipt_correction_data_xml).str();
  }
  log.debug("{}{}", prefix, debug_string(masked));
}

// Without these two instantiations, callers in other files would fail to link, since the template
// body is only visible here.
template void log_request(std::string_view, std::string_view, const ProcessReceiptRequest&);
template void log_request(std::string_view, std::string_view, const ProcessReceiptCorrectionRequest&);

}  // namespace tessel_service::api
