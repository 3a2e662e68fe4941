#pragma once
// Checksums of the register protocol and of stored files.
//
// CRC-16/CCITT-FALSE: polynomial 0x1021, initial value 0xFFFF, bits not reflected, no final XOR
// ("123456789" -> 0x29B1). Pass a previous result as `init` to continue over split data.
// CRC-32 (ISO-HDLC, as zlib/PNG): reflected polynomial 0xEDB88320, initial value and final XOR
// 0xFFFFFFFF ("123456789" -> 0xCBF43926).

#include <cstdint>
#include <span>
#include <string_view>

namespace util {

std::uint16_t crc16_ccitt_false(std::span<const std::uint8_t> data, std::uint16_t init = 0xFFFF);
std::uint16_t crc16_ccitt_false(std::string_view data);

std::uint32_t crc32(std::span<const std::uint8_t> data);
std::uint32_t crc32(std::string_view data);

}  // namespace util
