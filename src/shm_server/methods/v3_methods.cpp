// Interface 3's methods ("v3:" names with operations of their own), each over its operation with
// the record read from the body. The receipt methods log their bodies masked: the check package
// may carry the buyer's name and INN.

#include "api/v3/document_copy.hpp"
#include "api/v3/kkt_data.hpp"
#include "api/v3/non_fiscal.hpp"
#include "api/v3/operations.hpp"
#include "api/v3/settlement_report.hpp"
#include "api/v3/shifts.hpp"
#include "api/v3/status.hpp"
#include "api/v3/text_document.hpp"
#include "shm_server/method_table.hpp"

namespace tessel_service::shared_mem {

void register_v3_methods(MethodTable& table) {
  namespace v3 = api::v3;
  namespace ts = text_schema;
  table.add("v3:get_kkt_data", with_record<ts::GetKktData, &v3::get_kkt_data>());
  table.add("v3:do_fiscal_storage_operation",
            with_record<ts::DoFiscalStorageOperation, &v3::do_fiscal_storage_operation>());
  table.add("v3:open_shift", with_record<ts::ShiftV3, &v3::open_shift>());
  table.add("v3:close_shift", with_record<ts::ShiftV3, &v3::close_shift>());
  table.add("v3:process_receipt", with_record<ts::ProcessReceipt, &v3::process_receipt>(kMasked));
  table.add("v3:process_receipt_correction",
            with_record<ts::ProcessReceiptCorrection, &v3::process_receipt_correction>(kMasked));
  table.add("v3:print_text_document", with_record<ts::Print, &v3::print_text_document>());
  table.add("v3:cash_income_outcome", with_record<ts::CashIncomeOutcomeV3, &v3::cash_income_outcome>());
  table.add("v3:print_x_report", with_record<ts::PrintXReportV3, &v3::print_x_report>());
  table.add("v3:print_document_copy", with_record<ts::PrintCheckCopyV3, &v3::print_document_copy>());
  table.add("v3:get_current_status", with_record<ts::GetCurrentStatusV3, &v3::get_current_status>());
  table.add("v3:process_current_state_report",
            with_record<ts::ReportCurrentStatusOfSettlementsV3, &v3::process_current_state_report>());
}

}  // namespace tessel_service::shared_mem
