#pragma once
// The GET commands of the register group, one function each, as the GET frame runs them: each
// gives the reply body (the success envelope or the error form; a failure of the register, the
// drive, the database or the firmware folder is already turned into its error form).

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>

#include "backend/backend.hpp"

namespace rest_api::kkt_routes::reads {

using Body = boost::asio::awaitable<std::string>;

// The register itself: clock, identity, summary, firmware, capabilities, connection settings.
Body check_connection(const backend::Backend& backend);
Body get_time(const backend::Backend& backend);
Body get_kkt_info(const backend::Backend& backend);
Body get_common_info(const backend::Backend& backend);
Body get_firmware_version(const backend::Backend& backend);
Body has_inactive_secondary_firmware(const backend::Backend& backend);
Body has_firmware_to_update(const backend::Backend& backend);
Body get_capabilities(const backend::Backend& backend);
Body get_connection_info(const backend::Backend& backend);

// The fiscal drive and the registration data.
Body fs_check_connected(const backend::Backend& backend);
Body fs_get_status(const backend::Backend& backend);
Body fs_get_number(const backend::Backend& backend);
Body fs_get_validity(const backend::Backend& backend);
Body fs_get_shift_state(const backend::Backend& backend);
Body fs_get_ffd(const backend::Backend& backend);
Body get_last_fiscal_report(const backend::Backend& backend);

// Settings the register keeps itself.
Body config_read_ofd_address(const backend::Backend& backend);
Body config_read_ism_address(const backend::Backend& backend);
Body config_read_marking_keys_address(const backend::Backend& backend);
Body config_read_bluetooth_password(const backend::Backend& backend);
Body config_read_wifi_access_point_parameters(const backend::Backend& backend);
Body config_read_kkt_media(const backend::Backend& backend);

// The four document reads: each holds the register lock from before its source is asked until
// the body is written.
Body read_document(const backend::Backend& backend, std::uint32_t number);
Body read_document_direct(const backend::Backend& backend, std::uint32_t number);
Body read_archive_document(const backend::Backend& backend, std::uint32_t number);
Body read_fiscal_report(const backend::Backend& backend, std::uint32_t number);

// The two report progress records, copied under their short locks; they never wait.
std::string archive_report_status(const backend::Backend& backend);
std::string marking_report_status(const backend::Backend& backend);

}  // namespace rest_api::kkt_routes::reads
