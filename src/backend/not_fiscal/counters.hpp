#pragma once
// The counters of one shift, counted from the stored documents (never asked of the drive).

#include <cstdint>

#include "docs_parser/ffd2/counters.hpp"
#include "docs_parser/not_fiscal_sum_report.hpp"
#include "storage/connection.hpp"
#include "storage/db_error.hpp"

namespace backend::not_fiscal {

struct ShiftCounters {
  docs_parser::ffd2::FiscalDriveSumReport fiscal;
  docs_parser::NotFiscalSumReport not_fiscal;

  friend bool operator==(const ShiftCounters&, const ShiftCounters&) = default;
};

// Runs the counters query on `conn` (so it sees the caller's open transaction) and fills every
// field of both records (a NULL column counts 0).
storage::DbResult<ShiftCounters> load_shift_counters(storage::Connection& conn, std::int64_t cashbox_id,
                                                     std::int64_t fiscal_drive_id, std::uint32_t shift_number);

}  // namespace backend::not_fiscal
