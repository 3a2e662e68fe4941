// Feeds arbitrary line bytes to the frame decoder in pieces, as reads would deliver them, and
// checks that every frame it finds survives encoding and decoding again unchanged.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kkt_session/frame_codec.hpp"
#include "kkt_session/frame_format.hpp"

using kkt_session::codec::Frame;
using kkt_session::codec::FrameCodec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 64;  // the first byte sets how the line is cut
    std::vector<std::uint8_t> input;
    std::vector<std::uint8_t> frame_buffer;
    for (std::size_t at = 1; at < size; at += piece) {
        const std::size_t end = std::min(size, at + piece);
        input.insert(input.end(), data + at, data + end);
        for (;;) {
            const std::size_t before = input.size();
            auto decoded = FrameCodec::decode(input, frame_buffer);
            if (input.size() > before) std::abort();
            if (decoded && !*decoded) break;
            if (frame_buffer.size() > kkt_session::codec::kMaxBodySize) std::abort();
            if (!decoded) continue;
            const Frame& frame = **decoded;
            std::vector<std::uint8_t> line;
            FrameCodec::encode(frame, line);
            std::vector<std::uint8_t> again_buffer;
            auto again = FrameCodec::decode(line, again_buffer);
            if (!again || !*again || **again != frame || !line.empty()) std::abort();
        }
    }
    return 0;
}
