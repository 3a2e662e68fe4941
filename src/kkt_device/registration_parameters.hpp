#pragma once
// The register's copy of its last registration: configuration parameter 0xF100, a container
// (tag 1) of FFD-style TLV records. It is read into a RegistrationData and cleared here; the
// registration reports and the update from the fiscal drive write it (ffd2/ and ffd4/
// write_registration_parameters).

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

#include "kkt_device/device.hpp"
#include "kkt_device/device_error.hpp"
#include "transform/registration_data.hpp"

namespace kkt_device {

// The stored record; nothing when the register holds none (no value, fewer than 8 bytes, a
// container tag other than 1, or an empty container). A record cut short stops the walk and
// keeps the fields read before it; a container declaring more bytes than the value holds is a
// KktError (WrongResponseLength), never read past. Nothing is cached: every call asks the register.
boost::asio::awaitable<Result<std::optional<transform::RegistrationData>>> read_registration_parameters(
    const Device& device);

// Replaces the stored record with an empty container (value 01 00 00 00) in one write, so a later
// read gives nothing. A refused write is a KktError.
boost::asio::awaitable<Result<void>> delete_last_fiscal_report(const Device& device);

// Appends the record's JSON object: the present fields only, in the order "code",
// "documentFormatVersion", "dateTime", "fiscalDocumentNumber", "fiscalDriveNumber", "fiscalSign",
// "user", "userInn", "taxationTypes", "kktRegId", the flags, "machineNumber", ..., "additionalData",
// "fiscalReportsLeft". A list counts as present when it holds a code (the record keeps no
// difference between an empty mask and none).
void write_registration_data_json(std::string& out, const transform::RegistrationData& data);

}  // namespace kkt_device
