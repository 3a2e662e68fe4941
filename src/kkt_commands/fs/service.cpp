/*
 * Runs the fiscal drive's service commands, each as a single exchange. The status and validity
 * answers are decoded at fixed offsets, the drive number is read as text, and the cancel and the
 * reset return only success or the error. Most of them go through run_fs_command. get_ffd_versions
 * calls execute itself, so a drive that does not know 0x3A yields no value instead of an error.
 */
#include "kkt_commands/fs/service.hpp"

#include <span>

#include "kkt_commands/answer_fields.hpp"
#include "kkt_commands/command.hpp"
#include "tlv/buf_reader.hpp"
#include "tlv/dates.hpp"

namespace kkt_commands::fs::service {

namespace {

using detail::run_fs_command;

// The 30-byte 0x30 answer holds the flags in bytes 0 to 4, the date in 5 to 9, the drive number in
// 10 to 25 and the last document number in 26 to 29.
constexpr std::size_t kStatusLength = 30;
constexpr std::size_t kFsNumberOffset = 10;
constexpr std::size_t kFsNumberLength = 16;
constexpr std::size_t kValidityDateLength = 3;
constexpr std::uint8_t kUnknownCommand = 0x01;

// Reads the whole span as one string. A read that fails gives an empty string, not an error.
std::string read_text(std::span<const std::uint8_t> bytes) {
    tlv::BufReader reader(bytes);
    return reader.read_string(bytes.size()).value_or(std::string());
}

}  // namespace

std::expected<FsStatus, KktCommandError> get_fs_status(kkt_session::OpenSession& session) {
    auto response = run_fs_command(session, 0x30);
    if (!response) return std::unexpected(std::move(response.error()));
    const std::span<const std::uint8_t> p = response->payload;
    if (p.size() != kStatusLength) return std::unexpected(WrongResponseLength{});

    // The full answer is passed, so the error for an invalid date carries it.
    auto last_date = detail::drive_date_time(p.subspan(5, 5), p);
    if (!last_date) return std::unexpected(std::move(last_date.error()));
    FsStatus status;
    status.life_phase = p[0];
    status.current_document = p[1];
    status.current_document_has_data = p[2] != 0;
    status.shift_is_opened = p[3] != 0;
    status.warning_flags = p[4];
    status.last_document_date_time = *last_date;
    // The number is read from the 16-byte field alone; the bytes around it are other fields.
    status.fs_number = read_text(p.subspan(kFsNumberOffset, kFsNumberLength));
    status.last_document_number = detail::get_u32(p, 26);
    return status;
}

std::expected<std::string, KktCommandError> get_fs_number(kkt_session::OpenSession& session) {
    auto response = run_fs_command(session, 0x31);
    if (!response) return std::unexpected(std::move(response.error()));
    return read_text(response->payload);
}

std::expected<FsValidity, KktCommandError> get_fs_validity(kkt_session::OpenSession& session) {
    auto response = run_fs_command(session, 0x32);
    if (!response) return std::unexpected(std::move(response.error()));
    const std::span<const std::uint8_t> p = response->payload;
    // The three date bytes are required; the two counters after them are optional.
    if (p.size() < kValidityDateLength) return std::unexpected(WrongResponseLength{});

    // The answer holds only a date, so the time of day is filled with zeros.
    auto valid_until = tlv::fs_date_time_to_unix({p[0], p[1], p[2], 0, 0, 0});
    // The error carries the whole answer, as in get_fs_status.
    if (!valid_until) return std::unexpected(detail::invalid_date_error(p));
    FsValidity validity;
    validity.valid_until = *valid_until;
    if (p.size() > 3) validity.registrations_left = p[3];
    if (p.size() > 4) validity.registrations_made = p[4];
    return validity;
}

std::expected<std::optional<FfdVersions>, KktCommandError> get_ffd_versions(kkt_session::OpenSession& session) {
    // execute is called directly instead of run_fs_command, so the reply class and code can be
    // looked at before they become an error.
    auto response = execute(session, command_id(kFiscalDriveClass, 0x3A));
    if (!response) return std::unexpected(std::move(response.error()));
    // A reply class other than 0 is taken to mean the drive does not know the command.
    if (response->klass != 0) return std::nullopt;
    // Bit 7 is masked off, so both 0x01 and 0x81 mean the command is unknown.
    if ((response->code & 0x7F) == kUnknownCommand) return std::nullopt;
    // Any other code goes through the usual drive-answer check, and a refusal comes back as an
    // error.
    if (auto checked = check_fs_answer(*response); !checked) return std::unexpected(std::move(checked.error()));
    const auto& p = response->payload;
    FfdVersions versions;
    // A short payload falls back on 0 and 1, the same as the struct's defaults.
    versions.current = p.size() > 0 ? p[0] : 0;
    versions.max = p.size() > 1 ? p[1] : 1;
    return versions;
}

std::expected<void, KktCommandError> cancel_document(kkt_session::OpenSession& session) {
    auto response = run_fs_command(session, 0x06);
    // Only the command's success matters, and any answer payload is dropped.
    if (!response) return std::unexpected(std::move(response.error()));
    return {};
}

std::expected<void, KktCommandError> reset_fiscal_storage(kkt_session::OpenSession& session) {
    constexpr std::uint8_t kResetArgument = 0x16;
    auto response = run_fs_command(session, 0x60, {kResetArgument});
    if (!response) return std::unexpected(std::move(response.error()));
    return {};
}

}  // namespace kkt_commands::fs::service
