#pragma once
// The drive's answer to the marking system's receipt of a notification, read for the two shift
// flags it may report: TLV records from the first byte (tag u16 LE, length u16 LE, value).
//
// Tag 2006 with the value 1 sets bit 2 of the shift's tag 2112, tag 2111 with the value 1 bit 1 of
// its tag 2113. A value is read as an unsigned little-endian number when its length is 1, 2 or 4
// (any other length reads as 0), and only its low byte is compared with 1; the last record of a
// tag counts; other tags are skipped. Reading stops at a record whose value runs past the end, or
// when fewer than 4 bytes are left.

#include <cstdint>
#include <span>
#include <string>

namespace backend::ofd {

struct ReceiptFlags {
  bool tag2112_bit2 = false;  // from tag 2006
  bool tag2113_bit1 = false;  // from tag 2111

  bool any() const { return tag2112_bit2 || tag2113_bit1; }
  friend bool operator==(const ReceiptFlags&, const ReceiptFlags&) = default;
};

ReceiptFlags read_receipt_flags(std::span<const std::uint8_t> answer);

}  // namespace backend::ofd
