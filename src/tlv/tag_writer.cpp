#include "tlv/tag_writer.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "util/cp866.hpp"

namespace tlv {

namespace {

constexpr std::size_t kMaxValue = 0xFFFF;
constexpr std::uint16_t kQuantityTag = 1023;
constexpr std::uint16_t kTaxSystemTag = 1055;

// Appends the IBM866 form of `text`, at most `limit` bytes; returns the number appended.
// One IBM866 byte stands for each character, so cutting the bytes cuts whole characters.
std::size_t append_cp866(BufWriter& w, std::string_view text, std::size_t limit) {
    auto& out = w.storage();
    const std::size_t start = out.size();
    util::cp866::encode_append(text, out);
    if (out.size() - start > limit) out.resize(start + limit);
    return out.size() - start;
}

// « and » (C2 AB, C2 BB in UTF-8) as the ASCII double quote. The byte C2 only ever starts a
// sequence, so a plain byte search finds exactly these characters.
bool has_guillemet(std::string_view text) {
    for (std::size_t i = text.find('\xC2'); i != std::string_view::npos; i = text.find('\xC2', i + 1)) {
        if (i + 1 < text.size() && (text[i + 1] == '\xAB' || text[i + 1] == '\xBB')) return true;
    }
    return false;
}

std::string replace_guillemets(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\xC2' && i + 1 < text.size() && (text[i + 1] == '\xAB' || text[i + 1] == '\xBB')) {
            out.push_back('"');
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::uint64_t saturate_u64(double v) {
    if (!(v > 0)) return 0;  // negatives and NaN
    if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

}  // namespace

void write_string_tag(BufWriter& w, std::uint16_t tag, std::string_view text) {
    w.put_u16_le(tag);
    const std::size_t at = w.len();
    w.put_u16_le(0);
    const std::size_t n = has_guillemet(text) ? append_cp866(w, replace_guillemets(text), kMaxValue)
                                              : append_cp866(w, text, kMaxValue);
    w.patch_u16(at, static_cast<std::uint16_t>(n));
}

void write_fixed_string(BufWriter& w, std::string_view text, std::size_t width) {
    const std::size_t n = append_cp866(w, text, width);
    w.storage().resize(w.len() + (width - n), ' ');
}

void write_fixed_string_tag(BufWriter& w, std::uint16_t tag, std::string_view text, std::size_t width) {
    if (width > kMaxValue) width = kMaxValue;
    w.put_u16_le(tag);
    w.put_u16_le(static_cast<std::uint16_t>(width));
    write_fixed_string(w, text, width);
}

void write_fvln_tag(BufWriter& w, double quantity) {
    // Shortest round-trip text in plain notation: 1.0 -> "1", 0.5 -> "0.5", 0.1+0.2 ->
    // "0.30000000000000004". A double's plain form has at most 1077 characters.
    char text[1100];
    const auto res = std::to_chars(std::begin(text), std::end(text), quantity, std::chars_format::fixed);
    const std::string_view shown(text, res.ec == std::errc{} ? static_cast<std::size_t>(res.ptr - text) : 0);

    std::size_t places = 0;
    std::uint64_t n = 0;
    if (const auto dot = shown.find('.'); dot == std::string_view::npos) {
        n = saturate_u64(quantity);
    } else {
        places = shown.size() - dot - 1;
        if (places > 0xFF) {
            // Only magnitudes below 1e-255 have this many places: no count can hold them.
            places = 0;
            n = 0;
        } else {
            n = saturate_u64(std::round(quantity * std::pow(10.0, static_cast<double>(places))));
        }
    }

    w.put_u16_le(kQuantityTag);
    const std::size_t at = w.len();
    w.put_u16_le(0);
    w.put_u8(static_cast<std::uint8_t>(places));
    const std::size_t before = w.len();
    w.write_uint_min(n);
    w.patch_u16(at, static_cast<std::uint16_t>(1 + w.len() - before));
}

void write_tax_system_tag(BufWriter& w, std::uint32_t index) {
    write_u8_tag(w, kTaxSystemTag, static_cast<std::uint8_t>(1u << (index % 8)));
}

void write_bitmask_tag(BufWriter& w, std::uint16_t tag, std::span<const std::uint32_t> values) {
    if (values.empty()) return;
    std::uint8_t mask = 0;
    for (auto v : values) mask |= static_cast<std::uint8_t>(1u << (v % 8));
    write_u8_tag(w, tag, mask);
}

void write_u8_tag(BufWriter& w, std::uint16_t tag, std::uint8_t value) {
    w.put_u16_le(tag);
    w.put_u16_le(1);
    w.put_u8(value);
}

void write_u32_tag(BufWriter& w, std::uint16_t tag, std::uint32_t value) {
    w.put_u16_le(tag);
    w.put_u16_le(4);
    w.put_u32_le(value);
}

void write_vln_tag(BufWriter& w, std::uint16_t tag, std::uint64_t value) {
    w.put_u16_le(tag);
    const std::size_t at = w.len();
    w.put_u16_le(0);
    const std::size_t before = w.len();
    w.write_uint_min(value);
    w.patch_u16(at, static_cast<std::uint16_t>(w.len() - before));
}

void write_bytes_tag(BufWriter& w, std::uint16_t tag, std::span<const std::uint8_t> value) {
    if (value.size() > kMaxValue) value = value.first(kMaxValue);
    w.put_u16_le(tag);
    w.put_u16_le(static_cast<std::uint16_t>(value.size()));
    w.put_slice(value);
}

}  // namespace tlv
