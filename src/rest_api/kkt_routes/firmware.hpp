#pragma once
// The register firmware commands of the Kkt group: the update started in the background and
// followed by polling, the switch to the register's second firmware, and the reply of the
// progress poll.
//
// "updateFirmware" takes the register lock, looks for the newest firmware image in the data
// folder and, when there is one, hands the lock to the update task, which keeps it until the
// update ends; the command answers once the task has started. The task replaces the progress
// record at each stage; GET /Kkt/getUpdateFirmwareState copies the record under its short mutex
// and never waits for the register.

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

#include "backend/backend.hpp"
#include "kkt_device/firmware.hpp"

namespace rest_api::kkt_routes {

// The reply body of GET /Kkt/getUpdateFirmwareState: {"status":"ok","response":null} before
// the first update of the run, else {"status":"ok","response":{"status":…,"progress":…,
// "message":…}}. Never waits: the record is copied under its short mutex first.
std::string update_firmware_state_reply(const backend::Backend& backend);

// Whether a firmware image of version `image_version` is newer than the register's
// `register_version`: the one byte-wise order in which the firmware folder scan picks its
// greatest image ("1.2.10" is not newer than "1.2.9"; equal texts are not newer).
bool is_newer_firmware(std::string_view image_version, std::string_view register_version);

// POST /Kkt/updateFirmware: the reply body. Waits for the register lock; answers the plain
// success once the update task has started (or when no image was found, which only the progress
// record tells), the error form when the firmware folder cannot be listed. The update task runs
// on the service's runtime (the caller's executor when the service object names none); `ports`
// is how it finds the register again after its restarts.
boost::asio::awaitable<std::string> update_firmware(
    backend::Backend backend, kkt_device::firmware::PortAccess ports = kkt_device::firmware::system_ports());

// POST /Kkt/activateSecondaryFirmware: under the register lock, switches the register to its
// second firmware (the register decides by its version whether there is one to switch to).
boost::asio::awaitable<std::string> activate_secondary_firmware(backend::Backend backend);

}  // namespace rest_api::kkt_routes
