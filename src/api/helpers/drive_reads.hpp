#pragma once
// What the status, shift and settlement-report tables share of the drive's readings: 1C's shift
// state codes and the backlog of documents waiting for the operator.

#include <cstdint>
#include <optional>
#include <string>

#include "kkt_device/fs_state.hpp"
#include "kkt_device/ofd_exchange.hpp"

namespace tessel_service::api::helpers {

// 1C's shift state: closed 1, opened 2, open for more than 24 hours 3.
std::uint32_t shift_state_code(kkt_device::ShiftState state);

// The waiting documents as 1C's tables give them: the count always; the first one's number and
// date only when the count is not 0.
struct Backlog {
  std::uint32_t count = 0;
  std::optional<std::uint32_t> first_number;
  std::optional<std::string> first_date_time;
};
Backlog backlog(const kkt_device::ofd::ExchangeStatus& status);

// The drive keeps the first waiting document's time as its local calendar fields (to the
// minute) made into an instant by the local zone, so they are given back the same way:
// "%Y-%m-%dT%H:%M:%S" of the local time, seconds 00.
std::string backlog_date_time(std::uint32_t first_document_time);

}  // namespace tessel_service::api::helpers
