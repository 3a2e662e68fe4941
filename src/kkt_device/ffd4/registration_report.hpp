#pragma once
// Registering the fiscal drive for FFD 1.2: the registration report (document type 1) on a drive
// not yet fiscalised, and the report on changed registration parameters (type 11) on a
// fiscalised drive with the shift closed or on a new drive that replaces the old one.
//
// Both take the register's serial number and version from its identification (whatever the
// request held), force the format versions to FFD 1.2, check the request with their own rules,
// and go to the drive with the pair 0xA2 / 0xA3. Once the drive accepted the finish the result is
// a Registration: a failed read-back or a failed write of the register's registration parameters
// (0xF100) comes back as its follow-up error, never as a plain failure.

#include <boost/asio/awaitable.hpp>

#include <optional>

#include "docs_parser/ffd4/document.hpp"
#include "docs_parser/ffd4/reports.hpp"
#include "kkt_device/device.hpp"
#include "kkt_device/device_error.hpp"
#include "kkt_device/document_frame.hpp"
#include "kkt_session/session.hpp"
#include "transform/registration_data.hpp"

namespace kkt_device::ffd4 {

// The registration report. Refused on a fiscalised drive (phase 2 or 3) and a closed one.
boost::asio::awaitable<Result<Ffd4Registration>> registration_report(const Device& device,
                                                                     docs_parser::ffd4::FiscalReport request);

// The report on changed registration parameters. On a drive not yet fiscalised only when the
// reasons hold 0 (the fiscal drive is replaced); on a fiscalised drive only with the shift closed.
boost::asio::awaitable<Result<Ffd4Registration>> reregistration_report(
    const Device& device, docs_parser::ffd4::FiscalReportCorrection request);

// The registration parameters a registered FFD 1.2 report leaves in the register: its identity,
// user, tax systems, addresses, operator, 1274/1275 and every sign. Agent types stay empty; the
// conditions of use, the marking-encryption switch, the reasons of a change and the counters are
// not carried.
transform::RegistrationData registration_data_of(const docs_parser::ffd4::FiscalReport& report);
transform::RegistrationData registration_data_of(const docs_parser::ffd4::FiscalReportCorrection& report);
// Nothing for the kinds that are no registration report.
std::optional<transform::RegistrationData> registration_data_of(const docs_parser::ffd4::Document& document);

// Replaces parameter 0xF100 with the registration parameters of `document` in ONE write (no
// empty write first). Runs on the caller's open session under the caller's lock. A document of
// another kind writes nothing: the warning "cannot write last fiscal report" (target
// kkt_device::ffd4) and success. A failed write is KktError.
Result<void> write_registration_parameters(kkt_session::OpenSession& session,
                                           const docs_parser::ffd4::Document& document);

}  // namespace kkt_device::ffd4
