#include "tlv/buf_reader.hpp"

#include <string>
#include <string_view>

#include "tlv/dates.hpp"
#include "util/cp866.hpp"

namespace tlv {

namespace {

Error unexpected_end(std::size_t wanted, std::size_t left) {
    return Error{ErrorKind::unexpected_end, "unexpected end of data: need " +
                                                std::to_string(wanted) + " bytes, " +
                                                std::to_string(left) + " left"};
}

// Unicode white space (the White_Space property) at the start of `s`: its byte count, or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    auto next = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
    if (c == 0xC2 && (next(1) == 0x85 || next(1) == 0xA0)) return 2;
    if (c == 0xE1 && next(1) == 0x9A && next(2) == 0x80) return 3;  // U+1680
    if (c == 0xE2 && next(1) == 0x80) {
        const auto d = next(2);
        if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;  // U+2000-200A, 2028, 2029, 202F
    }
    if (c == 0xE2 && next(1) == 0x81 && next(2) == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && next(1) == 0x80 && next(2) == 0x80) return 3;  // U+3000
    return 0;
}

// Index of the first byte of the UTF-8 character that ends just before `end`.
std::size_t char_start_before(std::string_view s, std::size_t end) {
    std::size_t i = end - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return i;
}

std::string trim_unicode_space(std::string s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const auto n = space_at(s, begin);
        if (n == 0) break;
        begin += n;
    }
    std::size_t end = s.size();
    while (end > begin) {
        const auto at = char_start_before(s, end);
        if (space_at(s, at) != end - at) break;
        end = at;
    }
    if (begin == 0 && end == s.size()) return s;
    return s.substr(begin, end - begin);
}

}  // namespace

std::expected<std::uint16_t, Error> read_u16_at(std::span<const std::uint8_t> bytes,
                                                std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 2)
        return std::unexpected(
            unexpected_end(2, offset > bytes.size() ? 0 : bytes.size() - offset));
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::expected<std::span<const std::uint8_t>, Error> BufReader::read_bytes(std::size_t n) {
    if (n > remaining()) return std::unexpected(unexpected_end(n, remaining()));
    auto out = bytes_.subspan(pos_, n);
    pos_ += n;
    return out;
}

std::expected<void, Error> BufReader::skip(std::size_t n) {
    if (n > remaining()) return std::unexpected(unexpected_end(n, remaining()));
    pos_ += n;
    return {};
}

std::expected<std::uint8_t, Error> BufReader::read_u8() {
    auto b = read_bytes(1);
    if (!b) return std::unexpected(std::move(b.error()));
    return (*b)[0];
}

std::expected<std::uint16_t, Error> BufReader::read_u16() {
    auto b = read_bytes(2);
    if (!b) return std::unexpected(std::move(b.error()));
    return static_cast<std::uint16_t>((*b)[0] | ((*b)[1] << 8));
}

std::expected<std::uint32_t, Error> BufReader::read_u32() {
    auto b = read_bytes(4);
    if (!b) return std::unexpected(std::move(b.error()));
    return static_cast<std::uint32_t>((*b)[0]) | (static_cast<std::uint32_t>((*b)[1]) << 8) |
           (static_cast<std::uint32_t>((*b)[2]) << 16) |
           (static_cast<std::uint32_t>((*b)[3]) << 24);
}

std::expected<std::uint64_t, Error> BufReader::read_u48_be() {
    auto b = read_bytes(6);
    if (!b) return std::unexpected(std::move(b.error()));
    std::uint64_t v = 0;
    for (auto byte : *b) v = (v << 8) | byte;
    return v;
}

std::expected<std::uint32_t, Error> BufReader::read_uint(std::size_t len) {
    switch (len) {
    case 1: {
        auto v = read_u8();
        if (!v) return std::unexpected(std::move(v.error()));
        return *v;
    }
    case 2: {
        auto v = read_u16();
        if (!v) return std::unexpected(std::move(v.error()));
        return *v;
    }
    case 4: return read_u32();
    default: {
        auto s = skip(len);
        if (!s) return std::unexpected(std::move(s.error()));
        return 0;
    }
    }
}

std::expected<std::uint64_t, Error> BufReader::read_vln(std::size_t len) {
    auto b = read_bytes(len);
    if (!b) return std::unexpected(std::move(b.error()));
    std::uint64_t v = 0;
    const std::size_t used = len < 8 ? len : 8;
    for (std::size_t i = 0; i < used; ++i) v |= static_cast<std::uint64_t>((*b)[i]) << (8 * i);
    return v;
}

std::expected<std::uint32_t, Error> BufReader::read_fiscal_sign(std::size_t len) {
    if (len != 6) {
        auto s = skip(len);
        if (!s) return std::unexpected(std::move(s.error()));
        return 0;
    }
    auto b = read_bytes(6);
    if (!b) return std::unexpected(std::move(b.error()));
    std::uint32_t v = 0;
    for (std::size_t i = 2; i < 6; ++i) v = (v << 8) | (*b)[i];
    return v;
}

std::expected<std::string, Error> BufReader::read_string(std::size_t len) {
    auto b = read_bytes(len);
    if (!b) return std::unexpected(std::move(b.error()));
    return trim_unicode_space(
        util::cp866::decode(std::string_view(reinterpret_cast<const char*>(b->data()), b->size())));
}

std::expected<std::uint32_t, Error> BufReader::read_fs_date_time(std::size_t len) {
    if (len != 3 && len != 5) {
        if (len <= remaining()) pos_ += len;
        return std::unexpected(Error{ErrorKind::invalid_date,
                                     "Cannot parse unix time: unexpected len = " + std::to_string(len)});
    }
    auto b = read_bytes(len);
    if (!b) return std::unexpected(std::move(b.error()));
    std::array<std::uint8_t, 6> fields{};
    for (std::size_t i = 0; i < len; ++i) fields[i] = (*b)[i];
    return fs_date_time_to_unix(fields);
}

}  // namespace tlv
