#pragma once
// The OutputParameters table after a registered shift document or report: what the drive's
// read-back gives, and the table written so that it never fails.

#include <cstdint>
#include <string>
#include <string_view>

#include "api/data/common/output_tables.hpp"

namespace tessel_service::api::helpers {

// The shift's number and date and the drive's three warnings of a read-back report (either
// format's OpenShift or CloseShift).
void copy_drive_signs(data::common::OutputParametersRecord& table, const auto& report) {
  table.shift_number = report.shiftNumber;
  table.date_time = report.dateTime;
  table.fn_error = report.fiscalDriveReplaceRequiredSign;
  table.fn_overflow = report.fiscalDriveMemoryExceededSign;
  table.fn_fail = report.fiscalDriveExhaustionSign;
}

// The table, written again without its texts when a text is not UTF-8 (the only way it fails):
// the document `number` is registered, so the reply stays a success, and the failure is logged at
// error level under `log_target` with the number.
std::string written_output_table(data::common::OutputParametersRecord& table, std::uint32_t number,
                                 std::string_view log_target);
std::string written_fn_state(data::common::FnStateRecord& table, std::uint32_t number, std::string_view log_target);

}  // namespace tessel_service::api::helpers
