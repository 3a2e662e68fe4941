/*
 * Runs one fuzz input through either the markup pipeline or the BMP conversion and traps when a
 * promise is broken. print_markup_one parses the text and, for each of the two font widths, lays
 * the lines out, checks their lengths, and generates commands with the matching font setting.
 * bitmap_one wraps the bytes in Base64 as a fragment's image and checks the record against its own
 * size fields. A rejected input only has to carry a well-formed error, and every input that does
 * not trap returns 0.
 */
#include "printer/fuzz_checks.hpp"

#include <span>
#include <string_view>

#include "printer/bitmap.hpp"
#include "printer/command_generator.hpp"
#include "printer/formatter.hpp"
#include "printer/parser.hpp"
#include "util/base64.hpp"

namespace printer::fuzz {

int print_markup_one(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto lines = parser::parse(text);
  if (!lines) {
    // A parse fault must point at a real position, since rows and columns count from 1, and it
    // must carry a message.
    if (lines.error().row == 0 || lines.error().col == 0 || lines.error().msg.empty()) __builtin_trap();
    return 0;
  }
  for (unsigned width : {formatter::kNormalFontWidth, formatter::kSmallFontWidth}) {
    const auto formatted = formatter::format(*lines, width);
    // Each parsed line yields at least one formatted line, so a shorter result means a line was
    // lost.
    if (formatted.size() < lines->size()) __builtin_trap();
    for (const auto& line : formatted) {
      // Printable lines never exceed their width; linear barcodes fit their length byte.
      const unsigned line_width = line.double_width ? width / 2 : width;
      if (!line.barcode && line.data.size() > line_width) __builtin_trap();
      if (line.barcode && *line.barcode != BarcodeType::QR && line.data.size() > parser::kMaxLinearBarcodeBytes) {
        __builtin_trap();
      }
    }
    PrintFormSettings settings;
    // The 42-character run is generated with font B; the 32-character run keeps the default
    // settings.
    if (width == formatter::kSmallFontWidth) settings.globalFont = Font::B;
    const auto commands = command_generator::generate(formatted, settings, true);
    // Any generated output must open with the start code.
    if (commands.empty() || commands.front().code != kkt_commands::print_code::kStart) __builtin_trap();
  }
  return 0;
}

int bitmap_one(const std::uint8_t* data, std::size_t size) {
  PrintFormFragment fragment;
  // The bytes are Base64-encoded first because from_base64 takes the image in the form the
  // settings hold it.
  fragment.image = util::base64::encode(std::span(data, size));
  auto record = bitmap::from_base64(fragment);
  if (!record) {
    // A rejection must be of the BitmapError kind and not another Error.
    if (record.error().get<Error::BitmapError>() == nullptr) __builtin_trap();
    return 0;
  }
  // A record agrees with its own size fields and the limits of the picture memory.
  if (record->size() < 4) __builtin_trap();
  // The first four bytes are the record's little-endian x and y, and the body after them must hold
  // exactly 8 * x * y bytes.
  const std::size_t x = (*record)[0] | ((*record)[1] << 8);
  const std::size_t y = (*record)[2] | ((*record)[3] << 8);
  if (x > 1023 || y > 288 || record->size() != 4 + 8 * x * y) __builtin_trap();
  return 0;
}

}  // namespace printer::fuzz
