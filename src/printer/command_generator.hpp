#pragma once
// Printer command generation: laid-out lines -> the class-0x03 commands that print them.
//
// A printout is: start (0x00); on receipts the header; alignment left, the print mode of the
// global font and its line spacing; the body lines with mode and alignment changes only where
// they change; on receipts the footer; the blank lines that ended the body (so the footer sits
// right under the text); with the small font two more blank lines to clear the cutter.
//
// Raw ESC/POS sequences (code 0x80):
//   1B 33 n                      line spacing: n = 22 dots with the small font, 30 otherwise
//   1D 68 18 1D 6B m k d1..dk    barcode 24 dots high, m = 44 EAN8, 43 EAN13, 45 CODE39
//   1C 70 n 00                   the stored picture n (1 header, 2 footer)

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kkt_commands/print_command.hpp"
#include "printer/formatter.hpp"
#include "printer/print_form_settings.hpp"

namespace printer::command_generator {

using kkt_commands::PrintCommand;

// Picture numbers in the printer's picture memory.
inline constexpr std::uint8_t kHeaderPicture = 1;
inline constexpr std::uint8_t kFooterPicture = 2;

// What the printer was last told about the body lines.
struct TrackedState {
  bool double_width = false;
  bool double_height = false;
  bool bold = false;
  std::optional<BarcodeType> barcode;
  Alignment alignment = Alignment::LEFT;
};

// The commands of a printout. `with_pictures` (receipts only) adds the header and the footer of
// the settings. Never fails.
std::vector<PrintCommand> generate(const std::vector<formatter::FormattedLine>& lines,
                                   const PrintFormSettings& settings, bool with_pictures);

// Appends the commands of a header or footer (`picture` 1 or 2); nothing when the fragment has
// neither text nor image. Fragment lines are not wrapped; each is cut to 1000 bytes.
void print_fragment(std::vector<PrintCommand>& commands, const PrintFormFragment& fragment,
                    std::uint8_t picture);

// Appends the commands of body lines, sending mode and alignment only when they change from
// `state`, which follows along.
void print_lines(std::vector<PrintCommand>& commands, std::span<const formatter::FormattedLine> lines,
                 TrackedState& state, bool small_font);

}  // namespace printer::command_generator
