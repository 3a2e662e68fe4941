#pragma once
// The fiscal drive's commands of the exchange with the fiscal data operator: the exchange status
// (0x20), the transport status the service reports (0x21), reading out the message waiting for the
// operator (0x22, then 0x23 per block, then 0x25; 0x24 cancels a read) and handing the operator's
// answer to the drive (0x26). When to run them is the exchange task's business.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "kkt_commands/error.hpp"
#include "kkt_session/session.hpp"

namespace kkt_commands::fs::ofd {

// Blocks of the message read with 0x23.
inline constexpr std::uint16_t kMessageBlockSize = 1024;

// The answer of 0x20.
struct OfdExchangeStatus {
    std::uint8_t status = 0;         // the drive's exchange status bits, as they come
    bool read_in_progress = false;   // a message read was begun and not ended
    std::uint16_t unsent_count = 0;  // documents the operator has not confirmed
    std::uint32_t first_unsent_number = 0;
    std::uint32_t first_unsent_time = 0;  // Unix time; 0 when the drive gives no date

    friend bool operator==(const OfdExchangeStatus&, const OfdExchangeStatus&) = default;
};

// 0x20. The answer must be exactly 13 bytes; a date that is no date fails with
// FiscalStorageError 0x07 carrying the answer.
std::expected<OfdExchangeStatus, KktCommandError> get_exchange_status(kkt_session::OpenSession& session);

// 0x21 with 1 (connected) or 0 (not connected).
std::expected<void, KktCommandError> set_transport_status(kkt_session::OpenSession& session, std::uint8_t status);

// 0x22 (the length; exactly 2 bytes), 0x23 for each block of up to 1024 bytes, 0x25. A block that
// fails cancels the read with 0x24 and returns the block's error.
std::expected<std::vector<std::uint8_t>, KktCommandError> read_ofd_message(kkt_session::OpenSession& session);

// 0x24: abandons a message read.
std::expected<void, KktCommandError> cancel_message_read(kkt_session::OpenSession& session);

// 0x26 with the operator's answer, whole; the drive's answer payload.
std::expected<std::vector<std::uint8_t>, KktCommandError> send_ofd_answer(kkt_session::OpenSession& session,
                                                                          std::span<const std::uint8_t> answer);

// 0x26 as the exchange task hands the operator's receipt to the drive: the receipt unchanged, the
// answer checked by the drive's answer code. The drive always answers an accepted receipt with
// some bytes, so an empty answer is WrongResponseLength; what the bytes say is not looked at.
std::expected<void, KktCommandError> send_ofd_receipt(kkt_session::OpenSession& session,
                                                      std::vector<std::uint8_t> receipt);

}  // namespace kkt_commands::fs::ofd
