#pragma once
// Small derivations of the service's core.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace backend::utils {

// The owner code of `text` (a register's factory number) under `salt`: the MD5 digest of the
// UTF-8 bytes of text + salt, read as one unsigned 128-bit number, written in decimal, its
// first five characters (the whole decimal text when it is shorter). Not util::md5_hex, which
// gives the 32 hexadecimal digits of a digest. The result is a secret: never log it.
std::string md5_hex(std::string_view text, std::string_view salt);

namespace detail {

// The first five characters of the decimal form of `digest` read as a big-endian unsigned
// 128-bit number, without leading zeros ("0" for a zero digest); fewer when the number is
// below 10000.
std::string owner_code_of_digest(const std::array<std::uint8_t, 16>& digest);

}  // namespace detail
}  // namespace backend::utils
