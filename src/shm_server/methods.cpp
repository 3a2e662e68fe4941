// The registration list of the text protocol's method table: every group of methods names its
// registration function here, one line in its own slot (see method_table.hpp). Slots are kept
// apart by their comments so that groups added side by side merge line by line.

#include "shm_server/method_table.hpp"

// Declares `function` (void function(MethodTable&), defined in its group's own file under
// methods/) and runs it on `table`.
#define TESSEL_TEXT_METHODS(function) \
  do {                                \
    void function(MethodTable&);      \
    function(table);                  \
  } while (false)

namespace tessel_service::shared_mem {

MethodTable build_method_table() {
  MethodTable table;

  // The methods every interface shares, plain and "v3:": ping, get_parameters, set_parameter,
  // open, close, open_cash_drawer, get_line_length.
  TESSEL_TEXT_METHODS(register_shared_methods);

  // The register's identification and the version: test, v3:test, v3:get_version.
  TESSEL_TEXT_METHODS(register_version_methods);

  // Interface 2: get_kkt_data, do_fiscal_storage_operation, open_shift, close_shift,
  // process_receipt, process_receipt_correction, print_text_document, cash_income_outcome,
  // print_x_report, get_current_status, process_current_state_report.
  TESSEL_TEXT_METHODS(register_v2_methods);

  // Interface 3: v3:get_kkt_data, v3:do_fiscal_storage_operation, v3:open_shift, v3:close_shift,
  // v3:process_receipt, v3:process_receipt_correction, v3:print_text_document,
  // v3:cash_income_outcome, v3:print_x_report, v3:print_document_copy, v3:get_current_status,
  // v3:process_current_state_report.
  TESSEL_TEXT_METHODS(register_v3_methods);

  return table;
}

}  // namespace tessel_service::shared_mem
