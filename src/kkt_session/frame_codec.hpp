#pragma once
// Turns frame records into line bytes and finds frames in received bytes (layout in
// frame_format.hpp). Every frame is logged at debug level under "kkt_session::codec" as ">> "
// (sent) or "<< " (received) and the unescaped body in lower-case hex.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "kkt_session/disclosure.hpp"

namespace kkt_session::codec {

// One frame's content without the framing bytes and the CRC.
struct Frame {
    std::uint16_t frame_id = 0;
    std::uint8_t code = 0;   // command code; in an answer the answer code
    std::uint8_t klass = 0;  // command class; in an answer the reply class
    std::vector<std::uint8_t> payload;

    friend bool operator==(const Frame&, const Frame&) = default;
};

class FrameCodec {
public:
    // Appends STX, the escaped body and ETX of `frame` to `destination`. The payload must not be
    // longer than kMaxPayloadSize (the length field has 16 bits); the session refuses longer ones.
    static void encode(const Frame& frame, std::vector<std::uint8_t>& destination,
                       Disclosure disclosure = Disclosure::full);

    // Looks for the first complete frame in `input`, the bytes received so far.
    //   - No ETX ending a frame yet: nullopt; `input` is left as it is, so call again once more
    //     bytes were appended (the scan starts over from the first byte).
    //   - A frame ended: every byte up to its ETX is removed from `input` (garbage before the
    //     STX with it); later bytes stay. The frame is returned, or its error text when it is
    //     shorter than 8 bytes, its length field disagrees, or its CRC is wrong.
    // A frame broken by an unknown escape or longer than kMaxBodySize is skipped silently.
    // `frame_buffer` collects the unescaped body; create it once per answer and keep it.
    static std::expected<std::optional<Frame>, std::string> decode(std::vector<std::uint8_t>& input,
                                                                   std::vector<std::uint8_t>& frame_buffer,
                                                                   Disclosure disclosure = Disclosure::full);
};

}  // namespace kkt_session::codec
