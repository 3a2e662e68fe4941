/*
 * Encodes frames into line bytes and decodes received line bytes back into frames. A body is six
 * header bytes (frame id little-endian, code, class, payload length little-endian), the payload
 * and a little-endian CRC-16/CCITT-FALSE over header and payload. On the line the body sits
 * between STX and ETX, and every STX, ETX or ESC inside it is preceded by ESC. Both directions log
 * the unescaped body through log_body, shortened to its header when the exchange's Disclosure says
 * so. decode is stateless between calls: it rescans the input from its first byte each time, so a
 * partial frame simply waits for more bytes.
 */
#include "kkt_session/frame_codec.hpp"

#include <fmt/format.h>

#include <span>
#include <string_view>

#include "kkt_session/frame_format.hpp"
#include "tlv/buf_reader.hpp"
#include "util/crc.hpp"
#include "util/hex.hpp"
#include "util/log.hpp"

namespace kkt_session::codec {

namespace {

constexpr std::string_view kLogTarget = "kkt_session::codec";

// These three bytes are the only ones the escaping changes; any other byte after ESC breaks the
// frame.
bool needs_escape(std::uint8_t b) { return b == kStx || b == kEtx || b == kEsc; }

void log_body(std::string_view direction, std::span<const std::uint8_t> body, Disclosure disclosure) {
    // Checked first so that no hex string is built when debug is off.
    if (!util::log::enabled(kLogTarget, util::log::Level::debug)) return;
    auto& log = util::log::get(kLogTarget);
    // A body no longer than the header has nothing beyond it to hide, so it is logged whole even
    // for a private exchange.
    if (disclosure == Disclosure::full || body.size() <= kHeaderSize) {
        log.debug("{}{}", direction, util::to_spaced_hex(body));
    } else {
        // The CRC is hidden too: over a short secret it would give the secret away.
        log.debug("{}{} ({} bytes hidden)", direction, util::to_spaced_hex(body.first(kHeaderSize)),
                  body.size() - kHeaderSize);
    }
}

std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // Callers have checked the length, so the read cannot fail.
    return tlv::read_u16_at(bytes, offset).value_or(0);
}

// The checks of a complete body; the frame or the error text.
std::expected<Frame, std::string> check_body(std::span<const std::uint8_t> body) {
    // Eight bytes is header plus CRC with an empty payload; a shorter body cannot hold its own
    // length field.
    if (body.size() < kMinBodySize) {
        return std::unexpected(
            fmt::format("Пакет слишком короткий: длина {}, минимальная длина - 8 байт", body.size()));
    }
    // The declared length must equal what is left after header and CRC. For example, an 11-byte
    // body declaring 4 has 11 - 8 = 3 payload bytes and is refused.
    const std::size_t declared = le16(body, 4);
    const std::size_t actual = body.size() - kMinBodySize;
    if (declared != actual) {
        return std::unexpected(fmt::format(
            "Ошибка длины пакета: ожидаемая длина (в заголовке) - {}, действительная - {}", declared, actual));
    }
    // The CRC sits right after the payload, so its offset is found from the checked length.
    const auto received_crc = le16(body, kHeaderSize + actual);
    const auto computed_crc = util::crc16_ccitt_false(body.first(kHeaderSize + actual));
    if (received_crc != computed_crc) {
        return std::unexpected(
            fmt::format("Ошибка контрольной суммы: ожидаемая (в заголовке) - 0x{:04x}, действительная - 0x{:04x}",
                        received_crc, computed_crc));
    }
    const auto payload = body.subspan(kHeaderSize, actual);
    // Frame id and length are little-endian; code and class are single bytes at offsets 2 and 3.
    return Frame{le16(body, 0), body[2], body[3], std::vector<std::uint8_t>(payload.begin(), payload.end())};
}

}  // namespace

void FrameCodec::encode(const Frame& frame, std::vector<std::uint8_t>& destination, Disclosure disclosure) {
    const auto n = frame.payload.size();
    std::vector<std::uint8_t> body;
    body.reserve(kMinBodySize + n);
    // Header fields are written low byte first, matching the offsets check_body reads.
    body.push_back(static_cast<std::uint8_t>(frame.frame_id & 0xFF));
    body.push_back(static_cast<std::uint8_t>(frame.frame_id >> 8));
    body.push_back(frame.code);
    body.push_back(frame.klass);
    body.push_back(static_cast<std::uint8_t>(n & 0xFF));
    // The length is cut to 16 bits here, so the limit on payload size has to be kept by the
    // caller.
    body.push_back(static_cast<std::uint8_t>((n >> 8) & 0xFF));
    body.insert(body.end(), frame.payload.begin(), frame.payload.end());
    // The CRC covers header and payload only and is appended before escaping, so its own bytes get
    // escaped too.
    const auto crc = util::crc16_ccitt_false(body);
    body.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    body.push_back(static_cast<std::uint8_t>(crc >> 8));

    // Logged before escaping, so the log shows the body as check_body would see it.
    log_body(">> ", body, disclosure);

    // Worst case every body byte is escaped, plus STX and ETX.
    destination.reserve(destination.size() + 2 * body.size() + 2);
    destination.push_back(kStx);
    for (auto b : body) {
        if (needs_escape(b)) destination.push_back(kEsc);
        destination.push_back(b);
    }
    destination.push_back(kEtx);
}

std::expected<std::optional<Frame>, std::string> FrameCodec::decode(std::vector<std::uint8_t>& input,
                                                                    std::vector<std::uint8_t>& frame_buffer,
                                                                    Disclosure disclosure) {
    // State lives only for this call; with nothing found, the next call starts over at input[0].
    enum class State { idle, in_frame, after_escape } state = State::idle;
    auto start_frame = [&] {
        frame_buffer.clear();
        state = State::in_frame;
    };

    for (std::size_t i = 0; i < input.size(); ++i) {
        const auto b = input[i];
        switch (state) {
            case State::idle:
                if (b == kStx) start_frame();
                break;
            case State::in_frame:
                if (b == kStx) {
                    // The buffer is cleared, so a frame with no ETX before a new STX never reaches
                    // check_body.
                    start_frame();  // a new frame starts; what came before it is lost
                } else if (b == kEsc) {
                    state = State::after_escape;
                } else if (b == kEtx) {
                    log_body("<< ", frame_buffer, disclosure);
                    // The input is cut before the body is checked, so a bad frame is consumed as
                    // well and the caller can go on decoding what follows.
                    input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                    auto frame = check_body(frame_buffer);
                    // Cleared so the buffer is empty after each completed frame, good or bad.
                    frame_buffer.clear();
                    if (!frame) return std::unexpected(std::move(frame.error()));
                    return std::optional<Frame>(std::move(*frame));
                } else if (frame_buffer.size() < kMaxBodySize) {
                    frame_buffer.push_back(b);
                } else {
                    // An over-long frame drops to idle; its ETX is then ignored and the input is
                    // kept until a later frame ends.
                    state = State::idle;  // too long for a frame of the register: skip it
                }
                break;
            case State::after_escape:
                if (!needs_escape(b)) {
                    // An ESC followed by any other byte abandons the frame; its ETX is then
                    // skipped as an idle byte.
                    state = State::idle;
                } else if (frame_buffer.size() < kMaxBodySize) {
                    frame_buffer.push_back(b);
                    state = State::in_frame;
                } else if (b == kStx) {
                    start_frame();
                } else {
                    state = State::idle;
                }
                break;
        }
    }
    // No frame ended: the input is left whole and frame_buffer may hold a partial body.
    return std::optional<Frame>();
}

}  // namespace kkt_session::codec
