#pragma once
// The register's own commands (class 0x01): identification, clock, firmware texts, restart and
// connection media. Document read-back, printing, firmware transfer and configuration parameters
// have headers of their own.
//
// Every command runs on the open session and keeps no state; callers hold the register lock.

#include <cstdint>
#include <expected>
#include <string>

#include "kkt_commands/error.hpp"
#include "kkt_session/session.hpp"

namespace kkt_commands::kkt {

// The answer of 0x01. Field names are the JSON keys of the register routes.
struct KktInfo {
    std::string model;
    std::string version;  // 32 bytes wide in the long answer, 27 in the short one
    std::string number;
    bool hasFiscalStorage = false;
    bool hasPrinter = false;

    friend bool operator==(const KktInfo&, const KktInfo&) = default;
};

// How the register is reached; the byte values are those of set_kkt_media and of parameter
// 0x1300.
enum class ConnectionMedia { WIRE, BLUETOOTH, WIFI };

// 0x01. The answer must be 83 or 88 bytes; its reply class is not looked at.
std::expected<KktInfo, KktCommandError> get_kkt_info(kkt_session::OpenSession& session);

// 0x10: the register clock. Its six bytes (year - 2000, month, day, hour, minute, second) are
// the calendar fields of the count in UTC, as set_date_time writes them, so a clock that was set
// reads back unchanged. Six zero bytes give 0. The answer must be exactly 6 bytes; fields that are
// no date and time fail with FiscalStorageError 0x07 carrying the answer.
std::expected<std::uint32_t, KktCommandError> get_date_time(kkt_session::OpenSession& session);

// 0x11: sets the clock to the UTC calendar fields of `unix_time`. The answer is not looked at.
std::expected<void, KktCommandError> set_date_time(kkt_session::OpenSession& session, std::uint32_t unix_time);

// 0x40 and 0x41: the firmware version texts (the whole answer, IBM866, trimmed). A reply class
// other than 0 fails with KktError. An empty secondary version means no inactive secondary
// firmware is present.
std::expected<std::string, KktCommandError> get_firmware_version(kkt_session::OpenSession& session);
std::expected<std::string, KktCommandError> get_secondary_firmware_version(kkt_session::OpenSession& session);

// 0x45: makes the secondary firmware the active one; takes effect at the next restart.
std::expected<void, KktCommandError> activate_secondary_firmware(kkt_session::OpenSession& session);

// 0x7F: restarts the register. The register does not answer, and whatever the exchange gives is
// dropped: it never fails.
void reboot(kkt_session::OpenSession& session);

// 0x80: switches the connection media (WIRE 0x00, BLUETOOTH 0x04, WIFI 0x08).
std::expected<void, KktCommandError> set_kkt_media(kkt_session::OpenSession& session, ConnectionMedia media);

// The byte of `media` in 0x80 and parameter 0x1300.
std::uint8_t media_byte(ConnectionMedia media);

// The names the register operations use for some of the commands above.
inline std::expected<std::string, KktCommandError> command_0x41(kkt_session::OpenSession& session) {
    return get_secondary_firmware_version(session);
}
inline std::expected<void, KktCommandError> command_0x45(kkt_session::OpenSession& session) {
    return activate_secondary_firmware(session);
}
inline std::expected<void, KktCommandError> command_0x80(kkt_session::OpenSession& session, ConnectionMedia media) {
    return set_kkt_media(session, media);
}

}  // namespace kkt_commands::kkt
