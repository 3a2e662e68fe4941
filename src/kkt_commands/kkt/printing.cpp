/*
 * Sends printer commands through the register one exchange at a time and turns reply class 4 into
 * PrinterError. send_print_commands counts text lines. After each group of kLinesPerPace it sleeps
 * on the given clock for what remains of kPrintPaceInterval, then restarts the group's checkpoint.
 * open_cash_drawer reuses the same single-command path with fixed raw bytes.
 */
#include "kkt_commands/kkt/printing.hpp"

#include "kkt_commands/command.hpp"
#include "util/log.hpp"

namespace kkt_commands::kkt {

namespace {

constexpr std::uint8_t kPrinterFailure = 0x04;

std::expected<void, KktCommandError> send_one(kkt_session::OpenSession& session, PrintCommand command) {
    // Uses the unchecked execute, so reply classes other than 4 count as success. The command is
    // moved in, and its data is gone afterwards.
    auto response = execute(session, command.id(), std::move(command.data));
    if (!response) return std::unexpected(std::move(response.error()));
    if (response->klass == kPrinterFailure) return std::unexpected(PrinterError{response->code});
    return {};
}

}  // namespace

std::expected<void, KktCommandError> send_print_commands(kkt_session::OpenSession& session,
                                                         std::vector<PrintCommand> commands, platform::Clock& clock) {
    auto checkpoint = clock.now();
    unsigned lines = 0;
    for (auto& command : commands) {
        // Read before the move on the next line, because the moved-from command can no longer be
        // asked.
        const bool text_line = command.is_text_line();
        if (auto sent = send_one(session, std::move(command)); !sent) return sent;
        if (!text_line || ++lines < kLinesPerPace) continue;

        const auto elapsed = clock.now() - checkpoint;
        if (elapsed < kPrintPaceInterval) {
            const auto rest = kPrintPaceInterval - elapsed;
            util::log::get("kkt_commands::kkt")
                .debug("{} lines printed; do delay {} ms", lines,
                       std::chrono::duration_cast<std::chrono::milliseconds>(rest).count());
            clock.sleep_for(rest);
        }
        // Reset both after a wait and when the group already took longer than the interval, so
        // each group is measured from its own start.
        checkpoint = clock.now();
        lines = 0;
    }
    return {};
}

std::expected<void, KktCommandError> open_cash_drawer(kkt_session::OpenSession& session) {
    return send_one(session, PrintCommand{print_code::kRaw, {0x1B, 0x70, 0x00, 0x64, 0x64}});
}

}  // namespace kkt_commands::kkt
