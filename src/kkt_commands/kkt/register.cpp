/*
 * Implements the register's own class 0x01 commands, each as a single exchange that decodes a
 * fixed-layout answer. Identification is read as fixed-width text fields, and the width of the
 * version field depends on the answer length. The clock is converted between six calendar bytes
 * and a Unix count in UTC, and each firmware version text takes the whole answer. Some commands
 * use the checked execute, which refuses a non-zero reply class; the others use the plain one and
 * either ignore the class or check it themselves.
 */
#include "kkt_commands/kkt/register.hpp"

#include <algorithm>
#include <span>

#include "kkt_commands/answer_fields.hpp"
#include "kkt_commands/command.hpp"
#include "tlv/buf_reader.hpp"
#include "util/time.hpp"

namespace kkt_commands::kkt {

namespace {

constexpr std::size_t kLongInfo = 88;
constexpr std::size_t kShortInfo = 83;
constexpr std::size_t kClockLength = 6;

// Missing or unreadable text becomes an empty string rather than an error, so one short field
// never fails the whole answer.
std::string read_text(tlv::BufReader& reader, std::size_t length) {
    return reader.read_string(length).value_or(std::string());
}

std::expected<std::string, KktCommandError> read_version_text(kkt_session::OpenSession& session, std::uint8_t code) {
    auto response = execute_register_checked(session, code);
    if (!response) return std::unexpected(std::move(response.error()));
    tlv::BufReader reader(response->payload);
    // The whole payload is one text, so an empty answer gives an empty version.
    return read_text(reader, response->payload.size());
}

}  // namespace

std::expected<KktInfo, KktCommandError> get_kkt_info(kkt_session::OpenSession& session) {
    auto response = execute_register(session, 0x01);
    if (!response) return std::unexpected(std::move(response.error()));
    const auto& p = response->payload;
    // Only the two known lengths are decoded; an 85-byte answer, for example, fails before any
    // field is read.
    if (p.size() != kLongInfo && p.size() != kShortInfo) return std::unexpected(WrongResponseLength{});
    tlv::BufReader reader(p);
    KktInfo info;
    info.model = read_text(reader, 32);
    // In the 88-byte form the fields read are 32 + 32 + 20 + 2 = 86 bytes; in the 83-byte form
    // they are 32 + 27 + 20 + 2 = 81.
    info.version = read_text(reader, p.size() == kLongInfo ? 32 : 27);
    info.number = read_text(reader, 20);
    // Any non-zero byte means present, and a missing byte reads as absent.
    info.hasFiscalStorage = reader.read_u8().value_or(0) != 0;
    info.hasPrinter = reader.read_u8().value_or(0) != 0;
    return info;
}

std::expected<std::uint32_t, KktCommandError> get_date_time(kkt_session::OpenSession& session) {
    auto response = execute_register(session, 0x10);
    if (!response) return std::unexpected(std::move(response.error()));
    const auto& p = response->payload;
    if (p.size() != kClockLength) return std::unexpected(WrongResponseLength{});
    // An all-zero clock counts as unset and returns 0, instead of failing validation on month 0.
    if (std::ranges::all_of(p, [](std::uint8_t b) { return b == 0; })) return 0u;
    // The year byte is an offset from 2000. For example, bytes 18 01 0F 0C 00 00 are 2024-01-15
    // 12:00:00 UTC.
    const util::time::CivilTime fields{2000 + p[0], p[1], p[2], p[3], p[4], p[5]};
    if (!util::time::is_valid(fields)) return std::unexpected(detail::invalid_date_error(p));
    return static_cast<std::uint32_t>(util::time::from_utc(fields));
}

std::expected<void, KktCommandError> set_date_time(kkt_session::OpenSession& session, std::uint32_t unix_time) {
    const auto t = util::time::to_utc(unix_time);
    // Each field is narrowed to one byte, so year 2024 goes out as 24, the same layout
    // get_date_time reads back.
    detail::Bytes payload{static_cast<std::uint8_t>(t.year - 2000), static_cast<std::uint8_t>(t.month),
                          static_cast<std::uint8_t>(t.day),         static_cast<std::uint8_t>(t.hour),
                          static_cast<std::uint8_t>(t.minute),      static_cast<std::uint8_t>(t.second)};
    auto response = execute_register(session, 0x11, std::move(payload));
    if (!response) return std::unexpected(std::move(response.error()));
    return {};
}

std::expected<std::string, KktCommandError> get_firmware_version(kkt_session::OpenSession& session) {
    return read_version_text(session, 0x40);
}

std::expected<std::string, KktCommandError> get_secondary_firmware_version(kkt_session::OpenSession& session) {
    return read_version_text(session, 0x41);
}

std::expected<void, KktCommandError> activate_secondary_firmware(kkt_session::OpenSession& session) {
    auto response = execute_register_checked(session, 0x45);
    if (!response) return std::unexpected(std::move(response.error()));
    return {};
}

// The result is discarded whether or not it is an error, because the register restarts without
// answering.
void reboot(kkt_session::OpenSession& session) { (void)execute_register(session, 0x7F); }

// WIRE, and any value not listed in the switch, maps to 0x00.
std::uint8_t media_byte(ConnectionMedia media) {
    switch (media) {
    case ConnectionMedia::BLUETOOTH: return 0x04;
    case ConnectionMedia::WIFI: return 0x08;
    case ConnectionMedia::WIRE: break;
    }
    return 0x00;
}

std::expected<void, KktCommandError> set_kkt_media(kkt_session::OpenSession& session, ConnectionMedia media) {
    auto response = execute_register(session, 0x80, {media_byte(media)});
    if (!response) return std::unexpected(std::move(response.error()));
    // The plain execute is used and the class is checked here, so the error carries only the reply
    // class.
    if (response->klass != 0) return std::unexpected(KktError{response->klass});
    return {};
}

}  // namespace kkt_commands::kkt
