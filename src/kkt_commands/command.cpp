/*
 * Maps each command identifier to its read time-out, builds requests from that table and runs them
 * over an open session, turning exchange failures and refusing answers into KktCommandError
 * variants. execute is the one path to the session: execute_register fixes class 0x01 on top of
 * it, and execute_register_checked adds the reply-class test on top of that. check_fs_answer never
 * touches the session; callers apply it to a fiscal-drive answer after execute returns.
 * split_in_chunks only builds payloads.
 */
#include "kkt_commands/command.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "kkt_commands/fs_answer_codes.hpp"

namespace kkt_commands {

namespace {

using std::chrono::seconds;

// One long-read entry: the full 16-bit identifier, class in the low byte, and the read time-out
// that replaces the default.
struct TimeoutEntry {
    std::uint16_t command;
    seconds read_timeout;
};

// Searched linearly by read_timeout_of, so if an identifier were listed twice only its first entry
// would count; the count in the array type must equal the number of initialisers.
constexpr std::array<TimeoutEntry, 12> kLongReads = {{
    {command_id(kFiscalDriveClass, 0x07), seconds(16)},  // document data block
    {command_id(kFiscalDriveClass, 0x03), seconds(16)},  // finish: registration report
    {command_id(kFiscalDriveClass, 0xA3), seconds(16)},  // finish: registration report, FFD 1.2
    {command_id(kFiscalDriveClass, 0x05), seconds(16)},  // finish: closing of the fiscal drive
    {command_id(kFiscalDriveClass, 0x12), seconds(16)},  // finish: shift opening
    {command_id(kFiscalDriveClass, 0x14), seconds(16)},  // finish: shift closing
    {command_id(kFiscalDriveClass, 0x16), seconds(16)},  // finish: receipt, correction receipt
    {command_id(kFiscalDriveClass, 0x19), seconds(16)},  // finish: state of settlements report
    {command_id(kFiscalDriveClass, 0x60), seconds(16)},  // reset of the fiscal drive
    {command_id(kFiscalDriveClass, 0x23), seconds(15)},  // block of the operator message
    {command_id(kRegisterClass, 0x42), seconds(15)},     // firmware transfer: start
    {command_id(kRegisterClass, 0x50), seconds(30)},     // document read-back: start
}};

// Read time-out of every command missing from kLongReads, e.g. 0x3002.
constexpr seconds kDefaultReadTimeout{5};
// Reply class that check_fs_answer treats as a failure of the register's own link to its drive,
// before it looks at the code.
constexpr std::uint8_t kLinkFailureClass = 0x04;

// Low byte first, so 0x0400 is written as 00 04.
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

// Exact match on the whole identifier: 0x0702 gets 16 s, but 0x0701, the same code in the register
// class, falls back to 5 s.
seconds read_timeout_of(std::uint16_t command) {
    const auto it = std::ranges::find(kLongReads, command, &TimeoutEntry::command);
    return it == kLongReads.end() ? kDefaultReadTimeout : it->read_timeout;
}

// The write time-out is the same for all commands; only the read side depends on the command.
kkt_session::Request make_request(std::uint16_t command, std::vector<std::uint8_t> payload) {
    return kkt_session::Request{command, std::move(payload), kWriteTimeout, read_timeout_of(command)};
}

std::expected<kkt_session::Response, KktCommandError> execute(kkt_session::OpenSession& session,
                                                              std::uint16_t command,
                                                              std::vector<std::uint8_t> payload) {
    auto response = session.execute(make_request(command, std::move(payload)));
    // An exchange failure keeps its SessionError inside KktCommandError; reply class and code are
    // not looked at here, so a refusing device still comes back as a value.
    if (!response) return std::unexpected(KktCommandError(std::move(response.error())));
    return std::move(*response);
}

std::expected<kkt_session::Response, KktCommandError> execute_register(kkt_session::OpenSession& session,
                                                                       std::uint8_t code,
                                                                       std::vector<std::uint8_t> payload) {
    return execute(session, command_id(kRegisterClass, code), std::move(payload));
}

std::expected<kkt_session::Response, KktCommandError> execute_register_checked(
    kkt_session::OpenSession& session, std::uint8_t code, std::vector<std::uint8_t> payload) {
    auto response = execute_register(session, code, std::move(payload));
    // An exchange failure passes through unchanged; a non-zero class becomes KktError carrying
    // only that class, dropping code and payload.
    if (response && response->klass != 0) return std::unexpected(KktError{response->klass});
    return response;
}

std::expected<void, KktCommandError> check_fs_answer(const kkt_session::Response& response) {
    // Tested before the code, so a class-4 answer fails even with code 0x00, and its code is kept
    // with bit 7.
    if (response.klass == kLinkFailureClass) {
        return std::unexpected<KktCommandError>(
            std::in_place, FiscalStorageResponseError{response.code, std::string(fs_link_message(response.code))});
    }
    // Bit 7 is cleared for the test and for the error: 0xA0 passes like 0x20, and 0x82 is reported
    // as 0x02.
    const auto code = static_cast<std::uint8_t>(response.code & 0x7F);
    if (is_fs_success(code)) return {};
    // A code with no known text gets the shared unknown-code message rather than an empty one.
    const auto message = fs_answer_code_message(code).value_or(kUnknownFsAnswerCode);
    return std::unexpected<KktCommandError>(
        std::in_place, FiscalStorageError{code, std::string(message), response.payload});
}

KktCommandError make_fs_error(std::uint8_t code, std::string_view message, std::span<const std::uint8_t> payload) {
    return FiscalStorageError{code, std::string(message), std::vector<std::uint8_t>(payload.begin(), payload.end())};
}

std::vector<std::vector<std::uint8_t>> split_in_chunks(std::uint16_t total, std::uint16_t chunk_size) {
    std::vector<std::vector<std::uint8_t>> ranges;
    // Without this guard the loop would never advance with a zero step.
    if (chunk_size == 0) return ranges;
    // Round-up division in int: 2500 by 1024 reserves 3 ranges, and 65535 + 32767 does not wrap.
    ranges.reserve((total + chunk_size - 1) / chunk_size);
    // The offset is 32-bit, so offset + length can pass 65535 without wrapping back to 0; 65535 by
    // 32768 ends after offsets 0 and 32768.
    for (std::uint32_t offset = 0; offset < total;) {
        // Every range is chunk_size long except the last, which takes the rest: 2500 by 1024 gives
        // 1024, 1024 and 452.
        const auto length = static_cast<std::uint16_t>(std::min<std::uint32_t>(total - offset, chunk_size));
        std::vector<std::uint8_t> range;
        // Offset, then length, each low byte first: the third range of 2500/1024 is 00 08 C4 01.
        put_u16(range, static_cast<std::uint16_t>(offset));
        put_u16(range, length);
        ranges.push_back(std::move(range));
        offset += length;
    }
    return ranges;
}

}  // namespace kkt_commands
