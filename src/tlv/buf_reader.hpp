#pragma once
// Reading the TLV records of the fiscal drive and the fixed fields of its answers.
//
// BufReader is a cursor over borrowed bytes: every read consumes what it reads, and a read that
// needs more bytes than are left fails with ErrorKind::unexpected_end and consumes nothing.
// The bytes must outlive the reader and every span it hands out.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "tlv/error.hpp"

namespace tlv {

// The u16 little-endian at `offset`; `offset + 2` must lie within `bytes`.
std::expected<std::uint16_t, Error> read_u16_at(std::span<const std::uint8_t> bytes,
                                                std::size_t offset);

class BufReader {
public:
    explicit BufReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    bool empty() const { return remaining() == 0; }

    std::expected<std::uint8_t, Error> read_u8();
    std::expected<std::uint16_t, Error> read_u16();
    std::expected<std::uint32_t, Error> read_u32();
    // Six bytes big-endian.
    std::expected<std::uint64_t, Error> read_u48_be();

    template <std::size_t N>
    std::expected<std::array<std::uint8_t, N>, Error> read_array() {
        auto bytes = read_bytes(N);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        std::array<std::uint8_t, N> out{};
        for (std::size_t i = 0; i < N; ++i) out[i] = (*bytes)[i];
        return out;
    }

    // The next n bytes, borrowed from the underlying bytes.
    std::expected<std::span<const std::uint8_t>, Error> read_bytes(std::size_t n);
    std::expected<void, Error> skip(std::size_t n);

    // A record value of `len` bytes as an unsigned number: lengths 1, 2 and 4 are read
    // little-endian; any other length is skipped and gives 0.
    std::expected<std::uint32_t, Error> read_uint(std::size_t len);
    // Unsigned little-endian of `len` bytes; 0 bytes give 0. Bytes past the eighth are consumed
    // but do not count (they cannot fit a 64-bit value).
    std::expected<std::uint64_t, Error> read_vln(std::size_t len);
    // The printed fiscal sign: of a 6-byte value the last four bytes big-endian; any other
    // length is skipped and gives 0.
    std::expected<std::uint32_t, Error> read_fiscal_sign(std::size_t len);
    // `len` bytes of IBM866 as UTF-8, trimmed of Unicode white space at both ends (NUL stays;
    // the byte FF is a no-break space and goes).
    std::expected<std::string, Error> read_string(std::size_t len);
    // A drive date (3 bytes: year-2000, month, day) or date-time (5 bytes: ... hour, minute) in
    // local time, as Unix time; all-zero bytes give 0. Any other length fails with
    // "Cannot parse unix time: unexpected len = <len>". On a date error the record's bytes are
    // still consumed, so a caller can go on with the next record.
    std::expected<std::uint32_t, Error> read_fs_date_time(std::size_t len);

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

}  // namespace tlv
