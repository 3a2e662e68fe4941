// The printer (class 0x03): every command is recorded with the time it arrived, so tests can see
// what was printed and how fast; a fault set in the state answers every command with reply
// class 4 and its code, as a printer out of paper would.

#include "kkt_emulator/commands.hpp"

namespace kkt_emulator {

namespace {

constexpr std::uint8_t kPrinterFailure = 0x04;
constexpr std::uint8_t kNoPrinter = 0x01;
constexpr std::uint8_t kPrinterCodes[] = {0x00, 0x11, 0x12, 0x20, 0x21, 0x80};

Reply print(CommandContext& ctx) {
    auto& printer = ctx.state.printer;
    if (printer.fault) return Reply{kPrinterFailure, *printer.fault, {}};
    if (!ctx.state.kkt.has_printer) return Reply{kPrinterFailure, kNoPrinter, {}};
    printer.log.push_back(PrintedCommand{std::chrono::steady_clock::now(), ctx.request.code(), ctx.request.payload});
    return Reply{};
}

}  // namespace

void add_printer_commands(CommandTable& table) {
    for (const auto code : kPrinterCodes) table.add(static_cast<std::uint16_t>(0x03 | (code << 8)), print);
}

}  // namespace kkt_emulator
