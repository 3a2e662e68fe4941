#pragma once
// The print markup parser: rendered template text -> one PrintLine per text line.
//
// The markup, line by line:
//   - plain text prints as it is; "~~" is a literal tilde (the registry doubles every tilde of
//     printed data, so data never opens a block);
//   - a block is "~", directive letters, "~". A block at column 1 is the line block:
//       <  |  >      align left, centre, right (at most one)
//       B  H  W      bold, double height, double width (ignored on a barcode line)
//       C[type]      the rest of the line is a barcode: EAN8, EAN13, CODE39 or QR
//   - a block later in the line must start with ">": it splits the line into a left part and a
//     right part printed flush with the right edge ("ИТОГ ~>~12.00");
//   - at most two blocks per line.
// Columns count characters (code points), from 1. The first fault ends the parse; nothing is
// printed from a text with a markup fault.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "printer/print_line.hpp"

namespace printer::parser {

// One piece of a line: the text between blocks ("~~" already turned into "~"), or the letters
// of one block without its tildes. `col` is the column of the text's first character, or of the
// block's opening tilde.
struct MarkupToken {
  enum class Kind : std::uint8_t { Text, Directive };
  Kind kind = Kind::Text;
  std::uint32_t col = 1;
  std::string text;

  friend bool operator==(const MarkupToken&, const MarkupToken&) = default;
};

// A markup fault: 1-based row and column (in characters) and the message.
struct ParserError {
  std::uint32_t row = 0;
  std::uint32_t col = 0;
  std::string msg;

  // "row 3, column 7: Не закрытая директива форматирования"
  std::string to_string() const;
  // ParserError { row: 3, col: 7, msg: "Не закрытая директива форматирования" }
  std::string debug_string() const;

  friend bool operator==(const ParserError&, const ParserError&) = default;
};

// What a line block sets.
struct LineSettings {
  Alignment alignment = Alignment::LEFT;
  bool double_width = false;
  bool double_height = false;
  bool bold = false;
  std::optional<BarcodeType> barcode;

  friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// Data of EAN8, EAN13 and CODE39 lines is limited by the one length byte of the printer's
// barcode command; a longer line is a markup fault rather than a cut or garbled barcode.
inline constexpr std::size_t kMaxLinearBarcodeBytes = 255;

// The parsed lines of `text`: split at line feeds, one carriage return removed at each line's
// end; a final line feed starts no extra line; an empty text has no lines.
std::expected<std::vector<PrintLine>, ParserError> parse(std::string_view text);

// The tokens of one line (without its line end): Text, then (Directive, Text) pairs; always an
// odd count. Fails only on a block left open at the end of the line.
std::expected<std::vector<MarkupToken>, ParserError> tokenize(std::uint32_t row, std::string_view line);

// The settings of a line block whose opening tilde is at `block_col`.
std::expected<LineSettings, ParserError> parse_directive_block(std::uint32_t row, std::uint32_t block_col,
                                                               std::string_view letters);

// Accepts a mid-line block: only its first letter decides, and it must be ">" after a left
// aligned first part.
std::expected<void, ParserError> check_line_blocks(std::uint32_t row, std::uint32_t block_col,
                                                   std::string_view letters, bool first_part_left_aligned);

// [Text(1, "abc"), Directive(4, "B")]: the tokens as the parser's trace records show them.
std::string debug_string(const std::vector<MarkupToken>& tokens);

}  // namespace printer::parser
