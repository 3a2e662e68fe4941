#pragma once
// Private to the TLV readers: the walk over the records of one value and the decodings of a
// record's value. Every function here works on a value whose bytes are all present, so none of
// them can fail and none reads past the value it is given.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tlv/buf_reader.hpp"
#include "tlv/dates.hpp"

namespace transform::reading {

using Bytes = std::span<const std::uint8_t>;

// Takes the value of a record off `reader`: `length` bytes, or all that is left when fewer
// remain, so the cursor always ends after the value (or at the end of the bytes).
inline Bytes take_value(tlv::BufReader& reader, std::size_t length) {
    return reader.read_bytes(std::min(length, reader.remaining())).value_or(Bytes{});
}

// Calls on_record(tag, value) for every whole record of `value`, in order. The walk ends at the
// first record whose length runs past the end of `value`, or when fewer than 4 bytes are left;
// what follows is passed over.
template <class OnRecord>
void walk_records(Bytes value, OnRecord&& on_record) {
    tlv::BufReader reader(value);
    while (reader.remaining() >= 4) {
        const std::uint16_t tag = reader.read_u16().value_or(0);
        const std::uint16_t length = reader.read_u16().value_or(0);
        if (length > reader.remaining()) return;
        on_record(tag, take_value(reader, length));
    }
}

// A nested record read by its own reader, `read(reader, length)`, from the whole of `value`.
template <class Reader>
auto read_nested(Reader read, Bytes value) {
    tlv::BufReader reader(value);
    return read(reader, value.size());
}

// IBM866 decoded and trimmed of white space; an empty value gives an empty text.
inline std::string as_text(Bytes v) {
    return tlv::BufReader(v).read_string(v.size()).value_or(std::string{});
}

// Lengths 1, 2 and 4 little-endian; any other length gives 0.
inline std::uint32_t as_uint(Bytes v) { return tlv::BufReader(v).read_uint(v.size()).value_or(0); }

inline std::uint8_t as_byte(Bytes v) { return static_cast<std::uint8_t>(as_uint(v) & 0xFF); }

inline bool as_flag(Bytes v) { return as_uint(v) != 0; }

// Unsigned little-endian of any length; bytes past the eighth do not count.
inline std::uint64_t as_sum(Bytes v) { return tlv::BufReader(v).read_vln(v.size()).value_or(0); }

// Six bytes: the last four big-endian; any other length gives 0.
inline std::uint32_t as_fiscal_sign(Bytes v) {
    return tlv::BufReader(v).read_fiscal_sign(v.size()).value_or(0);
}

// A UnixTime value as "%Y-%m-%dT%H:%M:%S" in UTC.
inline std::string as_date_time(Bytes v) { return tlv::unix_to_datetime(as_uint(v)); }

// The 0-based positions of the set bits of a 32-bit mask, lowest first.
inline std::vector<std::uint32_t> bit_positions(std::uint64_t mask) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t bit = 0; bit < 64 && (mask >> bit) != 0; ++bit)
        if ((mask >> bit) & 1) out.push_back(bit);
    return out;
}

inline std::vector<std::uint32_t> as_bit_positions(Bytes v) { return bit_positions(as_uint(v)); }

// The position of the lowest set bit; nothing for 0.
inline std::optional<std::uint32_t> as_lowest_bit(Bytes v) {
    const std::uint32_t mask = as_uint(v);
    if (mask == 0) return std::nullopt;
    return static_cast<std::uint32_t>(std::countr_zero(mask));
}

// A text "%d.%m.%Y" rewritten as "%Y-%m-%d"; nothing when the text is no such date.
inline std::optional<std::string> as_date(Bytes v) { return tlv::date_dmy_to_iso(as_text(v)); }

// FVLN quantity: a byte p of decimal places, then N little-endian; N / 10^p. Empty gives 0.
double as_quantity(Bytes v);

// Standard Base64 of the raw bytes.
std::string as_base64(Bytes v);

template <class T, class V>
void append(std::optional<std::vector<T>>& list, V&& value) {
    if (!list) list.emplace();
    list->push_back(std::forward<V>(value));
}

}  // namespace transform::reading
