/*
 * Turns a classified code into the name and the drive type that clients see. kind_name() indexes a
 * table in enumerator order, and code_type() maps the format to a number. Tail44 is the only case
 * that reads raw: it Base64-decodes the 44 characters after "92" at ai92_start and compares the
 * CRC-32 of the first 28 bytes with the last four.
 */
#include "marking/scanned_code.hpp"

#include <array>

#include "util/base64.hpp"
#include "util/crc.hpp"

namespace marking {

namespace {

constexpr std::array<std::string_view, 10> kKindNames = {
    "unknown", "ean8", "ean13", "itf14", "gs1", "gs1m", "kmk", "fur", "egais2", "egais3",
};

// The 44-character tail carries a signature key check: 28 bytes and their CRC-32.
std::uint8_t tail44_type(const std::vector<std::uint8_t>& raw, std::size_t ai92_start) {
  constexpr std::size_t kTail = 44;
  // For example, with ai92_start 10 the group needs 56 bytes, so a 40-byte raw gives 4 before
  // anything is read.
  if (raw.size() < ai92_start + 2 + kTail) return 4;
  const std::string_view text(reinterpret_cast<const char*>(raw.data()) + ai92_start + 2, kTail);
  const auto decoded = util::base64::decode(text);
  if (!decoded || decoded->size() != 32) return 4;
  // Bytes 28 to 31 are combined lowest byte first, that is, little-endian.
  const std::uint32_t stored = static_cast<std::uint32_t>((*decoded)[28]) |
                               static_cast<std::uint32_t>((*decoded)[29]) << 8 |
                               static_cast<std::uint32_t>((*decoded)[30]) << 16 |
                               static_cast<std::uint32_t>((*decoded)[31]) << 24;
  const std::uint32_t computed = util::crc32(std::span<const std::uint8_t>(decoded->data(), 28));
  return stored == computed ? 3 : 4;
}

}  // namespace

std::string_view kind_name(CodeKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  // A number past the table gives "unknown" rather than reading beyond the table.
  return index < kKindNames.size() ? kKindNames[index] : kKindNames[0];
}

std::uint8_t ScannedCode::code_type() const {
  switch (format) {
    case MarkingFormat::Plain: return 0;
    case MarkingFormat::Short: return 1;
    case MarkingFormat::Tail88: return 2;
    case MarkingFormat::Tail44: return tail44_type(raw, ai92_start);
    case MarkingFormat::Tail4: return 5;
  }
  return 0;
}

}  // namespace marking
