#pragma once
// Small pieces the commands share when they build payloads and read answers: little-endian
// fields, the drive's "no data" answer, a fiscal-drive command with its answer check, and the
// drive's five-byte dates. Private to the module.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kkt_commands/command.hpp"
#include "kkt_commands/error.hpp"
#include "kkt_session/request.hpp"
#include "kkt_session/session.hpp"

namespace kkt_commands::detail {

using Bytes = std::vector<std::uint8_t>;

// The fiscal drive's answer code for "no such data", read with bit 7 cleared.
inline constexpr std::uint8_t kNoDataCode = 0x08;

// Reply class 0 and answer code 8 (bit 7 cleared): the drive has nothing to give.
inline bool is_no_data(const kkt_session::Response& response) {
    return response.klass == 0 && (response.code & 0x7F) == kNoDataCode;
}

inline void put_u16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put_u32(Bytes& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline Bytes u32_payload(std::uint32_t v) {
    Bytes out;
    put_u32(out, v);
    return out;
}

// Little-endian fields at `offset`; the caller has checked the length.
inline std::uint16_t get_u16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::uint32_t get_u32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) | (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

// Fiscal-drive command `code` (class 0x02) run and checked with check_fs_answer.
std::expected<kkt_session::Response, KktCommandError> run_fs_command(kkt_session::OpenSession& session,
                                                                     std::uint8_t code, Bytes payload = {});

// The error of an answer whose date bytes are no date: the drive's own code for a wrong date
// and time (0x07) with the whole answer, so the log shows what came.
KktCommandError invalid_date_error(std::span<const std::uint8_t> answer);

// A five-byte drive date-time (year - 2000, month, day, hour, minute; seconds 0) in local time
// as Unix time; five zero bytes give 0. `answer` is the whole answer, for the error.
std::expected<std::uint32_t, KktCommandError> drive_date_time(std::span<const std::uint8_t> five_bytes,
                                                              std::span<const std::uint8_t> answer);

// Bytes read as UTF-8, each ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

}  // namespace kkt_commands::detail
