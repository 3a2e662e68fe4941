/*
 * Builds the request payloads of the register's firmware transfer commands and sends each one
 * through execute_register_checked. Only success or the error is kept, and every answer payload is
 * discarded. For 0x44 the block is framed as offset and count followed by the bytes, after blocks
 * longer than kFirmwareBlockSize have been refused.
 */
#include "kkt_commands/kkt/firmware.hpp"

#include "kkt_commands/answer_fields.hpp"
#include "kkt_commands/command.hpp"

namespace kkt_commands::kkt {

namespace {

// Shared by all four commands. The checked execute turns a refusing reply class into an error, and
// the answer payload is dropped, so callers see only success or the error.
std::expected<void, KktCommandError> run_checked(kkt_session::OpenSession& session, std::uint8_t code,
                                                 detail::Bytes payload = {}) {
    auto response = execute_register_checked(session, code, std::move(payload));
    if (!response) return std::unexpected(std::move(response.error()));
    return {};
}

}  // namespace

std::expected<void, KktCommandError> command_0x42(kkt_session::OpenSession& session) { return run_checked(session, 0x42); }

std::expected<void, KktCommandError> command_0x43(kkt_session::OpenSession& session,
                                                  std::span<const std::uint8_t> header) {
    return run_checked(session, 0x43, detail::Bytes(header.begin(), header.end()));
}

std::expected<void, KktCommandError> command_0x44(kkt_session::OpenSession& session, std::uint32_t offset,
                                                  std::span<const std::uint8_t> block) {
    // Checked before any bytes are built or sent, so an oversized block never reaches the
    // register. A 512-byte block is accepted; 513 bytes are refused.
    if (block.size() > kFirmwareBlockSize) return std::unexpected(WrongResponseLength{});
    detail::Bytes payload;
    detail::put_u32(payload, offset);
    // The count is the block's own size, so a final short block of, say, 100 bytes goes out as
    // count 100 with no padding.
    detail::put_u32(payload, static_cast<std::uint32_t>(block.size()));
    payload.insert(payload.end(), block.begin(), block.end());
    return run_checked(session, 0x44, std::move(payload));
}

std::expected<void, KktCommandError> command_0x46(kkt_session::OpenSession& session) { return run_checked(session, 0x46); }

}  // namespace kkt_commands::kkt
