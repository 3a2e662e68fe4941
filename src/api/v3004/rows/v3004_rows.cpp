// The rows of interface 3.4's own operations. Each passes the operation's reply on unchanged.

#include "api/v3004/connection.hpp"
#include "api/v3004/dispatch.hpp"
#include "api/v3004/kkt_data.hpp"
#include "api/v3004/marking.hpp"
#include "api/v3004/receipt.hpp"
#include "api/v3004/shifts.hpp"
#include "api/v3004/text_document.hpp"

namespace tessel_service::api::v3004 {

namespace {

// Each row moves the record the dispatcher parsed out of the command, which it takes by value,
// awaits the operation and returns its reply text unchanged.
boost::asio::awaitable<std::string> get_kkt_data_row(const ServiceContext& context, CommandV3004 command) {
  co_return co_await get_kkt_data(context, std::move(command.record<DeviceIdRequest>()));
}

// getParameters and open read no record: the parsed command is accepted and dropped.
boost::asio::awaitable<std::string> get_parameters_row(const ServiceContext& context, CommandV3004) {
  co_return co_await get_parameters(context);
}

boost::asio::awaitable<std::string> open_row(const ServiceContext& context, CommandV3004) {
  co_return co_await open(context);
}

// The shift rows, the settlement-state report row and requestMarkingCode all read the same
// XmlRequest record type.
boost::asio::awaitable<std::string> open_shift_row(const ServiceContext& context, CommandV3004 command) {
  co_return co_await open_shift(context, std::move(command.record<XmlRequest>()));
}

boost::asio::awaitable<std::string> close_shift_row(const ServiceContext& context, CommandV3004 command) {
  co_return co_await close_shift(context, std::move(command.record<XmlRequest>()));
}

boost::asio::awaitable<std::string> current_state_report_row(const ServiceContext& context, CommandV3004 command) {
  co_return co_await current_state_report(context, std::move(command.record<XmlRequest>()));
}

boost::asio::awaitable<std::string> print_text_document_row(const ServiceContext& context, CommandV3004 command) {
  co_return co_await print_text_document(context, std::move(command.record<PrintRequest>()));
}

// Opening and closing the marking session and fetching a result read only a DeviceIdRequest.
boost::asio::awaitable<std::string> open_marking_session_row(const ServiceContext& context, CommandV3004 command) {
  co_return co_await open_marking_session(context, std::move(command.record<DeviceIdRequest>()));
}

boost::asio::awaitable<std::string> close_marking_session_row(const ServiceContext& context, CommandV3004 command) {
  co_return co_await close_marking_session(context, std::move(command.record<DeviceIdRequest>()));
}

boost::asio::awaitable<std::string> request_marking_code_row(const ServiceContext& context, CommandV3004 command) {
  co_return co_await request_marking_code(context, std::move(command.record<XmlRequest>()));
}

boost::asio::awaitable<std::string> get_marking_code_result_row(const ServiceContext& context, CommandV3004 command) {
  co_return co_await get_marking_code_result(context, std::move(command.record<DeviceIdRequest>()));
}

// The confirmation reads its own record type, which in requests carries request_id and
// confirmation_type alongside the device id.
boost::asio::awaitable<std::string> confirm_marking_code_row(const ServiceContext& context, CommandV3004 command) {
  co_return co_await confirm_marking_code(context, std::move(command.record<ConfirmKMRequest>()));
}

// Receipts and corrections each read a record type of their own.
boost::asio::awaitable<std::string> process_receipt_row(const ServiceContext& context, CommandV3004 command) {
  co_return co_await process_receipt(context, std::move(command.record<ProcessReceiptRequest>()));
}

boost::asio::awaitable<std::string> process_receipt_correction_row(const ServiceContext& context,
                                                                   CommandV3004 command) {
  co_return co_await process_receipt_correction(context,
                                                std::move(command.record<ProcessReceiptCorrectionRequest>()));
}

}  // namespace

// Ties each of the fourteen own-operation command numbers to one row; the shared operations are
// registered by register_shared_rows. The command number names differ from the row names in
// places, for example process_current_state_report goes to current_state_report_row.
void register_v3004_rows(DispatchTable& table) {
  table.add(CommandNumber::get_parameters, &get_parameters_row);
  table.add(CommandNumber::open, &open_row);
  table.add(CommandNumber::get_kkt_data, &get_kkt_data_row);
  table.add(CommandNumber::open_shift, &open_shift_row);
  table.add(CommandNumber::close_shift, &close_shift_row);
  table.add(CommandNumber::process_current_state_report, &current_state_report_row);
  table.add(CommandNumber::process_receipt, &process_receipt_row);
  table.add(CommandNumber::process_receipt_correction, &process_receipt_correction_row);
  table.add(CommandNumber::print_text_document, &print_text_document_row);
  table.add(CommandNumber::open_marking_code_registration_session, &open_marking_session_row);
  table.add(CommandNumber::close_marking_code_registration_session, &close_marking_session_row);
  table.add(CommandNumber::request_marking_code, &request_marking_code_row);
  table.add(CommandNumber::get_marking_code_processing_result, &get_marking_code_result_row);
  table.add(CommandNumber::confirm_marking_code, &confirm_marking_code_row);
}

}  // namespace tessel_service::api::v3004
