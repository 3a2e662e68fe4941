#pragma once
// MD5 digests (file and payload fingerprints; not for security).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace util {

std::array<std::uint8_t, 16> md5(std::span<const std::uint8_t> data);
std::array<std::uint8_t, 16> md5(std::string_view data);

// The digest as 32 lower-case hexadecimal digits.
std::string md5_hex(std::span<const std::uint8_t> data);
std::string md5_hex(std::string_view data);

}  // namespace util
