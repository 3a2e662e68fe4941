#pragma once
// FFD 1.05 shift reports: the opening (0x11 / 0x12) and the closing (0x13 / 0x14) of the shift.
//
// Both take the request by value (the operation fills the format versions and, for the opening,
// the register's version) and a print flag: set when the caller will print the registered report,
// which then must name the user, the settlement address and the settlement place. The report read
// back is completed from the request with those three. The operations never print.

#include <boost/asio/awaitable.hpp>

#include "docs_parser/ffd2/reports.hpp"
#include "kkt_device/device.hpp"
#include "kkt_device/document_frame.hpp"

namespace kkt_device::ffd2 {

// Needs a fiscalised, open drive with the shift closed. Reads the register's identification
// first and writes its version as 1188.
boost::asio::awaitable<Result<Ffd2Registration>> open_shift(const Device& device,
                                                            docs_parser::ffd2::OpenShift request, bool print);

// Needs a fiscalised, open drive with the shift open.
boost::asio::awaitable<Result<Ffd2Registration>> close_shift(const Device& device,
                                                             docs_parser::ffd2::CloseShift request, bool print);

}  // namespace kkt_device::ffd2
