/*
 * Tests the frame codec with fixed line bytes: golden encodings, decoding edge cases with what
 * stays in the input, frames split over reads, the body size limit, and the debug log in full and
 * header-only form. Expected lines are written by hand in hex, and the size tests build lines with
 * line_of rather than the codec, so the decoder is not only checked against its own encoder.
 */
#include "kkt_session/frame_codec.hpp"

#include <gtest/gtest.h>

#include "kkt_session/frame_format.hpp"
#include "kkt_session/test_bytes.hpp"
#include "util/crc.hpp"
#include "util/log_capture.hpp"

namespace kkt_session::codec {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::hex;

TEST(FrameCodecEncode, GoldenFrames) {
    struct Case {
        const char* name;
        Frame frame;
        const char* line;
    };
    // In the status request the class byte 0x02 is escaped as 1b 02 and the CRC 0x0939 is sent low
    // byte first as 39 09.
    const Case cases[] = {
        {"status request", {1, 0x30, 0x02, {}}, "02 01 00 30 1b 02 00 00 39 09 03"},
        {"every escaped byte in id, code, class, payload and CRC",
         {0x0203, 0x1B, 0x03, {0x1B, 0x03, 0x02, 0x41}},
         "02 1b 03 1b 02 1b 1b 1b 03 04 00 1b 1b 1b 03 1b 02 41 c6 c1 03"},
        {"answer with payload", {7, 0x00, 0x00, {0x01, 0x02}}, "02 07 00 00 00 1b 02 00 01 1b 02 3d 08 03"},
    };
    for (const auto& c : cases) {
        // A byte already in the buffer proves encode appends and keeps what was there.
        Bytes out{0xEE};  // encode appends
        FrameCodec::encode(c.frame, out);
        Bytes expected{0xEE};
        auto line = hex(c.line);
        expected.insert(expected.end(), line.begin(), line.end());
        EXPECT_EQ(out, expected) << c.name;
    }
}

// nothing means decode found no ended frame and returned an empty optional without an error.
enum class Outcome { frame, error, nothing };

struct DecodeCase {
    const char* name;
    const char* input;
    Outcome outcome;
    Frame frame{};
    const char* error = "";
    // The empty default means the whole input is expected to be consumed.
    const char* rest = "";  // what stays in the input afterwards
};

TEST(FrameCodecDecode, EdgeCases) {
    // Error cases still consume up to the ETX: in "seven body bytes" the body 01 00 30 02 00 00 39
    // is refused and only the trailing aa stays.
    const DecodeCase cases[] = {
        {"status request", "02 01 00 30 1b 02 00 00 39 09 03", Outcome::frame, {1, 0x30, 0x02, {}}},
        {"escaped bytes", "02 1b 03 1b 02 1b 1b 1b 03 04 00 1b 1b 1b 03 1b 02 41 c6 c1 03", Outcome::frame,
         {0x0203, 0x1B, 0x03, {0x1B, 0x03, 0x02, 0x41}}},
        {"garbage before the STX is consumed with the frame", "55 aa 02 01 00 30 1b 02 00 00 39 09 03",
         Outcome::frame, {1, 0x30, 0x02, {}}},
        {"a half frame after a whole one stays in the input",
         "02 07 00 00 00 1b 02 00 01 1b 02 3d 08 03 02 01 00 30", Outcome::frame, {7, 0, 0, {1, 2}}, "",
         "02 01 00 30"},
        {"no ETX yet: nothing, input untouched", "02 01 00 30 1b 02 00 00 39 09", Outcome::nothing, {}, "",
         "02 01 00 30 1b 02 00 00 39 09"},
        {"a second STX restarts the frame", "02 11 02 01 00 30 1b 02 00 00 39 09 03", Outcome::frame,
         {1, 0x30, 0x02, {}}},
        {"ESC + 0x41 abandons the frame, its ETX is ignored, the next STX starts anew",
         "02 01 00 1b 41 00 03 02 01 00 30 1b 02 00 00 39 09 03", Outcome::frame, {1, 0x30, 0x02, {}}},
        {"ESC + 0x41 without a later frame: nothing", "02 01 00 1b 41 00 03", Outcome::nothing, {}, "",
         "02 01 00 1b 41 00 03"},
        {"bytes outside a frame are ignored", "03 1b 41 55", Outcome::nothing, {}, "", "03 1b 41 55"},
        {"empty payload", "02 01 00 30 1b 02 00 00 39 09 03", Outcome::frame, {1, 0x30, 0x02, {}}},
        {"seven body bytes", "02 01 00 30 1b 02 00 00 39 03 aa", Outcome::error, {},
         "Пакет слишком короткий: длина 7, минимальная длина - 8 байт", "aa"},
        {"empty body", "02 03", Outcome::error, {}, "Пакет слишком короткий: длина 0, минимальная длина - 8 байт"},
        {"length field 4, payload 3", "02 05 00 00 00 04 00 aa bb cc d2 46 03", Outcome::error, {},
         "Ошибка длины пакета: ожидаемая длина (в заголовке) - 4, действительная - 3"},
        {"wrong CRC, four lower-case digits each", "02 01 00 30 1b 02 00 00 00 00 03", Outcome::error, {},
         "Ошибка контрольной суммы: ожидаемая (в заголовке) - 0x0000, действительная - 0x0939"},
        {"wrong CRC of frame id 2", "02 1b 02 00 30 1b 02 00 00 39 09 03", Outcome::error, {},
         "Ошибка контрольной суммы: ожидаемая (в заголовке) - 0x0939, действительная - 0xc7d9"},
    };
    for (const auto& c : cases) {
        Bytes input = hex(c.input);
        Bytes frame_buffer;
        auto result = FrameCodec::decode(input, frame_buffer);
        switch (c.outcome) {
            case Outcome::frame:
                ASSERT_TRUE(result) << c.name << ": " << result.error();
                ASSERT_TRUE(result->has_value()) << c.name;
                EXPECT_EQ(**result, c.frame) << c.name;
                break;
            case Outcome::error:
                ASSERT_FALSE(result) << c.name;
                EXPECT_EQ(result.error(), c.error) << c.name;
                break;
            case Outcome::nothing:
                ASSERT_TRUE(result) << c.name << ": " << result.error();
                EXPECT_FALSE(result->has_value()) << c.name;
                break;
        }
        // Checked for every outcome, including errors, which consume their frame too.
        EXPECT_EQ(input, hex(c.rest)) << c.name;
        // After a nothing outcome the buffer may still hold a partial body, so it is only checked
        // when a frame ended.
        if (c.outcome != Outcome::nothing) {
            EXPECT_TRUE(frame_buffer.empty()) << c.name;
        }
    }
}

TEST(FrameCodecDecode, AFrameSplitOverReadsIsFoundOnceItsEtxArrives) {
    const Bytes line = hex("02 07 00 00 00 1b 02 00 01 1b 02 3d 08 03");
    Bytes input;
    Bytes frame_buffer;
    // Every call rescans the whole input, so an escape pair cut between reads is still decoded
    // once both bytes are there.
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        input.push_back(line[i]);
        auto partial = FrameCodec::decode(input, frame_buffer);
        ASSERT_TRUE(partial);
        ASSERT_FALSE(partial->has_value()) << "after " << i + 1 << " bytes";
    }
    input.push_back(line.back());
    auto whole = FrameCodec::decode(input, frame_buffer);
    ASSERT_TRUE(whole && whole->has_value());
    EXPECT_EQ(**whole, (Frame{7, 0, 0, {1, 2}}));
    // The whole line, ETX included, is consumed.
    EXPECT_TRUE(input.empty());
}

