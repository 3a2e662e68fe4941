#pragma once
// FFD 1.2 shift reports: the opening (0x11 / 0x12) and the closing (0x13 / 0x14) of the shift.
//
// Both take the request by value and a print flag (the report must then name the user, the
// settlement address and the settlement place), check the report's additional requisite and
// data, and complete the report read back from the request. The closing writes the marking flags
// 2112 and 2113 as the caller put them into the request, and drops the data on untransmitted
// documents and notifications from the report read back when the register works offline.

#include <boost/asio/awaitable.hpp>

#include "docs_parser/ffd4/reports.hpp"
#include "kkt_device/device.hpp"
#include "kkt_device/document_frame.hpp"

namespace kkt_device::ffd4 {

// Needs a fiscalised, open drive with the shift closed. Reads the register's identification
// first and writes its version as 1188.
boost::asio::awaitable<Result<Ffd4Registration>> open_shift(const Device& device,
                                                            docs_parser::ffd4::OpenShift request, bool print);

// Needs a fiscalised, open drive with the shift open.
boost::asio::awaitable<Result<Ffd4Registration>> close_shift(const Device& device,
                                                             docs_parser::ffd4::CloseShift request, bool print);

}  // namespace kkt_device::ffd4
