#pragma once
// The register firmware file as it is put into the folder `firmware`, and the check that tells a
// usable file from a broken or foreign one.
//
// The file is a row of records, each a 16-bit length followed by that many bytes; the first
// record is the header. Numbers are little-endian:
//
//   offset  0     2             6           8           12    14          H+2
//         +-----+-------------+-----------+-----------+-----+-----------+----------------+
//         |  H  | image size  | check     | reserved  |  V  | version   | image records  |
//         |     | (u32)       | (u16)     | (4 bytes) |     | (V bytes) | (image size)   |
//         +-----+-------------+-----------+-----------+-----+-----------+----------------+
//          \__ H = length of the header record: bytes 2 .. H+1 ____________/
//
//   12 <= H <= 512, V + 12 = H, image size = file length - (H + 2), and the check value is the
//   CRC-16/CCITT-FALSE of the image records (offset H + 2 to the end).
//
// The register receives the whole file, header included; the version text is what the service
// compares with the register's own firmware version.
//
// This file depends on util alone: it is also the code of the firmware file fuzz target.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace backend::firmware {

inline constexpr std::size_t kLengthFieldSize = 2;
inline constexpr std::size_t kMinHeaderLength = 12;
inline constexpr std::size_t kMaxHeaderLength = 512;
// Offsets from the start of the file.
inline constexpr std::size_t kImageSizeOffset = 2;
inline constexpr std::size_t kCheckValueOffset = 6;
inline constexpr std::size_t kVersionLengthOffset = 12;
inline constexpr std::size_t kVersionOffset = 14;

// Why a file is not a usable firmware file, in the order the checks run.
enum class FileFault : std::uint8_t {
  TooSmall,           // two bytes or fewer
  BadHeaderLength,    // H outside 12..512, or the file shorter than H + 2 bytes
  BadImageSize,       // the image size field is not the byte count after the header
  BadCheckValue,      // the image's CRC differs from the check value
  BadVersionLength,   // V + 12 is not H
};

// "TooSmall", "BadHeaderLength", ... for logs and test messages.
std::string_view fault_name(FileFault fault);

// Checks a whole file's bytes. On success gives the version text, with every ill-formed UTF-8
// sequence replaced by U+FFFD; otherwise the first check that failed. Reads nothing outside
// `file` whatever its content.
std::expected<std::string, FileFault> check_firmware_file(std::span<const std::uint8_t> file);

// The one ordering of firmware versions: their texts compared byte by byte as unsigned bytes,
// a text that is a prefix of another sorting first ("1.10" < "1.9", "1.2" < "1.2.10"). A file
// is newer than the register's firmware when compare_versions(file, register) is greater.
std::strong_ordering compare_versions(std::string_view a, std::string_view b);

}  // namespace backend::firmware
