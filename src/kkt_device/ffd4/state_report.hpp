#pragma once
// FFD 1.2 report on the current state of settlements (0x18 / 0x19): formed on any fiscalised
// drive that is not closed, with the shift open or closed.

#include <boost/asio/awaitable.hpp>

#include "docs_parser/ffd4/reports.hpp"
#include "kkt_device/device.hpp"
#include "kkt_device/document_frame.hpp"

namespace kkt_device::ffd4 {

// The report's offline flag (1002) comes from the registration data alone: written as 1 when
// the register works offline, left out otherwise, whatever the request held. With `print` set
// the request must name the user, the settlement address and place; the report read back takes
// them from the request where it lacks them.
boost::asio::awaitable<Result<Ffd4Registration>> current_state_report(const Device& device,
                                                                      docs_parser::ffd4::CurrentStateReport request,
                                                                      bool print);

}  // namespace kkt_device::ffd4
