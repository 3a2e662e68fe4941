// The registration list of the dispatch table: every group of interface 3.4 operations names
// its registration function here, one line in its own slot (see dispatch.hpp). Slots are kept
// apart by their comments so that groups added side by side merge line by line.

#include "api/v3004/dispatch.hpp"

// Declares `function` (void function(DispatchTable&), defined in its group's own file) and runs
// it on `table`.
#define TESSEL_V3004_ROWS(function) \
  do {                              \
    void function(DispatchTable&);  \
    function(table);                \
  } while (false)

namespace tessel_service::api::v3004 {

DispatchTable build_dispatch_table() {
  DispatchTable table;

  // The operations every interface shares: setParameter, close, openCashDrawer, getLineLength.
  TESSEL_V3004_ROWS(register_shared_rows);

  // The interface 3 operations 3.4 runs too: getVersion, test, cashIncomeOutcome, printXReport,
  // printDocumentCopy, getCurrentStatus.
  TESSEL_V3004_ROWS(register_interface3_rows);

  // The fiscal-drive operation: doFiscalStorageOperation.
  TESSEL_V3004_ROWS(register_fiscal_storage_rows);

  // The 3.4 operations of their own: getParameters, open, getKktData, shifts, receipts, text
  // documents, the settlement-state report, marking codes.
  TESSEL_V3004_ROWS(register_v3004_rows);

  return table;
}

}  // namespace tessel_service::api::v3004
