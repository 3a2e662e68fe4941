#pragma once
// Classification of the text a barcode scanner delivered. Pure functions, callable from any
// thread; the patterns they use are compiled once, on first need.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "marking/scanned_code.hpp"

namespace marking {

// The kind of a scanned code, first rule that decides:
//   all digits with a valid GS1 check digit: EAN-8, EAN-13 or ITF-14 by length (other lengths:
//     nothing, no further rule);
//   only the characters a GS1 code may hold: a GS1 DataMatrix marking code (tails 88, 44, 4 in
//     the layouts the drive knows), the 29-character short code, or a plain GS1 string of GTIN
//     and serial ended by GS (0x1D); only the first 255 bytes are searched for the tails;
//   20 characters in the fur-mark layout;
//   digits and capital Latin letters, 68 or 150 of them: excise marks.
// Nothing when none applies. Callers pass ASCII or UTF-8 text.
std::optional<ScannedCode> parse_code(std::span<const std::uint8_t> scanned);
std::optional<ScannedCode> parse_code(std::string_view scanned);

// An unrecognised code for any text: `value` is the text read as UTF-8 (bad sequences replaced),
// without the characters code page 866 lacks, cut to 32 characters; `raw` the first 255 bytes.
ScannedCode raw_code(std::span<const std::uint8_t> scanned);
ScannedCode raw_code(std::string_view scanned);

}  // namespace marking
