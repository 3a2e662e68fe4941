#include "backend/firmware/file_format.hpp"

#include <algorithm>

#include "util/crc.hpp"
#include "util/utf.hpp"

namespace backend::firmware {
namespace file_format_detail {

std::uint16_t read_u16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

}  // namespace file_format_detail

std::string_view fault_name(FileFault fault) {
  switch (fault) {
    case FileFault::TooSmall:
      return "TooSmall";
    case FileFault::BadHeaderLength:
      return "BadHeaderLength";
    case FileFault::BadImageSize:
      return "BadImageSize";
    case FileFault::BadCheckValue:
      return "BadCheckValue";
    case FileFault::BadVersionLength:
      return "BadVersionLength";
  }
  return "?";
}

std::expected<std::string, FileFault> check_firmware_file(std::span<const std::uint8_t> file) {
  using file_format_detail::read_u16;
  using file_format_detail::read_u32;
  if (file.size() <= kLengthFieldSize) return std::unexpected(FileFault::TooSmall);

  // Every later offset lies inside the header, so this one test keeps all reads in the file:
  // H >= 12 and size >= H + 2 give size >= 14 = kVersionOffset.
  const std::size_t header_length = read_u16(file, 0);
  if (header_length < kMinHeaderLength || header_length > kMaxHeaderLength ||
      file.size() < header_length + kLengthFieldSize) {
    return std::unexpected(FileFault::BadHeaderLength);
  }
  const std::size_t image_offset = header_length + kLengthFieldSize;
  const auto image = file.subspan(image_offset);

  // Compared in 64 bits: a size field above any real file length must not wrap into a match.
  if (static_cast<std::uint64_t>(read_u32(file, kImageSizeOffset)) != image.size()) {
    return std::unexpected(FileFault::BadImageSize);
  }
  if (util::crc16_ccitt_false(image) != read_u16(file, kCheckValueOffset)) {
    return std::unexpected(FileFault::BadCheckValue);
  }
  const std::size_t version_length = read_u16(file, kVersionLengthOffset);
  if (version_length + kMinHeaderLength != header_length) return std::unexpected(FileFault::BadVersionLength);

  const auto version = file.subspan(kVersionOffset, version_length);
  return util::repair_utf8(std::string_view(reinterpret_cast<const char*>(version.data()), version.size()));
}

std::strong_ordering compare_versions(std::string_view a, std::string_view b) {
  // Explicitly unsigned: a plain char may be signed, which would put bytes 0x80..0xFF first.
  const auto as_byte = [](char c) { return static_cast<unsigned char>(c); };
  return std::lexicographical_compare_three_way(
      a.begin(), a.end(), b.begin(), b.end(),
      [&](char x, char y) { return as_byte(x) <=> as_byte(y); });
}

}  // namespace backend::firmware
