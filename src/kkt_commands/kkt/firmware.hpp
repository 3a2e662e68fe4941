#pragma once
// The register's firmware transfer commands. The firmware update of the register operations
// drives them (what it sends and when is its business); these only build the requests and check
// the reply class: any class but 0 is KktError.

#include <cstdint>
#include <expected>
#include <span>

#include "kkt_commands/error.hpp"
#include "kkt_session/session.hpp"

namespace kkt_commands::kkt {

// The largest block of the image one 0x44 carries.
inline constexpr std::size_t kFirmwareBlockSize = 512;

// 0x42 (read time-out 15 s): starts a transfer.
std::expected<void, KktCommandError> command_0x42(kkt_session::OpenSession& session);
// 0x43: the image's header, as given.
std::expected<void, KktCommandError> command_0x43(kkt_session::OpenSession& session,
                                                  std::span<const std::uint8_t> header);
// 0x44: `block` (at most 512 bytes, longer ones are refused with WrongResponseLength before
// sending) at `offset` of the image's body: offset u32 LE, count u32 LE, the bytes.
std::expected<void, KktCommandError> command_0x44(kkt_session::OpenSession& session, std::uint32_t offset,
                                                  std::span<const std::uint8_t> block);
// 0x46: makes the register restart into its primary firmware.
std::expected<void, KktCommandError> command_0x46(kkt_session::OpenSession& session);

}  // namespace kkt_commands::kkt
