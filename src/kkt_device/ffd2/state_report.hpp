#pragma once
// FFD 1.05 report on the current state of settlements (0x18 / 0x19): formed on any fiscalised
// drive that is not closed, with the shift open or closed.

#include <boost/asio/awaitable.hpp>

#include "docs_parser/ffd2/reports.hpp"
#include "kkt_device/device.hpp"
#include "kkt_device/document_frame.hpp"

namespace kkt_device::ffd2 {

// Reads the drive's shift state (0x10) and, when the shift is open, writes its number as 1038.
// With `print` set the request must name the user, the settlement address and place; the report
// read back takes them from the request where it lacks them.
boost::asio::awaitable<Result<Ffd2Registration>> current_state_report(const Device& device,
                                                                      docs_parser::ffd2::CurrentStateReport request,
                                                                      bool print);

}  // namespace kkt_device::ffd2
