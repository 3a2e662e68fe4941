#pragma once
// The register's frame on the serial line.
//
// On the line a frame is STX, the escaped body, ETX. Every body byte equal to STX, ETX or ESC is
// sent as ESC followed by the byte itself, unchanged; no other byte is touched.
//
// The body, before escaping (numbers little-endian):
//
//   offset  0      1      2      3       4      5      6 ...        6+N    7+N
//         +------+------+------+-------+------+------+------------+------+------+
//         | frame id    | code | class | payload len | payload (N)| CRC         |
//         +------+------+------+-------+------+------+------------+------+------+
//
// A command identifier 0x3002 (class 0x02, code 0x30) therefore travels as 30 02: code first,
// unlike every other number of the frame. The CRC is CRC-16/CCITT-FALSE over bytes 0 to 5+N.

#include <cstddef>
#include <cstdint>

namespace kkt_session::codec {

inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::uint8_t kEsc = 0x1B;

inline constexpr std::size_t kHeaderSize = 6;
inline constexpr std::size_t kCrcSize = 2;
inline constexpr std::size_t kMinBodySize = kHeaderSize + kCrcSize;
// The largest body the register sends (1537 payload bytes); a longer one is dropped unread.
inline constexpr std::size_t kMaxBodySize = 1545;
// The payload length field has 16 bits.
inline constexpr std::size_t kMaxPayloadSize = 0xFFFF;

// Reply classes the link answers by itself; every other class goes to the command layer.
inline constexpr std::uint8_t kReplyBusy = 0x01;
inline constexpr std::uint8_t kReplyDamagedRequest = 0x02;
inline constexpr std::uint8_t kReplyFrameIdOutOfStep = 0x25;

// Commands the link treats apart: the request to repeat the last answer, and the reboot, which
// the register never answers.
inline constexpr std::uint16_t kRepeatCommand = 0x0001;
inline constexpr std::uint16_t kRebootCommand = 0x7F01;

}  // namespace kkt_session::codec
