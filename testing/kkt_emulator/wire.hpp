#pragma once
// Byte helpers of the emulated register's answers: little-endian fields, TLV records as the drive
// writes them, the drive's date bytes and texts in IBM866. Written for the emulator alone, apart
// from the service's TLV codec, so the two check each other.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kkt_emulator/commands.hpp"

namespace kkt_emulator::wire {

inline void u16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void u32(Bytes& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline std::uint16_t get_u16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

inline std::uint32_t get_u32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

inline void append(Bytes& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// A record: tag, length, value.
inline void record(Bytes& out, std::uint16_t tag, std::span<const std::uint8_t> value) {
    u16(out, tag);
    u16(out, static_cast<std::uint16_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
}

inline void record_u8(Bytes& out, std::uint16_t tag, std::uint8_t v) {
    const std::uint8_t value[] = {v};
    record(out, tag, value);
}

inline void record_u32(Bytes& out, std::uint16_t tag, std::uint32_t v) {
    Bytes value;
    u32(value, v);
    record(out, tag, value);
}

// Little-endian in the fewest bytes, at least one.
inline void record_vln(Bytes& out, std::uint16_t tag, std::uint64_t v) {
    Bytes value;
    do {
        value.push_back(static_cast<std::uint8_t>(v));
        v >>= 8;
    } while (v != 0);
    record(out, tag, value);
}

// UTF-8 text as IBM866 bytes.
Bytes cp866(std::string_view utf8);

// `text` in IBM866, cut or padded with blanks to `width`.
Bytes fixed_text(std::string_view utf8, std::size_t width);

// Year - 2000, month, day, hour, minute of `unix_time` in local time (the drive's dates).
std::array<std::uint8_t, 5> local_date_time(std::uint32_t unix_time);

// The register clock: the computer's clock moved by the register's offset.
std::uint32_t register_now(const State& state);

// Calls `visit(tag, value)` for each whole record of `records`; stops at a record cut short.
template <class Visit>
void for_each_record(std::span<const std::uint8_t> records, Visit visit) {
    std::size_t at = 0;
    while (at + 4 <= records.size()) {
        const auto tag = get_u16(records, at);
        const std::size_t length = get_u16(records, at + 2);
        if (at + 4 + length > records.size()) return;
        visit(tag, records.subspan(at + 4, length), records.subspan(at, 4 + length));
        at += 4 + length;
    }
}

// Answers.
inline Reply ok(Bytes payload = {}) { return Reply{kReplyOk, 0, std::move(payload)}; }
// A fiscal-drive refusal: reply class 0 with the drive's answer code.
inline Reply fs_error(std::uint8_t code) { return Reply{kReplyOk, code, {}}; }
inline constexpr std::uint8_t kWrongState = 0x02;
inline constexpr std::uint8_t kNoData = 0x08;
inline constexpr std::uint8_t kBadParameter = 0x09;
inline constexpr std::uint8_t kBadFormat = 0x01;
inline constexpr std::uint8_t kTlvTooLarge = 0x10;
inline constexpr std::uint8_t kShiftOver24Hours = 0x16;
inline constexpr std::uint8_t kWrongMarkingSequence = 0x33;

}  // namespace kkt_emulator::wire
