#pragma once
// Test helper of the TLV readers: records built by hand, byte by byte.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tlv/test_hex.hpp"

namespace transform::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes u16le(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>((v >> 8) & 0xFF)};
}

// tag, length (both u16 little-endian), value.
inline Bytes rec(std::uint16_t tag, const Bytes& value) { return u16le(tag) + u16le(value.size()) + value; }
// The value given as hex, "10 27 00".
inline Bytes rec(std::uint16_t tag, std::string_view hex_value) { return rec(tag, tlv::test::hex(hex_value)); }
// The value given as ASCII text (the same bytes in IBM866).
inline Bytes txt(std::uint16_t tag, std::string_view ascii) { return rec(tag, Bytes(ascii.begin(), ascii.end())); }
// A header that claims `claimed` value bytes, followed by `present` of them only.
inline Bytes cut(std::uint16_t tag, std::uint16_t claimed, const Bytes& present) {
    return u16le(tag) + u16le(claimed) + present;
}

// A document's record or kind body as JSON, through the records' own JSON writer.
template <class Record>
nlohmann::json json_of(const Record& record) {
    std::string out;
    record.serialize(out);
    return nlohmann::json::parse(out);
}

}  // namespace transform::test
