#pragma once
// The register's configuration parameters: reading (0x21, with one continuation for long values)
// and writing (0x22 in one piece, or 0x23 and 0x25 in two), and the value of each parameter the
// system uses.
//
// A parameter travels as its ParamValue bytes: id (u16 LE), value length (u16 LE), value. Reads
// return these bytes as the register gave them; each value reader checks what it needs, and a
// declared length larger than the bytes received fails with WrongResponseLength rather than being
// read past. Callers check what they write (the PIN's digits, for one); nothing here does.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kkt_commands/error.hpp"
#include "kkt_commands/kkt/register.hpp"
#include "kkt_session/session.hpp"
#include "platform/clock.hpp"
#include "transform/registration_data.hpp"

namespace kkt_commands::kkt::configs {

inline constexpr std::uint16_t kMediaParam = 0x1300;
inline constexpr std::uint16_t kPicturesParam = 0x3300;
inline constexpr std::uint16_t kBluetoothPinParam = 0x4100;
inline constexpr std::uint16_t kWifiParam = 0x5100;
inline constexpr std::uint16_t kOfdAddressParam = 0xE100;
inline constexpr std::uint16_t kIsmAddressParam = 0xE110;
inline constexpr std::uint16_t kMarkingKeysAddressParam = 0xE120;
inline constexpr std::uint16_t kKeyUpdateAddressParam = 0xE500;
inline constexpr std::uint16_t kRegistrationDataParam = 0xF100;

// Messages up to this size go in one write; longer ones in two.
inline constexpr std::size_t kWholeWriteLimit = 1024;

// A host and a port, as the register keeps the addresses of the fiscal data operator, the marking
// system and the key servers.
struct OfdAddress {
    std::optional<std::string> address;
    std::optional<std::uint32_t> port;

    friend bool operator==(const OfdAddress&, const OfdAddress&) = default;
};

// The part of the Wi-Fi access point the register keeps in parameter 0x5100.
struct WiFiAccessPointParameters {
    std::optional<std::string> ssid;
    std::optional<std::string> password;

    friend bool operator==(const WiFiAccessPointParameters&, const WiFiAccessPointParameters&) = default;
};

// 0x21: the ParamValue bytes of parameter `id`, or nothing when it is not set (reply class 4 or
// answer code 2). An answer with class 0 and code 1 announces more: one empty 0x21 fetches it.
std::expected<std::optional<std::vector<std::uint8_t>>, KktCommandError> read_param(kkt_session::OpenSession& session,
                                                                                    std::uint16_t id);

// Writes `value` as parameter `id`: one 0x22 when the message fits 1024 bytes, otherwise its first
// 1024 bytes with 0x23 and the rest with 0x25. Reply class 4 fails with WriteConfigError carrying
// the answer code. A value longer than 65535 bytes, which the length field cannot hold, is refused
// with WriteConfigError(0) and nothing is sent.
std::expected<void, KktCommandError> write_param(kkt_session::OpenSession& session, std::uint16_t id,
                                                 std::span<const std::uint8_t> value);

// An address parameter: sub-records host 0xE101 and port 0xE102. Nothing when the parameter is
// not set, its bytes name another id, or its value is empty.
std::expected<std::optional<OfdAddress>, KktCommandError> read_address_record(kkt_session::OpenSession& session,
                                                                              std::uint16_t id);
std::expected<void, KktCommandError> write_address_record(kkt_session::OpenSession& session, std::uint16_t id,
                                                          const OfdAddress& address);

std::expected<std::optional<OfdAddress>, KktCommandError> read_ofd_address(kkt_session::OpenSession& session);
std::expected<void, KktCommandError> write_ofd_address(kkt_session::OpenSession& session, const OfdAddress& address);
std::expected<std::optional<OfdAddress>, KktCommandError> read_ism_address(kkt_session::OpenSession& session);
std::expected<void, KktCommandError> write_ism_address(kkt_session::OpenSession& session, const OfdAddress& address);
std::expected<std::optional<OfdAddress>, KktCommandError> read_marking_keys_address(kkt_session::OpenSession& session);
std::expected<void, KktCommandError> write_marking_keys_address(kkt_session::OpenSession& session,
                                                                const OfdAddress& address);
// 0xE500, with the sub-records 0xE501 (host) and 0xE502 (port).
std::expected<std::optional<OfdAddress>, KktCommandError> read_key_update_address(kkt_session::OpenSession& session);
std::expected<void, KktCommandError> write_key_update_address(kkt_session::OpenSession& session,
                                                              const OfdAddress& address);

// 0x4100: the Bluetooth PIN, the whole value as IBM866 text.
std::expected<std::optional<std::string>, KktCommandError> read_bluetooth_password(kkt_session::OpenSession& session);
std::expected<void, KktCommandError> write_bluetooth_password(kkt_session::OpenSession& session,
                                                              std::string_view pin);

// 0x5100: sub-records 0x5101 (SSID) and 0x5102 (password).
std::expected<std::optional<WiFiAccessPointParameters>, KktCommandError> read_wifi_access_point_parameters(
    kkt_session::OpenSession& session);
std::expected<void, KktCommandError> write_wifi_access_point_parameters(kkt_session::OpenSession& session,
                                                                        const std::optional<std::string>& ssid,
                                                                        const std::optional<std::string>& password);

// 0x1300: the media bits of the first value byte (0x04 Bluetooth before 0x08 Wi-Fi); WIRE when
// neither is set or the value is empty.
std::expected<std::optional<ConnectionMedia>, KktCommandError> read_kkt_media(kkt_session::OpenSession& session);

// 0xF100: the data of the last registration, one STLV with tag 1 holding its records. Nothing
// when the parameter is not set, holds another tag or an empty record.
std::expected<std::optional<transform::RegistrationData>, KktCommandError> read_registration_data(
    kkt_session::OpenSession& session);
// Replaces the parameter with one write of the record's present fields.
std::expected<void, KktCommandError> write_registration_data(kkt_session::OpenSession& session,
                                                             const transform::RegistrationData& data);
// The value write_registration_data writes (the STLV with tag 1). 1012 holds the instant whose UTC
// reading is `dateTime`, the reading read_registration_data gives back.
std::vector<std::uint8_t> registration_data_value(const transform::RegistrationData& data);

// 0x3300: brings the printer's stored pictures up to `identifier`. Nothing is sent unless both are
// given; nothing more than the read when the register already holds that identifier. Otherwise
// the pictures go to the printer as raw printer commands (1C 71, then the bytes in parts of at most
// 1000) and only then is the identifier written, so a failed upload is repeated next time.
std::expected<void, KktCommandError> update_printer_pictures(kkt_session::OpenSession& session,
                                                             const std::optional<std::string>& identifier,
                                                             std::optional<std::span<const std::uint8_t>> pictures,
                                                             platform::Clock& clock = platform::steady_clock());

}  // namespace kkt_commands::kkt::configs
