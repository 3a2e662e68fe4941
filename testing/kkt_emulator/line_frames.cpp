/*
 * Cuts frame bodies out of the line's bytes, turns a body into a request, and frames answers back
 * onto the line. LineReader::feed is a byte-by-byte state machine whose in_frame_, escaped_ and
 * partial body_ persist across calls, so a frame split over several reads is still joined.
 * parse_request then checks each finished body's length field and CRC. frame_answer builds a body
 * in the same layout (two-byte id, two command bytes, little-endian length, payload, CRC), can
 * spoil it on request, and escapes it between STX and ETX.
 */
#include "kkt_emulator/line_frames.hpp"

#include "util/crc.hpp"

namespace kkt_emulator {

namespace {

constexpr std::uint8_t STX = 0x02;
constexpr std::uint8_t ETX = 0x03;
constexpr std::uint8_t ESC = 0x1B;
// A 16-bit length field allows at most 8 + 65535 bytes of body, so anything longer cannot be a
// frame.
constexpr std::size_t kLongestBody = 70000;  // more than any frame can hold: a broken line

std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t at) {
    // Little-endian: bytes 0x34, 0x12 give 0x1234.
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

}  // namespace

void LineReader::feed(std::span<const std::uint8_t> bytes, std::vector<Bytes>& bodies) {
    for (const std::uint8_t b : bytes) {
        if (escaped_) {
            escaped_ = false;
            // The byte after ESC is data whatever its value, even STX or ETX.
            if (in_frame_) body_.push_back(b);
        } else if (b == STX) {
            in_frame_ = true;
            body_.clear();
        } else if (!in_frame_) {
            // noise between frames
        } else if (b == ESC) {
            escaped_ = true;
        } else if (b == ETX) {
            in_frame_ = false;
            // Clearing after the move leaves body_ certainly empty for the next frame.
            bodies.push_back(std::move(body_));
            body_.clear();
        } else {
            body_.push_back(b);
        }
        // An overlong body is dropped, and the bytes up to the next STX count as noise.
        if (body_.size() > kLongestBody) {
            in_frame_ = false;
            body_.clear();
        }
    }
}

std::optional<RequestFrame> parse_request(std::span<const std::uint8_t> body) {
    // Eight bytes are six of header and two of CRC, the smallest body with an empty payload.
    if (body.size() < 8) return std::nullopt;
    const std::size_t n = u16_at(body, 4);
    // Missing or extra bytes after the declared payload reject the body.
    if (body.size() != 8 + n) return std::nullopt;
    if (util::crc16_ccitt_false(body.first(6 + n)) != u16_at(body, 6 + n)) return std::nullopt;
    RequestFrame request;
    request.frame_id = u16_at(body, 0);
    // body[2] goes to the high byte, so body[2] = 0x30 and body[3] = 0x02 give command 0x3002:
    // code 0x30, class 0x02.
    request.command = static_cast<std::uint16_t>(body[3] | (body[2] << 8));  // code travels first
    request.payload.assign(body.begin() + 6, body.begin() + 6 + static_cast<std::ptrdiff_t>(n));
    return request;
}

Bytes frame_answer(const AnswerFrame& answer, Damage damage) {
    const std::size_t n = answer.payload.size();
    // With bad_length the field claims one byte more than is sent.
    const std::size_t length_field = damage == Damage::bad_length ? n + 1 : n;
    Bytes body{static_cast<std::uint8_t>(answer.frame_id),
               static_cast<std::uint8_t>(answer.frame_id >> 8),
               answer.code,
               answer.klass,
               static_cast<std::uint8_t>(length_field),
               static_cast<std::uint8_t>(length_field >> 8)};
    body.insert(body.end(), answer.payload.begin(), answer.payload.end());
    std::uint16_t crc = util::crc16_ccitt_false(body);
    // XOR with a non-zero constant always changes the value, so the sent CRC never matches.
    if (damage == Damage::bad_crc) crc ^= 0x5A5A;
    body.push_back(static_cast<std::uint8_t>(crc));
    body.push_back(static_cast<std::uint8_t>(crc >> 8));
    // Seven bytes keep the header and one byte after it, losing the rest of the payload and the
    // CRC.
    if (damage == Damage::short_body) body.resize(7);

    Bytes line;
    // Worst case: every byte escaped, plus STX and ETX.
    line.reserve(body.size() * 2 + 2);
    line.push_back(STX);
    for (const std::uint8_t b : body) {
        if (b == STX || b == ETX || b == ESC) line.push_back(ESC);
        line.push_back(b);
    }
    line.push_back(ETX);
    return line;
}

}  // namespace kkt_emulator
