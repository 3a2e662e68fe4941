/*
 * Maps Alignment and BarcodeType values to the upper-case words that the print markup and its
 * error texts use.
 */
#include "printer/print_line.hpp"

namespace printer {

std::string_view to_string(Alignment alignment) {
  switch (alignment) {
    case Alignment::LEFT: return "LEFT";
    case Alignment::CENTER: return "CENTER";
    case Alignment::RIGHT: return "RIGHT";
  }
  // Reached only by a value outside the enumerators, such as one cast from a stray byte.
  return "LEFT";
}

std::string_view to_string(BarcodeType type) {
  switch (type) {
    case BarcodeType::EAN8: return "EAN8";
    case BarcodeType::EAN13: return "EAN13";
    case BarcodeType::CODE39: return "CODE39";
    case BarcodeType::QR: return "QR";
  }
  return "QR";
}

}  // namespace printer
