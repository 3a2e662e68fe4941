#pragma once
// Sending printer commands (class 0x03) through the register, paced so that a long printout does
// not outrun the printer, and the cash drawer's pulse.

#include <chrono>
#include <expected>
#include <vector>

#include "kkt_commands/error.hpp"
#include "kkt_commands/print_command.hpp"
#include "kkt_session/session.hpp"
#include "platform/clock.hpp"

namespace kkt_commands::kkt {

// The shortest time a group of kLinesPerPace text lines may take.
inline constexpr std::chrono::nanoseconds kPrintPaceInterval = std::chrono::seconds(2) + std::chrono::milliseconds(656);
inline constexpr unsigned kLinesPerPace = 32;

// Sends the commands in order, one exchange each. After every 32nd text line (code 0x20; other
// codes neither count nor wait) it waits, on `clock`, for what is left of 2.656 s since the group
// began. A failed exchange (SessionError) or an answer of reply class 4 (PrinterError with its
// code) ends the printout; the commands not yet sent are dropped. The wait blocks the calling
// thread: run it where blocking is allowed, like every command.
std::expected<void, KktCommandError> send_print_commands(kkt_session::OpenSession& session,
                                                         std::vector<PrintCommand> commands,
                                                         platform::Clock& clock = platform::steady_clock());

// Pulses the cash drawer: raw printer bytes 1B 70 00 64 64 (ESC p, pin 0, 100 and 100). Reply
// class 4 fails with PrinterError.
std::expected<void, KktCommandError> open_cash_drawer(kkt_session::OpenSession& session);

// The name the register operations use for send_print_commands.
inline std::expected<void, KktCommandError> print(kkt_session::OpenSession& session,
                                                  std::vector<PrintCommand> commands,
                                                  platform::Clock& clock = platform::steady_clock()) {
    return send_print_commands(session, std::move(commands), clock);
}

}  // namespace kkt_commands::kkt
