/*
 * Reads the fiscal drive's shift counters and decides whether its shift is closed, open or past 24
 * hours. get_shift_state parses one five-byte answer. get_shift_status first reads the drive
 * status; for an open shift it starts a receipt as a probe, reads an expired shift from the
 * refusal code and always follows the probe with a cancel, so no receipt stays open.
 */
#include "kkt_commands/fs/shift.hpp"

#include "kkt_commands/answer_fields.hpp"
#include "kkt_commands/command.hpp"
#include "kkt_commands/fs/service.hpp"

namespace kkt_commands::fs::shift {

std::expected<ShiftParams, KktCommandError> get_shift_state(kkt_session::OpenSession& session) {
    constexpr std::size_t kLength = 5;
    auto response = detail::run_fs_command(session, 0x10);
    if (!response) return std::unexpected(std::move(response.error()));
    const auto& p = response->payload;
    if (p.size() != kLength) return std::unexpected(WrongResponseLength{});
    // A nonzero byte 0 means open; the shift and receipt numbers are little-endian u16 at offsets
    // 1 and 3.
    return ShiftParams{p[0] != 0, detail::get_u16(p, 1), detail::get_u16(p, 3)};
}

std::expected<ShiftStatus, KktCommandError> get_shift_status(kkt_session::OpenSession& session) {
    constexpr std::uint8_t kStartReceipt = 0x15;
    constexpr std::uint8_t kCancelDocument = 0x06;
    constexpr std::uint8_t kShiftOver24Hours = 0x16;

    auto status = service::get_fs_status(session);
    if (!status) return std::unexpected(std::move(status.error()));
    if (!status->shift_is_opened) return ShiftStatus::Closed;
    if (status->current_document != 0) {
        // A failed cancel returns here, before any probe is started.
        if (auto cancelled = service::cancel_document(session); !cancelled) {
            return std::unexpected(std::move(cancelled.error()));
        }
    }
    auto probe = execute(session, command_id(kFiscalDriveClass, kStartReceipt));
    // The probe must not leave a receipt open, whatever it gave.
    (void)execute(session, command_id(kFiscalDriveClass, kCancelDocument));
    // The probe's own failure is reported only after the cancel has gone out.
    if (!probe) return std::unexpected(std::move(probe.error()));
    // Only reply class 0 counts here, and bit 7 of the code is ignored, so 0x96 also means
    // Expired.
    if (probe->klass == 0 && (probe->code & 0x7F) == kShiftOver24Hours) return ShiftStatus::Expired;
    if (auto checked = check_fs_answer(*probe); !checked) return std::unexpected(std::move(checked.error()));
    return ShiftStatus::Opened;
}

}  // namespace kkt_commands::fs::shift
