#pragma once
// Line layout: parsed lines -> printable lines of code page 866 bytes for a paper width.
//
// The register prints fixed-width characters, one byte each, so all measuring happens on the
// encoded bytes. Long lines wrap at spaces; a two-part line puts its right part flush with the
// right edge, on the next line(s) when both parts do not fit. Alignment and fonts are not applied
// here: they travel with every line to the command generator.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "printer/print_line.hpp"

namespace printer::formatter {

using Bytes = std::vector<std::uint8_t>;

// Characters per line of the small font ("globalFont" "B") and of the normal font.
inline constexpr unsigned kSmallFontWidth = 42;
inline constexpr unsigned kNormalFontWidth = 32;

struct FormattedLine {
  Bytes data;  // the text (or barcode data) in code page 866, without a line end
  Alignment alignment = Alignment::LEFT;
  bool double_width = false;
  bool double_height = false;
  bool bold = false;
  std::optional<BarcodeType> barcode;

  friend bool operator==(const FormattedLine&, const FormattedLine&) = default;
};

// Lays `lines` out for `paper_width` characters (halved for a double-width line). Every line
// gives at least one FormattedLine with its attributes; a non-barcode line never exceeds its
// width; a barcode line is one line with its data whatever its length. A width below 1 is taken
// as 1.
std::vector<FormattedLine> format(const std::vector<PrintLine>& lines, unsigned paper_width);

// Chunks of at most `width` bytes, broken at spaces: the spaces at a break belong to neither
// chunk, leading spaces stay on the first chunk, trailing spaces on the last; a word longer than
// the width is cut at the width. Empty data gives no chunks. A width below 1 is taken as 1.
std::vector<Bytes> wrap_words(std::span<const std::uint8_t> data, unsigned width);

// `left`, spaces, `right`, exactly `width` bytes when both fit with room to spare; `left`
// followed directly by `right` otherwise; `left` alone when `right` is empty.
Bytes layout_two_parts(std::span<const std::uint8_t> left, std::span<const std::uint8_t> right,
                       unsigned width);

}  // namespace printer::formatter
