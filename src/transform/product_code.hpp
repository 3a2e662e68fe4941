#pragma once
// The FFD 1.05 product code (record 1162): two bytes of code type, big-endian, then the code. The
// reader keeps the raw value as Base64 beside the decoded code, so a code of a type this table
// does not know is never lost.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "docs_parser/ffd2/rows.hpp"

namespace transform {

// Standard Base64 (RFC 4648 alphabet, '=' padding, no line breaks); empty bytes give "".
std::string encode_base64(std::span<const std::uint8_t> bytes);

// The product code of one 1162 value. By type:
//   0x0000                          unrecognised: gtin = Base64 of the bytes after the type (L >= 3)
//   0x0002, 0x0005, 0x1520, 0x444D  GTIN (bytes 2..7 big-endian, at least 14 digits) and the
//                                   serial number (text from byte 8; absent when L = 8)
//   0x4508, 0x450D, 0x490E          EAN-8, EAN-13, ITF-14: the number of bytes 2..7 padded to 8,
//                                   13 or 14 digits; later bytes unused
//   0x5246, 0xC514, 0xC51E          fur mark, EGAIS 2.0, EGAIS 3.0: serial number = text from byte 2
// Nothing for a shorter value than the type needs, or a type not listed.
std::optional<docs_parser::ffd2::ProductCode> parse_product_code(std::span<const std::uint8_t> value);

}  // namespace transform
