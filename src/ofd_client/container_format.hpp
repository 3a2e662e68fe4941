#pragma once
// The container that carries one message between the fiscal drive and a remote peer: a fixed
// 30-byte header and the body, which only the drive reads.
//
//   offset size
//    0      4   signature, big-endian     kind 0: 2A 08 41 0A; kinds 1 and 2: DD 80 CA A1
//    4      2   session version, BE       kind 0: 81 A2; kind 1: 82 A2 (82 FB with the session flag);
//                                          kind 2: 82 A1
//    6      2   protocol version, BE      kind 0: 01 20 for FFD 1.2, else 01 05; kinds 1 and 2: 00 01
//    8     16   fiscal drive number       IBM866, cut to 16 bytes, padded with spaces
//   24      2   body length, little-endian
//   26      2   flags, LE                 0x0014, or 0x0010 when the body is empty
//   28      2   check field               00 00
//   30      L   body
//
// A reader checks the signature alone; the other header fields are taken as they come.

#include <cstddef>
#include <cstdint>

namespace ofd_client::codec {

// The peer a container is exchanged with; fixed for the life of a codec.
enum class ContainerKind : std::uint8_t {
    Operator = 0,       // the fiscal data operator
    MarkingSystem = 1,  // the marking system
    KeyServer = 2,      // the marking-key server
};

inline constexpr std::size_t kHeaderSize = 30;
inline constexpr std::size_t kDriveNumberOffset = 8;
inline constexpr std::size_t kDriveNumberSize = 16;
inline constexpr std::size_t kLengthOffset = 24;
inline constexpr std::size_t kMaxBodySize = 0xFFFF;

inline constexpr std::uint32_t kOperatorSignature = 0x2A08410A;
inline constexpr std::uint32_t kMarkingSignature = 0xDD80CAA1;  // kinds 1 and 2

inline constexpr std::uint16_t kOperatorSession = 0x81A2;
inline constexpr std::uint16_t kMarkingSession = 0x82A2;
inline constexpr std::uint16_t kMarkingSessionFlagged = 0x82FB;
inline constexpr std::uint16_t kKeyServerSession = 0x82A1;

inline constexpr std::uint16_t kOperatorProtocolFfd105 = 0x0105;
inline constexpr std::uint16_t kOperatorProtocolFfd12 = 0x0120;
inline constexpr std::uint16_t kMarkingProtocol = 0x0001;  // kinds 1 and 2

inline constexpr std::uint16_t kFlagsWithBody = 0x0014;
inline constexpr std::uint16_t kFlagsEmpty = 0x0010;

// The tag-1209 value of FFD 1.2, which selects the newer operator protocol version.
inline constexpr std::uint8_t kFfd12 = 4;

constexpr std::uint32_t signature_of(ContainerKind kind) {
    return kind == ContainerKind::Operator ? kOperatorSignature : kMarkingSignature;
}

}  // namespace ofd_client::codec
