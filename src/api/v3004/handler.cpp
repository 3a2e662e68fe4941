/*
 * Turns one 3.4 request text into a command, finds its number's row in a dispatch table and
 * returns that row's reply. Empty or unreadable texts and numbers without a row are answered
 * before any operation runs. Receipts and correction receipts go through run_row, which writes a
 * masked copy of the record before the row runs and the reply after it, while the row gets the
 * command as read. handle_v3004_task runs the same path as a task of its own on the runtime's
 * executor.
 */
#include "api/v3004/handler.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <utility>

#include "api/response/response.hpp"
#include "api/v3004/dispatch.hpp"
#include "misc_util/sensetive_info.hpp"
#include "util/log.hpp"

namespace tessel_service::api {

namespace {

// Copies `command` with its check package masked, for the debug form.
template <class Request>
std::string masked_debug_form(const Request& request, std::string Request::*xml) {
  // The masking works on a copy, so the caller's record, which the operation gets later, keeps the
  // real values.
  Request copy = request;
  copy.*xml = misc_util::sensetive_info::mask(request.*xml).str();
  return debug_string(copy);
}

// Whether the handler logs the command around its row: receipts and correction receipts, with
// the debug level on.
bool logged(CommandNumber number) {
  return (number == CommandNumber::process_receipt || number == CommandNumber::process_receipt_correction) &&
         util::log::enabled(kV3004LogTarget, util::log::Level::debug);
}

}  // namespace

boost::asio::awaitable<std::string> run_row(const ServiceContext& context, v3004::Operation operation,
                                            CommandV3004 command) {
  auto& log = util::log::get(kV3004LogTarget);
  const bool receipt = command.number == CommandNumber::process_receipt;
  const bool correction = command.number == CommandNumber::process_receipt_correction;
  // run_row is also called directly by tests, so it repeats the check; with debug off nothing is
  // masked or formatted and the row runs as it would from handle_v3004.
  if (!(receipt || correction) || !log.should_log(util::log::Level::debug)) {
    co_return co_await operation(context, std::move(command));
  }
  // The request record is written before the command is moved into the operation, because
  // `command` cannot be read after that move.
  if (receipt) {
    log.debug("receipt request: {}", masked_debug_form(command.record<ProcessReceiptRequest>(),
                                                       &ProcessReceiptRequest::receipt_data_xml));
  } else {
    log.debug("receipt correction request: {}",
              masked_debug_form(command.record<ProcessReceiptCorrectionRequest>(),
                                &ProcessReceiptCorrectionRequest::receipt_correction_data_xml));
  }
  std::string reply = co_await operation(context, std::move(command));
  // The reply is written as the row returned it and then returned unchanged.
  log.debug("{}{}", receipt ? "receipt response: " : "receipt correction response: ", reply);
  co_return reply;
}

boost::asio::awaitable<std::string> handle_v3004(const ServiceContext& context, std::string request) {
  co_return co_await handle_v3004(context, std::move(request), v3004::dispatch_table());
}

boost::asio::awaitable<std::string> handle_v3004(const ServiceContext& context, std::string request,
                                                 const v3004::DispatchTable& table) {
  // An empty text is answered before read_command, so it leaves no error record.
  if (request.empty()) co_return parse_error_reply();
  auto command = read_command(request);
  if (!command) {
    util::log::get(kApiLogTarget).error("cannot parse command: {}", command.error());
    co_return parse_error_reply();
  }
  std::string().swap(request);  // released before the operation runs
  const auto operation = table.row(command->number);
  // A null row, meaning the table has no operation for this number, is answered without any
  // register exchange.
  if (!operation) co_return v3004::unknown_operation_reply();
  // Only receipts and corrections with debug on take the run_row path; every other command goes
  // straight to its row.
  if (logged(command->number)) co_return co_await run_row(context, operation, std::move(*command));
  co_return co_await operation(context, std::move(*command));
}

boost::asio::awaitable<std::string> handle_v3004_task(ServiceContext context, std::string request) {
  auto executor = context.runtime->executor();
  // The task owns its arguments; a slot bound to nothing keeps the caller's cancellation from
  // reaching it.
  auto task = [](ServiceContext context, std::string request) -> boost::asio::awaitable<std::string> {
    // `context` is the lambda's by-value parameter in the task's frame, so the reference
    // handle_v3004 holds stays valid for the whole run.
    co_return co_await handle_v3004(context, std::move(request));
  };
  // The caller awaits the spawned task through use_awaitable, so an exception thrown in the task
  // reaches the caller as it would from a direct call.
  co_return co_await boost::asio::co_spawn(
      executor, task(std::move(context), std::move(request)),
      boost::asio::bind_cancellation_slot(boost::asio::cancellation_slot(), boost::asio::use_awaitable));
}

}  // namespace tessel_service::api
