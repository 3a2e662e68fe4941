#pragma once
// Registering the fiscal drive for FFD 1.05: the registration report (document type 1) on a
// drive not yet fiscalised, sent with the pair 0x02 / 0x03.
//
// The register's serial number and version replace the request's, the format versions become
// FFD 1.05, the request is checked (every failure collected), the drive's phase is checked, and
// the report goes to the drive. Once the drive accepted the finish the result is a Registration:
// the read-back report, the register's registration parameters (0xF100) rewritten from it, and
// the drive's count of registrations left in `fiscalReportsLeft`. A failed reopen during the
// read-back, a read-back that brings no document, a failed parameter write or a failed validity
// read (0x32) is the follow-up error, logged at error level with the document number.

#include <boost/asio/awaitable.hpp>

#include <optional>

#include "docs_parser/ffd2/document.hpp"
#include "docs_parser/ffd2/reports.hpp"
#include "kkt_device/device.hpp"
#include "kkt_device/device_error.hpp"
#include "kkt_device/document_frame.hpp"
#include "kkt_session/session.hpp"
#include "validation/validation_error.hpp"

namespace kkt_device::ffd2 {

// The registration report. Refused on a fiscalised drive (phase 2 or 3) and a closed one.
boost::asio::awaitable<Result<Ffd2Registration>> registration_report(const Device& device,
                                                                     docs_parser::ffd2::FiscalReport request);

namespace detail {

// The checks the FFD 1.05 registration and re-registration reports share, up to the value checks,
// in their order. May change the request: an autonomous register has no operator's INN. The
// re-registration also requires the excise, gambling and lottery signs.
void check_registration_fields(validation::Messages& messages, docs_parser::ffd2::FiscalReport& request);
void check_registration_fields(validation::Messages& messages, docs_parser::ffd2::FiscalReportCorrection& request);
// The signs an autonomous register may not carry: "ККТ для Интернет", then encryption.
void check_offline_conflicts(validation::Messages& messages, const docs_parser::ffd2::FiscalReport& request);
void check_offline_conflicts(validation::Messages& messages, const docs_parser::ffd2::FiscalReportCorrection& request);

// After the registration of either report, on the same session: the register's registration
// parameters rewritten from the read-back report, then `fiscalReportsLeft` from the drive's
// validity (0x32). Both run even when the other failed; the first failure is returned.
std::optional<DeviceError> after_registration(kkt_session::OpenSession& link, Ffd2Registration& registration);

}  // namespace detail

}  // namespace kkt_device::ffd2
