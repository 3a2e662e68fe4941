#pragma once
// The parsed form of one line of print markup, as the line layout receives it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace printer {

// The values go unchanged to the register as the alignment command's byte.
enum class Alignment : std::uint8_t { LEFT = 0, CENTER = 1, RIGHT = 2 };

enum class BarcodeType : std::uint8_t { EAN8 = 1, EAN13 = 2, CODE39 = 3, QR = 4 };

// "LEFT", "CENTER", "RIGHT" (the words the markup errors use).
std::string_view to_string(Alignment alignment);
// "EAN8", "EAN13", "CODE39", "QR" (the words of the markup).
std::string_view to_string(BarcodeType type);

struct PrintLine {
  std::string text;   // the line's text, its left part, or the barcode data (UTF-8)
  std::string right;  // the right part; empty when the line is not split
  Alignment alignment = Alignment::LEFT;
  bool double_width = false;
  bool double_height = false;
  bool bold = false;
  std::optional<BarcodeType> barcode;

  friend bool operator==(const PrintLine&, const PrintLine&) = default;
};

}  // namespace printer
