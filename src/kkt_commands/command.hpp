#pragma once
// What every command shares: its identifier and time-outs, how it runs over the open link
// session, the check of a fiscal-drive answer, and the cutting of a long read into ranges.
//
// A command builds a fresh request for each exchange (make_request), runs it (execute), checks
// a fiscal-drive answer (check_fs_answer), checks the payload length it expects
// (WrongResponseLength otherwise) and decodes the payload. All of it blocks; callers run it in a
// blocking section while they hold the register lock.

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "kkt_commands/error.hpp"
#include "kkt_session/request.hpp"
#include "kkt_session/session.hpp"

namespace kkt_commands {

// Command classes: the low byte of a command identifier.
inline constexpr std::uint8_t kRegisterClass = 0x01;
inline constexpr std::uint8_t kFiscalDriveClass = 0x02;
inline constexpr std::uint8_t kPrinterClass = 0x03;

// Low byte the class, high byte the code: command_id(0x02, 0x30) == 0x3002.
constexpr std::uint16_t command_id(std::uint8_t klass, std::uint8_t code) {
    return static_cast<std::uint16_t>(klass | (code << 8));
}

inline constexpr std::chrono::seconds kWriteTimeout{5};

// 5 s, except 16 s for the drive's data block, every document finish and the drive's reset,
// 15 s for an operator message block and a firmware start, 30 s for a document read-back start.
std::chrono::seconds read_timeout_of(std::uint16_t command);

// The request with the command's time-outs.
kkt_session::Request make_request(std::uint16_t command, std::vector<std::uint8_t> payload = {});

// Runs the command; a failure of the exchange comes back as the SessionError variant.
std::expected<kkt_session::Response, KktCommandError> execute(kkt_session::OpenSession& session,
                                                              std::uint16_t command,
                                                              std::vector<std::uint8_t> payload = {});

// A register command (class 0x01) by its code.
std::expected<kkt_session::Response, KktCommandError> execute_register(kkt_session::OpenSession& session,
                                                                       std::uint8_t code,
                                                                       std::vector<std::uint8_t> payload = {});

// A register command whose answer must have reply class 0; any other class is KktError.
std::expected<kkt_session::Response, KktCommandError> execute_register_checked(
    kkt_session::OpenSession& session, std::uint8_t code, std::vector<std::uint8_t> payload = {});

// The answer check of a fiscal-drive command. Reply class 4 gives FiscalStorageResponseError
// with the code unchanged; otherwise the code with bit 7 cleared must be 0x00, 0x20 or 0x30, and
// any other code gives FiscalStorageError with a copy of the payload.
std::expected<void, KktCommandError> check_fs_answer(const kkt_session::Response& response);

// FiscalStorageError{code, message, a copy of payload}.
KktCommandError make_fs_error(std::uint8_t code, std::string_view message, std::span<const std::uint8_t> payload);

// The range descriptors of a block-wise read of `total` bytes: offset and length, 16-bit
// little-endian each, every range `chunk_size` long but the last. Total 0, or chunk size 0
// (meaningless; no caller passes it), gives no ranges.
std::vector<std::vector<std::uint8_t>> split_in_chunks(std::uint16_t total, std::uint16_t chunk_size);

}  // namespace kkt_commands
