#pragma once
// The FFD 1.05 report on changed registration parameters (document type 11), sent with the pair
// 0x02 / 0x03: on a fiscalised drive with the shift closed, or on a new drive that replaces the
// old one (reason code 1).
//
// Once the drive accepted the finish the result is a Registration: the read-back report, the
// register's registration parameters (0xF100) rewritten from it in one write, and the drive's
// count of registrations left in `fiscalReportsLeft` (0x32). A failed read-back, parameter write
// or validity read is the follow-up error, logged at error level with the document number.

#include <boost/asio/awaitable.hpp>

#include "docs_parser/ffd2/reports.hpp"
#include "kkt_device/device.hpp"
#include "kkt_device/device_error.hpp"
#include "kkt_device/document_frame.hpp"

namespace kkt_device::ffd2 {

boost::asio::awaitable<Result<Ffd2Registration>> reregistration_report(
    const Device& device, docs_parser::ffd2::FiscalReportCorrection request);

}  // namespace kkt_device::ffd2
