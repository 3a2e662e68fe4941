#pragma once
// The byte sink of the TLV writers: a growable byte string with little- and big-endian puts and a
// back-patch of earlier u16 fields.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace tlv {

class BufWriter {
public:
    BufWriter() = default;
    explicit BufWriter(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    std::size_t len() const { return bytes_.size(); }
    bool is_empty() const { return bytes_.empty(); }

    void put_u8(std::uint8_t v) { bytes_.push_back(v); }
    void put_slice(std::span<const std::uint8_t> v) { bytes_.insert(bytes_.end(), v.begin(), v.end()); }
    void put_u16_le(std::uint16_t v) {
        bytes_.push_back(static_cast<std::uint8_t>(v));
        bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void put_u16_be(std::uint16_t v) {
        bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
        bytes_.push_back(static_cast<std::uint8_t>(v));
    }
    void put_u32_le(std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    void put_u32_be(std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    // The low 48 bits of `v`, big-endian (6 bytes).
    void put_u48_be(std::uint64_t v) {
        for (int shift = 40; shift >= 0; shift -= 8) bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    // Overwrites the two bytes at `offset` with `v` little-endian. Requires offset + 2 <= len().
    void patch_u16(std::size_t offset, std::uint16_t v) {
        bytes_.at(offset + 1) = static_cast<std::uint8_t>(v >> 8);
        bytes_[offset] = static_cast<std::uint8_t>(v);
    }
    // `v` little-endian in the fewest bytes, at least one: 0..255 take one byte, 256 is 00 01.
    void write_uint_min(std::uint64_t v) {
        do {
            bytes_.push_back(static_cast<std::uint8_t>(v));
            v >>= 8;
        } while (v != 0);
    }

    std::span<const std::uint8_t> bytes() const { return bytes_; }
    // Direct access for writers that append in bulk (text conversion).
    std::vector<std::uint8_t>& storage() { return bytes_; }
    // Takes the bytes out; the writer is left empty.
    std::vector<std::uint8_t> take() { return std::exchange(bytes_, {}); }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace tlv
