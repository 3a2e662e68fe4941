/*
 * Parses hex digit pairs into bytes, high digit first, and formats bytes back as uppercase pairs
 * separated by single spaces.
 */
#pragma once
// Test helper: bytes from a hex text such as "FF 03 02 00" (spaces ignored), and back.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tlv::test {

inline std::vector<std::uint8_t> hex(std::string_view text) {
    std::vector<std::uint8_t> out;
    // high holds the first digit of a pair, or -1 between pairs.
    int high = -1;
    for (char c : text) {
        int v;
        // Both letter cases count as digits. Spaces, newlines and '|' are skipped even inside a
        // pair, so "F F" gives one byte, and any other character throws.
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else if (c == ' ' || c == '\n' || c == '|') continue;
        else throw std::invalid_argument("bad hex digit");
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd number of hex digits");
    return out;
}

template <class Bytes>
std::string to_hex(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : bytes) {
        if (!out.empty()) out.push_back(' ');
        // The high nibble comes first, so 0x3A prints "3A".
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

}  // namespace tlv::test
