/*
 * Implements the BufReader cursor and the free read_u16_at. Reads that return a value take their
 * bytes from read_bytes, which compares the length with remaining() before moving pos_, so a short
 * read fails and leaves the position unchanged. Multi-byte numbers are little-endian, except
 * read_u48_be and the fiscal sign, which are big-endian. read_uint and read_fiscal_sign skip a
 * record whose length they do not handle and return 0. read_fs_date_time instead returns
 * invalid_date, and still steps past the record if it fits.
 */
#include "tlv/buf_reader.hpp"

#include <string>
#include <string_view>

#include "tlv/dates.hpp"
#include "util/cp866.hpp"
#include "util/utf.hpp"

namespace tlv {

namespace {

// Builds the shared short-input error, e.g. "need 4 bytes, 2 left"; callers pass remaining() so
// the message reports the real shortfall.
Error unexpected_end(std::size_t wanted, std::size_t left) {
    return Error{ErrorKind::unexpected_end, "unexpected end of data: need " +
                                                std::to_string(wanted) + " bytes, " +
                                                std::to_string(left) + " left"};
}

}  // namespace

std::expected<std::uint16_t, Error> read_u16_at(std::span<const std::uint8_t> bytes,
                                                std::size_t offset) {
    // The offset > size test comes first so that bytes.size() - offset cannot wrap around; an
    // offset past the end reports 0 bytes left.
    if (offset > bytes.size() || bytes.size() - offset < 2)
        return std::unexpected(
            unexpected_end(2, offset > bytes.size() ? 0 : bytes.size() - offset));
    // Both bytes are promoted to int before the shift, so offset 1 in 01 34 12 gives 0x34 | 0x1200
    // = 0x1234.
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::expected<std::span<const std::uint8_t>, Error> BufReader::read_bytes(std::size_t n) {
    // This bounds check guards every read built on read_bytes; pos_ moves only after it passes.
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
    // Each step shifts the earlier bytes up, so the first byte becomes the most significant of the
    // 48 bits.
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
    // Lengths 0, 3, 5 and above are consumed by skip and give 0 (length 0 consumes nothing); a
    // length longer than the remaining input fails and consumes nothing.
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
    // Caps the loop at eight bytes so the shift stays below 64; the extra bytes were already
    // consumed by read_bytes.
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
    // Starts at index 2, so the first two bytes are dropped and the last four are assembled
    // big-endian into 32 bits.
    for (std::size_t i = 2; i < 6; ++i) v = (v << 8) | (*b)[i];
    return v;
}

std::expected<std::string, Error> BufReader::read_string(std::size_t len) {
    auto b = read_bytes(len);
    if (!b) return std::unexpected(std::move(b.error()));
    return util::trim_unicode_space(
        util::cp866::decode(std::string_view(reinterpret_cast<const char*>(b->data()), b->size())));
}

std::expected<std::uint32_t, Error> BufReader::read_fs_date_time(std::size_t len) {
    if (len != 3 && len != 5) {
        // Steps past a bad-length record only if it fits; otherwise the position stays. In both
        // cases the error is invalid_date, never unexpected_end.
        if (len <= remaining()) pos_ += len;
        return std::unexpected(Error{ErrorKind::invalid_date,
                                     "Cannot parse unix time: unexpected len = " + std::to_string(len)});
    }
    auto b = read_bytes(len);
    if (!b) return std::unexpected(std::move(b.error()));
    // Zero-filled, so a 3-byte date leaves hour and minute at 0 before conversion.
    std::array<std::uint8_t, 6> fields{};
    for (std::size_t i = 0; i < len; ++i) fields[i] = (*b)[i];
    return fs_date_time_to_unix(fields);
}

}  // namespace tlv
