#pragma once
// The counters of a shift's checks that 1C gets with a shift closing: how many receipts and
// correction receipts of each operation type (sale, sale return, purchase, purchase return) the
// service stored for the shift, and their totals. They come from the document journal of the
// connected cash box and its current drive, in the one aggregate query of the database
// (storage/queries/counters.hpp); the drive is not asked.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string_view>

#include "api/data/common/output_tables.hpp"
#include "api/error.hpp"
#include "api/helpers/registered.hpp"
#include "backend/backend.hpp"
#include "storage/queries/counters.hpp"

namespace tessel_service::api::helpers {

// Fills the four counter groups of `record` for the shift `shift_number` of the connected cash
// box and drive. Totals are kopecks × 0.01 (1999 gives 19.990000000000002); correction counts add
// the self-made and ordered corrections; anything the journal lacks counts 0. Without a connected
// cash box: BackendError(NotConnected); a failed query: BackendError with the storage error. On
// failure `record` is left as it was. Takes no register lock.
boost::asio::awaitable<ApiResult<void>> shift_counters(const backend::Backend& backend,
                                                       data::common::OutputParametersRecord& record,
                                                       std::uint32_t shift_number);

// The four groups of the query's row (the pure step of shift_counters).
std::array<data::common::OperationCounters, 4> counter_groups(const storage::counters::queries::ShiftCounters& row);

// The closing table's part from the read-back closing report `document` (either format's): its
// backlog and the shift's counters. A failed counter read is logged under `log_target` with the
// registered document's `number` and left out: the shift is closed all the same.
template <class CloseShift>
boost::asio::awaitable<void> closed_shift_counters(const backend::Backend& backend,
                                                   data::common::OutputParametersRecord& table,
                                                   const CloseShift& document, std::uint32_t number,
                                                   std::string_view log_target) {
  table.backlog_documents_counter = document.notTransmittedDocumentsQuantity;
  table.backlog_document_first_date_time = document.notTransmittedDocumentDateTime;
  if (auto counted = co_await shift_counters(backend, table, document.shiftNumber.value_or(0)); !counted) {
    log_after_registration(log_target, number, "the shift was closed but its counters were not read",
                           counted.error());
  }
}

}  // namespace tessel_service::api::helpers
