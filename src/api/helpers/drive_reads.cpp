/*
 * Turns drive readings into 1C's table values: the shift state code and the backlog of waiting
 * documents, with the first one's time formatted as local time.
 */
#include "api/helpers/drive_reads.hpp"

#include "util/time.hpp"

namespace tessel_service::api::helpers {

std::uint32_t shift_state_code(kkt_device::ShiftState state) {
  switch (state) {
    case kkt_device::ShiftState::Closed: return 1;
    case kkt_device::ShiftState::Opened: return 2;
    case kkt_device::ShiftState::Expired: return 3;
  }
  // Reached only for a value outside the three enumerators, which is reported as closed.
  return 1;
}

std::string backlog_date_time(std::uint32_t first_document_time) {
  return util::time::format_local(first_document_time, "%Y-%m-%dT%H:%M:%S");
}

Backlog backlog(const kkt_device::ofd::ExchangeStatus& status) {
  Backlog out{.count = status.message_count};
  // A zero count leaves the number and date empty, whatever the drive reports for them.
  if (status.message_count != 0) {
    out.first_number = status.first_document_number;
    out.first_date_time = backlog_date_time(status.first_document_time);
  }
  return out;
}

}  // namespace tessel_service::api::helpers
