#pragma once
// FFD 1.05 report on the closing of the fiscal drive (0x04 / 0x05). After it the drive registers
// no further fiscal documents.

#include <boost/asio/awaitable.hpp>

#include "docs_parser/ffd2/reports.hpp"
#include "kkt_device/device.hpp"
#include "kkt_device/document_frame.hpp"

namespace kkt_device::ffd2 {

// Needs a fiscalised, open drive with the shift closed. Fills the caller's `request` (format
// version 2 and the drive's current shift number, which goes to the report as 1038); `request`
// must stay alive until the operation completes. The report read back is returned as the drive
// gives it.
boost::asio::awaitable<Result<Ffd2Registration>> close_fiscal_storage(const Device& device,
                                                                      docs_parser::ffd2::CloseArchive& request);

}  // namespace kkt_device::ffd2
