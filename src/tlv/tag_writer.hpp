#pragma once
// Writers of single TLV records (tag u16 LE, length u16 LE, value) into any BufWriter.
//
// Text values are IBM866. Variable-length texts turn « and » into the ASCII double quote first;
// fixed-width texts do not, so guillemets there become '?' like any other character outside the
// code page. Conversion never fails. A value longer than 65535 bytes is cut to 65535.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "tlv/buf_writer.hpp"

namespace tlv {

// tag, length, the text in IBM866 with the guillemet rule; an empty text gives length 0.
void write_string_tag(BufWriter& w, std::uint16_t tag, std::string_view text);

// tag, length `width`, the IBM866 text cut to `width` bytes or padded with spaces.
void write_fixed_string_tag(BufWriter& w, std::uint16_t tag, std::string_view text, std::size_t width);

// No tag or length: the IBM866 text cut to `width` bytes or padded with spaces.
void write_fixed_string(BufWriter& w, std::string_view text, std::size_t width);

// The quantity record 1023 (FVLN): a byte p of decimal places, then N = quantity * 10^p as VLN.
// p is the number of decimals of the shortest text that reads back as the same double; negative
// quantities and NaN give N = 0, too large ones saturate at 2^64-1.
void write_fvln_tag(BufWriter& w, double quantity);

// The taxation system record 1055: one byte 1 << (index mod 8).
void write_tax_system_tag(BufWriter& w, std::uint32_t index);

// Nothing for an empty list; otherwise tag, length 1, the OR of 1 << (v mod 8) over `values`.
void write_bitmask_tag(BufWriter& w, std::uint16_t tag, std::span<const std::uint32_t> values);

// tag, length 1, the byte.
void write_u8_tag(BufWriter& w, std::uint16_t tag, std::uint8_t value);

// tag, length 4, u32 little-endian (UnixTime values too).
void write_u32_tag(BufWriter& w, std::uint16_t tag, std::uint32_t value);

// tag, length, `value` little-endian in the fewest bytes (at least one).
void write_vln_tag(BufWriter& w, std::uint16_t tag, std::uint64_t value);

// tag, length, the bytes as they are.
void write_bytes_tag(BufWriter& w, std::uint16_t tag, std::span<const std::uint8_t> value);

}  // namespace tlv
