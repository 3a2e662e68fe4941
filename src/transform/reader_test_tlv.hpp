#pragma once
// Test helper of the TLV readers: records built by hand, byte by byte, and what the tests of the
// whole-document readers of both versions share.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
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

// The kind body (the one member of a document's JSON) of what `parse`, parse_document_ffd105 or
// parse_document_ffd12, reads from `tlv`; nothing when it reads no document.
template <class Parse>
std::optional<nlohmann::json> read_kind_body(Parse parse, const Bytes& tlv) {
    const auto document = parse(tlv);
    if (!document) return std::nullopt;
    const auto wrapped = json_of(*document);
    EXPECT_EQ(wrapped.size(), 1u);
    return wrapped.begin().value();
}

// The kind body of the document of outer tag `outer` around `value`, which must be read.
template <class Parse>
nlohmann::json kind_body(Parse parse, std::uint16_t outer, const Bytes& value) {
    const auto got = read_kind_body(parse, rec(outer, value));
    EXPECT_TRUE(got.has_value());
    return got.value_or(nlohmann::json());
}

// One hand-built fixture of a document kind, with repeated fields, unknown tags, tags of other
// kinds and a cut record.
struct KindCase {
    const char* name;
    std::uint16_t outer;
    Bytes value;
    const char* expected;
};

// A row of a reader's tag table: the tag sets `key` in exactly the kinds listed (by outer tag),
// and is passed over elsewhere.
struct TagRow {
    std::uint16_t tag;
    const char* key;
    const char* value;  // hex
    std::set<std::uint16_t> kinds;
};

// The outer tags of the document kinds.
inline const std::set<std::uint16_t> kAll = {1, 11, 2, 21, 3, 4, 31, 41, 5, 6};
inline const std::set<std::uint16_t> kReceipts = {3, 4, 31, 41};
inline const std::set<std::uint16_t> kRegistration = {1, 11};

inline std::set<std::uint16_t> kinds(std::initializer_list<std::set<std::uint16_t>> parts) {
    std::set<std::uint16_t> out;
    for (const auto& p : parts) out.insert(p.begin(), p.end());
    return out;
}

}  // namespace transform::test
