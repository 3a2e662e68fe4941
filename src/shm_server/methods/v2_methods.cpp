// Interface 2's methods, each over its operation with the record read from the body. The receipt
// methods log their bodies masked: the check package may carry the buyer's name and INN.

#include "api/v2/kkt_data.hpp"
#include "api/v2/non_fiscal.hpp"
#include "api/v2/operations.hpp"
#include "api/v2/settlement_report.hpp"
#include "api/v2/shifts.hpp"
#include "api/v2/status.hpp"
#include "api/v2/text_document.hpp"
#include "shm_server/method_table.hpp"

namespace tessel_service::shared_mem {

void register_v2_methods(MethodTable& table) {
  namespace v2 = api::v2;
  namespace ts = text_schema;
  table.add("get_kkt_data", with_record<ts::GetKktData, &v2::get_kkt_data>());
  table.add("do_fiscal_storage_operation",
            with_record<ts::DoFiscalStorageOperation, &v2::do_fiscal_storage_operation>());
  table.add("open_shift", with_record<ts::Shift, &v2::open_shift>());
  table.add("close_shift", with_record<ts::Shift, &v2::close_shift>());
  table.add("process_receipt", with_record<ts::ProcessReceipt, &v2::process_receipt>(kMasked));
  table.add("process_receipt_correction",
            with_record<ts::ProcessReceiptCorrection, &v2::process_receipt_correction>(kMasked));
  table.add("print_text_document", with_record<ts::Print, &v2::print_text_document>());
  table.add("cash_income_outcome", with_record<ts::CashIncomeOutcome, &v2::cash_income_outcome>());
  table.add("print_x_report", with_record<ts::PrintXReport, &v2::print_x_report>());
  table.add("get_current_status", with_record<ts::GetCurrentStatus, &v2::get_current_status>());
  table.add("process_current_state_report",
            with_record<ts::ProcessCurrentStateReport, &v2::process_current_state_report>());
}

}  // namespace tessel_service::shared_mem
