#pragma once
// The register's copy of its registration (configuration parameter 0xF100), kept up to date from
// a registered FFD 1.05 registration report or report on changed registration parameters.
//
// write_registration_parameters runs INSIDE another operation's frame: it takes the operation's
// open session, blocks on the link, and never takes the device lock. It replaces the parameter
// with ONE write of the new record (a write replaces the whole value, so there is never an empty
// write first, and the register is never left holding an empty record in between). A refused or
// failed write comes back as the error: the document is already registered by then, so callers
// (the registration operations, the update of the last registration report from the fiscal drive)
// keep their result and carry the error as the Registration's follow-up error.

#include <optional>

#include "docs_parser/ffd2/document.hpp"
#include "docs_parser/ffd2/reports.hpp"
#include "kkt_device/device_error.hpp"
#include "kkt_session/session.hpp"
#include "transform/registration_data.hpp"

namespace kkt_device::ffd2 {

// The registration parameters that a registered report leaves in the register. Carries the
// report's identity (format versions, date, number, drive), user, tax systems, addresses,
// operator and the work-mode flags; the marking, pawnshop and insurance signs, 1274/1275, the
// reasons of a change, the counters and the fields that never come from TLV (code, fiscal sign,
// key resource, reports left) stay absent.
transform::RegistrationData registration_data_of(const docs_parser::ffd2::FiscalReport& report);
transform::RegistrationData registration_data_of(const docs_parser::ffd2::FiscalReportCorrection& report);
// The same for a read-back document; nothing for the kinds that are no registration report.
std::optional<transform::RegistrationData> registration_data_of(const docs_parser::ffd2::Document& document);

// Replaces parameter 0xF100 with the registration parameters of `document` in one write.
// A document of another kind writes nothing: a warning "cannot write last fiscal report" is
// logged (target kkt_device::ffd2) and the result is success. A failed write is KktError.
Result<void> write_registration_parameters(kkt_session::OpenSession& session,
                                           const docs_parser::ffd2::Document& document);

}  // namespace kkt_device::ffd2