// The line form of a body, built here without the codec: the CRC appended, bytes escaped.
Bytes line_of(Bytes body) {
    // CRC over header and payload, appended low byte first as the register expects.
    const auto crc = util::crc16_ccitt_false(body);
    body.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    body.push_back(static_cast<std::uint8_t>(crc >> 8));
    Bytes line{kStx};
    for (auto b : body) {
        if (b == kStx || b == kEtx || b == kEsc) line.push_back(kEsc);
        line.push_back(b);
    }
    line.push_back(kEtx);
    return line;
}

Bytes body_with_payload(std::size_t n, std::uint8_t fill) {
    // Frame id 9, code and class zero, then the length field little-endian.
    Bytes body{9, 0, 0, 0, static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8)};
    body.insert(body.end(), n, fill);
    return body;
}

TEST(FrameCodecDecode, BodiesUpTo1545BytesAreAcceptedLongerOnesDroppedSilently) {
    // With fill 0x1B every payload byte is escaped on the line, doubling its length, yet the limit
    // counts unescaped body bytes only.
    for (std::uint8_t fill : {std::uint8_t{0x41}, std::uint8_t{0x1B}}) {  // escapes do not count
        // 1537 payload bytes plus 8 make a 1545-byte body, the largest accepted.
        Bytes input = line_of(body_with_payload(1537, fill));
        Bytes frame_buffer;
        auto largest = FrameCodec::decode(input, frame_buffer);
        ASSERT_TRUE(largest && largest->has_value());
        EXPECT_EQ((*largest)->payload, Bytes(1537, fill));

        // One more byte: the frame is skipped without an error, the next one is found.
        input = line_of(body_with_payload(1538, fill));
        const Bytes next = hex("02 01 00 30 1b 02 00 00 39 09 03");
        // A dropped frame removes nothing, because no ETX ended a frame.
        auto unchanged = input;
        auto too_long = FrameCodec::decode(input, frame_buffer);
        ASSERT_TRUE(too_long);
        EXPECT_FALSE(too_long->has_value());
        EXPECT_EQ(input, unchanged);
        // The next frame's ETX ends decoding, so the dropped frame is consumed along with it.
        input.insert(input.end(), next.begin(), next.end());
        auto after = FrameCodec::decode(input, frame_buffer);
        ASSERT_TRUE(after && after->has_value());
        EXPECT_EQ(**after, (Frame{1, 0x30, 0x02, {}}));
    }
}

