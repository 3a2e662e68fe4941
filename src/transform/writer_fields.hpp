#pragma once
// Private to the document writers: the "write it when the field is there" steps their tag tables
// are made of.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tlv/dates.hpp"
#include "tlv/tag_writer.hpp"
#include "tlv/tlv_buffer.hpp"
#include "util/base64.hpp"

namespace transform::detail {

// Room reserved up front for the records of one document.
inline constexpr std::size_t kTypicalDocument = 1024;

inline void string_if_present(tlv::BufWriter& b, std::uint16_t tag, const std::optional<std::string>& v) {
    if (v) tlv::write_string_tag(b, tag, *v);
}

inline void string_if_non_empty(tlv::BufWriter& b, std::uint16_t tag, const std::optional<std::string>& v) {
    if (v && !v->empty()) tlv::write_string_tag(b, tag, *v);
}

// One record per element; `skip_empty` leaves out empty texts.
inline void strings_each(tlv::BufWriter& b, std::uint16_t tag, const std::optional<std::vector<std::string>>& v,
                         bool skip_empty) {
    if (!v) return;
    for (const auto& s : *v)
        if (!skip_empty || !s.empty()) tlv::write_string_tag(b, tag, s);
}

inline void fixed_if_present(tlv::BufWriter& b, std::uint16_t tag, const std::optional<std::string>& v,
                             std::size_t width) {
    if (v) tlv::write_fixed_string_tag(b, tag, *v, width);
}

// Flags and enumeration values as one byte (the low 8 bits of wider numbers).
template <class T>
void byte_if_present(tlv::BufWriter& b, std::uint16_t tag, const std::optional<T>& v) {
    if (v) tlv::write_u8_tag(b, tag, static_cast<std::uint8_t>(*v));
}

inline void u32_if_present(tlv::BufWriter& b, std::uint16_t tag, const std::optional<std::uint32_t>& v) {
    if (v) tlv::write_u32_tag(b, tag, *v);
}

inline void vln_if_present(tlv::BufWriter& b, std::uint16_t tag, const std::optional<std::uint64_t>& v) {
    if (v) tlv::write_vln_tag(b, tag, *v);
}

inline void bitmask_if_present(tlv::BufWriter& b, std::uint16_t tag,
                               const std::optional<std::vector<std::uint32_t>>& v) {
    if (v) tlv::write_bitmask_tag(b, tag, *v);
}

inline void quantity_if_present(tlv::BufWriter& b, const std::optional<double>& v) {
    if (v) tlv::write_fvln_tag(b, *v);
}

// A local date-time text as UnixTime; an absent or unreadable text gives 0.
inline void unix_time_tag(tlv::BufWriter& b, std::uint16_t tag, const std::optional<std::string>& v) {
    tlv::write_u32_tag(b, tag, v ? tlv::datetime_to_unix(*v) : 0);
}

// A date "%Y-%m-%d" written as "%d.%m.%Y"; nothing when absent or not such a date.
inline void dmy_date_if_valid(tlv::BufWriter& b, std::uint16_t tag, const std::optional<std::string>& v) {
    if (!v) return;
    if (auto dmy = tlv::date_iso_to_dmy(*v)) tlv::write_string_tag(b, tag, *dmy);
}

// Base64 text written as its bytes, only when it decodes to at least one byte.
inline void base64_data_if_any(tlv::BufWriter& b, std::uint16_t tag, const std::optional<std::string>& v) {
    if (!v) return;
    auto bytes = util::base64::decode(*v);
    if (bytes && !bytes->empty()) tlv::write_bytes_tag(b, tag, *bytes);
}

// OR of 1 << (v mod 32) over the list, low 8 bits; 0 when absent.
inline std::uint8_t low_byte_mask(const std::optional<std::vector<std::uint32_t>>& v) {
    std::uint32_t mask = 0;
    if (v)
        for (auto x : *v) mask |= 1u << (x % 32);
    return static_cast<std::uint8_t>(mask);
}

// Bit i set when flags[i] is present and true.
inline std::uint8_t flag_bits(std::initializer_list<std::optional<bool>> flags) {
    std::uint8_t bits = 0;
    int i = 0;
    for (const auto& f : flags) {
        if (f.value_or(false)) bits |= static_cast<std::uint8_t>(1u << i);
        ++i;
    }
    return bits;
}

// The receipts' finish parameters: operation type, then the low 40 bits of the total sum.
inline std::vector<std::uint8_t> receipt_finish(const std::optional<std::uint32_t>& operation_type,
                                                const std::optional<std::uint64_t>& total_sum) {
    std::vector<std::uint8_t> out;
    out.push_back(static_cast<std::uint8_t>(operation_type.value_or(0)));
    const std::uint64_t total = total_sum.value_or(0);
    for (int shift = 0; shift < 40; shift += 8) out.push_back(static_cast<std::uint8_t>(total >> shift));
    return out;
}

}  // namespace transform::detail
