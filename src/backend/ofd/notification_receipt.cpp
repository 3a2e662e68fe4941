/*
 * Walks the drive's answer record by record, reading each head's tag and length as little-endian
 * 16-bit words, and keeps the verdict of the last record of each of the two tags.
 */
#include "backend/ofd/notification_receipt.hpp"

#include <cstddef>

namespace backend::ofd {

namespace detail_receipt {

constexpr std::uint16_t kTag2006 = 2006;
constexpr std::uint16_t kTag2111 = 2111;

// Little-endian: bytes 0xD6 0x07 give 0x07D6, which is 2006.
std::uint16_t u16_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// The value's low byte when its length is one the drive uses for numbers; 0 otherwise.
std::uint8_t low_byte(std::span<const std::uint8_t> value) {
  switch (value.size()) {
    case 1:
    case 2:
    case 4: return value[0];
    default: return 0;
  }
}

}  // namespace detail_receipt

ReceiptFlags read_receipt_flags(std::span<const std::uint8_t> answer) {
  using namespace detail_receipt;
  ReceiptFlags flags;
  std::size_t at = 0;
  // The subtraction cannot wrap, because each step checks the room left before `at` grows, so `at`
  // never passes the size.
  while (answer.size() - at >= 4) {
    const std::uint16_t tag = u16_at(answer, at);
    const std::size_t length = u16_at(answer, at + 2);
    at += 4;
    if (answer.size() - at < length) break;
    const auto value = answer.subspan(at, length);
    at += length;
    // Each matching record overwrites its flag, so a later value of 0 clears an earlier 1.
    if (tag == kTag2006) flags.tag2112_bit2 = low_byte(value) == 1;
    if (tag == kTag2111) flags.tag2113_bit1 = low_byte(value) == 1;
  }
  return flags;
}

}  // namespace backend::ofd
