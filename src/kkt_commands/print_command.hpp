#pragma once
// PrintCommand: one printer command (class 0x03) as the print engine builds it and the register
// command layer sends it, one exchange per command, in list order.
//
// Codes of class 0x03 and their payloads:
//   0x00  start of a printout          empty
//   0x11  print mode                   1 byte: 0x01 small font, 0x08 bold, 0x10 double height,
//                                      0x20 double width (the ESC/POS ESC ! bit layout)
//   0x12  alignment                    1 byte: 0 left, 1 centre, 2 right
//   0x20  one text line                the line in IBM866, without a line end
//   0x21  QR code                      the code's data bytes
//   0x80  raw printer bytes            ESC/POS bytes (line spacing, barcodes, stored pictures,
//                                      the cash-drawer pulse)
// Only 0x20 counts as a text line for the pacing of a long printout.

#include <cstdint>
#include <vector>

#include "kkt_commands/command.hpp"

namespace kkt_commands {

namespace print_code {
inline constexpr std::uint8_t kStart = 0x00;
inline constexpr std::uint8_t kMode = 0x11;
inline constexpr std::uint8_t kAlignment = 0x12;
inline constexpr std::uint8_t kTextLine = 0x20;
inline constexpr std::uint8_t kQrCode = 0x21;
inline constexpr std::uint8_t kRaw = 0x80;
}  // namespace print_code

struct PrintCommand {
    std::uint8_t code = print_code::kStart;
    std::vector<std::uint8_t> data;

    // The 16-bit command identifier: class 0x03 in the low byte, the code in the high byte.
    std::uint16_t id() const { return command_id(kPrinterClass, code); }
    bool is_text_line() const { return code == print_code::kTextLine; }

    friend bool operator==(const PrintCommand&, const PrintCommand&) = default;
};

}  // namespace kkt_commands
