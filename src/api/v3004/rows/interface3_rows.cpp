// The rows of the interface 3 operations 3.4 runs as they are: getVersion, test,
// cashIncomeOutcome, printXReport, printDocumentCopy, getCurrentStatus. Each passes the
// operation's reply on unchanged.

#include "api/driver_version.hpp"
#include "api/v3/document_copy.hpp"
#include "api/v3/non_fiscal.hpp"
#include "api/v3/status.hpp"
#include "api/v3004/dispatch.hpp"

namespace tessel_service::api::v3004 {

namespace {

// get_version reads neither the context nor the command.
boost::asio::awaitable<std::string> get_version_row(const ServiceContext&, CommandV3004) {
  co_return v3::get_version();
}

boost::asio::awaitable<std::string> test_row(const ServiceContext& context, CommandV3004) {
  co_return co_await test(context);
}

boost::asio::awaitable<std::string> cash_income_outcome_row(const ServiceContext& context, CommandV3004 command) {
  // Each row takes its request record out of its own copy of the command and moves it to the
  // interface 3 handler.
  co_return co_await v3::cash_income_outcome(context, std::move(command.record<CashIncomeOutcomeRequestV3>()));
}

boost::asio::awaitable<std::string> print_x_report_row(const ServiceContext& context, CommandV3004 command) {
  co_return co_await v3::print_x_report(context, std::move(command.record<PrintXReportRequestV3>()));
}

boost::asio::awaitable<std::string> print_document_copy_row(const ServiceContext& context, CommandV3004 command) {
  co_return co_await v3::print_document_copy(context, std::move(command.record<PrintCheckCopyRequestV3>()));
}

// Status uses the interface 3 request type unchanged.
boost::asio::awaitable<std::string> get_current_status_row(const ServiceContext& context, CommandV3004 command) {
  co_return co_await v3::get_current_status(context, std::move(command.record<GetCurrentStatusRequestV3>()));
}

}  // namespace

void register_interface3_rows(DispatchTable& table) {
  // Six rows are registered, one per command number; each is a plain function pointer to the rows
  // above.
  table.add(CommandNumber::get_version, &get_version_row);
  table.add(CommandNumber::test, &test_row);
  table.add(CommandNumber::cash_income_outcome, &cash_income_outcome_row);
  table.add(CommandNumber::print_x_report, &print_x_report_row);
  table.add(CommandNumber::print_document_copy, &print_document_copy_row);
  table.add(CommandNumber::get_current_status, &get_current_status_row);
}

}  // namespace tessel_service::api::v3004
