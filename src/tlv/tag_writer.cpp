#include "tlv/tag_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "util/cp866.hpp"

namespace tlv {

namespace {

constexpr std::size_t kMaxValue = 0xFFFF;
constexpr std::uint16_t kQuantityTag = 1023;
constexpr std::uint16_t kTaxSystemTag = 1055;

// Appends the IBM866 form of `text`, at most `limit` bytes; returns the number appended.
// One IBM866 byte stands for each character, so cutting the bytes cuts whole characters.
//
// Document texts are mostly ASCII and the Cyrillic letters А-я, so those are mapped here directly
// (ASCII is the same in both encodings; А-п is 80-AF and р-я is E0-EF in IBM866) and everything else
// goes through the code-page conversion. The pieces are cut only before ASCII bytes and before
// the lead bytes D0 and D1, where a UTF-8 decoder always starts a new character, so the result is
// exactly that of converting the whole text.
std::size_t append_cp866(BufWriter& w, std::string_view text, std::size_t limit) {
    auto& out = w.storage();
    const std::size_t start = out.size();
    // Every character takes at least one UTF-8 byte and exactly one IBM866 byte, so the text's
    // length bounds what the bytes still to come can add.
    out.resize(start + text.size());
    std::size_t o = start;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = byte(i);
        if (c < 0x80) {
            out[o++] = c;
            ++i;
            continue;
        }
        if (i + 1 < text.size()) {
            const unsigned char d = byte(i + 1);
            if (c == 0xD0 && d >= 0x90 && d <= 0xBF) {  // U+0410..U+043F
                out[o++] = static_cast<std::uint8_t>(d - 0x10);
                i += 2;
                continue;
            }
            if (c == 0xD1 && d >= 0x80 && d <= 0x8F) {  // U+0440..U+044F
                out[o++] = static_cast<std::uint8_t>(d + 0x60);
                i += 2;
                continue;
            }
        }
        std::size_t end = i + 1;
        while (end < text.size() && byte(end) >= 0x80 && byte(end) != 0xD0 && byte(end) != 0xD1) ++end;
        out.resize(o);
        util::cp866::encode_append(text.substr(i, end - i), out);
        o = out.size();
        out.resize(o + (text.size() - end));
        i = end;
    }
    out.resize(std::min(o, start + limit));
    return out.size() - start;
}

// Appends `text` with « and » (C2 AB, C2 BB in UTF-8) turned into the ASCII double quote, at most
// `limit` bytes. The byte C2 only ever starts a sequence, so a plain byte search finds exactly
// these characters, and the pieces between them convert as the whole text would.
std::size_t append_cp866_quoted(BufWriter& w, std::string_view text, std::size_t limit) {
    const std::size_t start = w.len();
    std::size_t piece = 0;
    for (std::size_t i = text.find('\xC2'); i != std::string_view::npos; i = text.find('\xC2', i + 1)) {
        if (i + 1 < text.size() && (text[i + 1] == '\xAB' || text[i + 1] == '\xBB')) {
            append_cp866(w, text.substr(piece, i - piece), kMaxValue);
            w.put_u8('"');
            piece = i + 2;
        }
    }
    append_cp866(w, text.substr(piece), kMaxValue);
    if (w.len() - start > limit) w.storage().resize(start + limit);
    return w.len() - start;
}

std::uint64_t saturate_u64(double v) {
    if (!(v > 0)) return 0;  // negatives and NaN
    if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

// The number of decimal places of the shortest text that reads back as `quantity`: the count of
// digits after the point of its plain (non-exponent) form.
std::size_t shortest_decimal_places(double quantity) {
    // Quantities mostly have few places. A text of m / 10^k reads back as the correctly rounded
    // quotient, which is what IEEE division of two exact doubles gives; so when m / 10^k == quantity
    // for an m below 2^53, k places suffice, and the first such k is the shortest form's count.
    constexpr double kExact = 9007199254740992.0;  // 2^53
    constexpr double kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    if (std::isfinite(quantity) && std::fabs(quantity) * kPowers[6] < kExact) {
        for (std::size_t k = 0; k < std::size(kPowers); ++k) {
            const double m = std::round(quantity * kPowers[k]);
            for (const double candidate : {m, m - 1, m + 1}) {
                if (candidate / kPowers[k] == quantity) return k;
            }
        }
    }
    // A double's plain form has at most 1077 characters.
    char text[1100];
    const auto res = std::to_chars(std::begin(text), std::end(text), quantity, std::chars_format::fixed);
    const std::string_view shown(text, res.ec == std::errc{} ? static_cast<std::size_t>(res.ptr - text) : 0);
    const auto dot = shown.find('.');
    return dot == std::string_view::npos ? 0 : shown.size() - dot - 1;
}

}  // namespace

void write_string_tag(BufWriter& w, std::uint16_t tag, std::string_view text) {
    w.put_u16_le(tag);
    const std::size_t at = w.len();
    w.put_u16_le(0);
    const std::size_t n = append_cp866_quoted(w, text, kMaxValue);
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
    std::size_t places = shortest_decimal_places(quantity);
    std::uint64_t n = 0;
    if (places == 0) {
        n = saturate_u64(quantity);
    } else if (places > 0xFF) {
        // Only magnitudes below 1e-255 have this many places: no count can hold them.
        places = 0;
    } else {
        n = saturate_u64(std::round(quantity * std::pow(10.0, static_cast<double>(places))));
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
