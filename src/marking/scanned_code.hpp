#pragma once
// A scanned product code after classification: its kind, the value a fiscal document carries for
// that kind, its marking layout and the scanned bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace marking {

// The enumerator's value is the kind's number; kind_name() gives the name clients see.
enum class CodeKind : std::uint8_t {
  unknown = 0,  // not recognised (made only by raw_code)
  ean8 = 1,
  ean13 = 2,
  itf14 = 3,
  gs1 = 4,     // GS1 element string with GTIN and serial, no marking tail
  gs1m = 5,    // GS1 DataMatrix marking code
  kmk = 6,     // short marking code of 29 characters
  fur = 7,     // fur-goods control mark
  egais2 = 8,  // alcohol excise mark of 68 characters
  egais3 = 9,  // alcohol excise mark of 150 characters
};

// "unknown", "ean8", "ean13", "itf14", "gs1", "gs1m", "kmk", "fur", "egais2", "egais3".
std::string_view kind_name(CodeKind kind);

enum class MarkingFormat : std::uint8_t {
  Plain = 0,   // no marking layout
  Short = 1,   // the 29-character short code
  Tail88 = 2,  // a 92-group of 88 characters
  Tail44 = 3,  // a 92-group of 44 characters
  Tail4 = 4,   // a 93-group of 4 characters
};

inline constexpr std::size_t kMaxRawLength = 255;

struct ScannedCode {
  CodeKind kind = CodeKind::unknown;
  std::string value;  // the product-code value for the kind
  MarkingFormat format = MarkingFormat::Plain;
  std::vector<std::uint8_t> raw;  // the scanned bytes, cut to kMaxRawLength
  // Byte positions in `raw` of the groups that begin with "91" and "92"; meaningful for Tail88
  // and Tail44 only.
  std::size_t ai91_start = 0;
  std::size_t ai92_start = 0;

  bool is_marking() const { return format != MarkingFormat::Plain; }

  // The fiscal drive's marking-code type: Plain 0, Short 1, Tail88 2, Tail4 5; Tail44 is 3 when
  // the 44 characters after "92" are Base64 of 32 bytes whose last four hold the CRC-32 of the
  // first 28 (little-endian), else 4.
  std::uint8_t code_type() const;

  friend bool operator==(const ScannedCode&, const ScannedCode&) = default;
};

}  // namespace marking
