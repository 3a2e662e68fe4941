#pragma once
// The fiscal drive's shift: its parameters (0x10) and whether an open shift has run past 24
// hours, which the drive tells only by refusing to start a receipt.

#include <cstdint>
#include <expected>

#include "kkt_commands/error.hpp"
#include "kkt_session/session.hpp"

namespace kkt_commands::fs::shift {

// The answer of 0x10.
struct ShiftParams {
    bool is_opened = false;
    std::uint16_t shift_number = 0;
    std::uint16_t receipt_number = 0;  // of the next receipt in the shift

    friend bool operator==(const ShiftParams&, const ShiftParams&) = default;
};

enum class ShiftStatus : std::uint8_t {
    Closed = 0,
    Opened = 1,
    Expired = 2,  // open for more than 24 hours
};

// 0x10. The answer must be exactly 5 bytes.
std::expected<ShiftParams, KktCommandError> get_shift_state(kkt_session::OpenSession& session);

// Reads the status (0x30). A closed shift ends there. With the shift open: cancels a document
// left open (0x06), starts a receipt (0x15) as a probe and cancels it at once (0x06, always sent,
// its failure dropped). The drive's answer 0x16 to the probe means Expired; any other refusal
// is the error. The caller's register lock keeps other commands out between probe and cancel.
std::expected<ShiftStatus, KktCommandError> get_shift_status(kkt_session::OpenSession& session);

// The same operation under the name the register operations use.
inline std::expected<ShiftStatus, KktCommandError> check_shift_expired(kkt_session::OpenSession& session) {
    return get_shift_status(session);
}

}  // namespace kkt_commands::fs::shift