class CodecLog : public ::testing::Test {
protected:
    // The capture starts at debug level, so log_body passes its enabled check.
    util::log::LogCapture log{util::log::Level::debug};
};

TEST_F(CodecLog, EveryFrameAsUnescapedHexAtDebugLevel) {
    Bytes line;
    FrameCodec::encode({1, 0x30, 0x02, {}}, line);
    // The log line comes before check_body, so a frame with a wrong length field is logged too.
    Bytes input = hex("02 05 00 00 00 04 00 aa bb cc d2 46 03");  // logged although invalid
    Bytes frame_buffer;
    (void)FrameCodec::decode(input, frame_buffer);
    EXPECT_EQ(log.text(),
              "debug [kkt_session::codec] >> 01 00 30 02 00 00 39 09\n"
              "debug [kkt_session::codec] << 05 00 00 00 04 00 aa bb cc d2 46\n");
}

TEST_F(CodecLog, PrivateExchangesShowHeaderAndLengthOnly) {
    Bytes line;
    // The body is 6 + 8 + 2 = 16 bytes; 10 are hidden, the payload and the CRC, in both
    // directions.
    FrameCodec::encode({3, 0x22, 0x01, {0x00, 0x41, 0x04, 0x00, '1', '2', '3', '4'}}, line, Disclosure::header_only);
    Bytes frame_buffer;
    auto decoded = FrameCodec::decode(line, frame_buffer, Disclosure::header_only);
    ASSERT_TRUE(decoded && decoded->has_value());
    EXPECT_EQ(log.text(),
              "debug [kkt_session::codec] >> 03 00 22 01 08 00 (10 bytes hidden)\n"
              "debug [kkt_session::codec] << 03 00 22 01 08 00 (10 bytes hidden)\n");
}

TEST_F(CodecLog, NothingIsFormattedWhenDebugIsOff) {
    // Lowering the level after capture starts makes log_body return early, so nothing is written.
    util::log::set_level(util::log::Level::info);
    Bytes line;
    FrameCodec::encode({1, 0x30, 0x02, {}}, line);
    EXPECT_EQ(log.text(), "");
}

}  // namespace
}  // namespace kkt_session::codec
