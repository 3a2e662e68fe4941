/*
 * Answers interface 3's current-status request by filling one OutputParameters record from the
 * device reads and the cash balance and returning its XML. Any failed step returns an error reply
 * at once, with no partial table.
 */
#include "api/v3/status.hpp"

#include "api/data/common/output_tables.hpp"
#include "api/helpers/drive_reads.hpp"
#include "api/open_devices.hpp"
#include "api/response/response.hpp"
#include "api/shared_commands.hpp"
#include "api/steps.hpp"
#include "kkt_device/status_reads.hpp"

namespace tessel_service::api::v3 {

boost::asio::awaitable<std::string> get_current_status(const ServiceContext& context,
                                                       GetCurrentStatusRequestV3 request) {
  if (auto connected = co_await connect_backend(context); !connected) co_return error_reply(connected.error());
  if (auto known = check_device_id(context.open_devices, request.device_id); !known) {
    co_return error_reply(known.error());
  }
  data::common::OutputParametersRecord record;
  // The exchange status is read after the cash balance, in a frame of its own: a balance that
  // cannot be read is answered before the exchange is asked.
  auto reads = co_await kkt_device::read_current_status(context.device, kkt_device::ExchangeRead::skip);
  if (!reads) co_return error_reply(ApiError(std::move(reads.error())));
  record.check_number = reads->status.last_document_number;
  // The archive flag is taken before the cash balance is read; it decides whether the exchange
  // status is asked for.
  const bool archive = reads->archive();
  if (reads->shift) {
    record.shift_number = reads->shift->parameters.shift_number;
    record.shift_closing_check_number = reads->shift->parameters.receipt_number;
    record.shift_state = helpers::shift_state_code(reads->shift->state);
  } else {
    // Without shift data the shift number and the closing check number are 0 and the state code is
    // 1.
    record.shift_number = 0;
    record.shift_closing_check_number = 0;
    record.shift_state = 1;
  }
  auto cash = co_await cash_balance(context.service_object);
  // Unlike the settlement report, a cash balance that cannot be read ends the request.
  if (!cash) co_return error_reply(cash.error());
  record.cash_balance = *cash;
  // In the archive phase the backlog fields stay unset.
  if (!archive) {
    auto exchange = co_await kkt_device::ofd::get_exchange_status(context.device);
    if (!exchange) co_return error_reply(ApiError(std::move(exchange.error())));
    const auto waiting = helpers::backlog(*exchange);
    record.backlog_documents_counter = waiting.count;
    record.backlog_document_first_number = waiting.first_number;
    record.backlog_document_first_date_time = waiting.first_date_time;
  }
  co_return response::response_xml(data::common::write_output_parameters(record));
}

}  // namespace tessel_service::api::v3
