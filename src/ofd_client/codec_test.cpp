/*
 * Checks OfdCodec byte by byte against hex strings. The tests cover header bytes per kind and
 * version, drive-number padding and cutting, the length and flag fields, and the 65535-byte body
 * limit. They also cover decoding bytes that arrive in pieces, rejection of a foreign signature,
 * the end of the stream, and debug logs that hide operator bodies. The Error texts are checked,
 * and the kept fuzz inputs are replayed through the same every-cut property the fuzz target uses.
 */
#include "ofd_client/codec.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ofd_client/codec_properties.hpp"
#include "util/log_capture.hpp"
#include "util/test_support.hpp"

namespace ofd_client::codec {
namespace {

// Reads the text two hex digits at a time, skipping spaces, and turns each pair into one byte with
// stoi in base 16.
Buffer from_hex(std::string_view text) {
  Buffer out;
  std::string digits;
  for (char c : text) {
    if (c == ' ') continue;
    digits.push_back(c);
    if (digits.size() == 2) {
      out.push_back(static_cast<std::uint8_t>(std::stoi(digits, nullptr, 16)));
      digits.clear();
    }
  }
  return out;
}

Buffer encoded(ContainerKind kind, OfdMessage message) {
  Buffer out;
  // A failed encode marks the test failed but still returns whatever `out` holds.
  EXPECT_TRUE(OfdCodec(kind).encode(std::move(message), out));
  return out;
}

// ffd_version and session_flag stay empty, which gives the operator's 1.05 version and the marking
// system's unflagged session.
OfdMessage message(std::string number, Buffer body = {}) {
  OfdMessage m;
  m.fiscal_drive_number = std::move(number);
  m.body = std::move(body);
  return m;
}

TEST(OfdCodec, EmptyOperatorMessageIsTheThirtyByteContainer) {
  // With an empty body the container is the 30-byte header alone, and its length field is zero.
  EXPECT_EQ(encoded(ContainerKind::Operator, message("9999078900012345")),
            from_hex("2a 08 41 0a 81 a2 01 05 39 39 39 39 30 37 38 39 30 30 30 31 32 33 34 35 00 00 10 00 00 00"));
}

TEST(OfdCodec, KindAndVersionsGiveTheFirstEightBytes) {
  struct Case {
    const char* name;
    ContainerKind kind;
    std::optional<std::uint8_t> ffd_version;
    std::optional<bool> session_flag;
    const char* head;
  };
  // Each head lists the signature (4 bytes), the session version (2) and the protocol version (2).
  const Case cases[] = {
      {"operator, no version", ContainerKind::Operator, std::nullopt, std::nullopt, "2a 08 41 0a 81 a2 01 05"},
      {"operator, FFD 1.05", ContainerKind::Operator, 2, std::nullopt, "2a 08 41 0a 81 a2 01 05"},
      {"operator, FFD 1.2", ContainerKind::Operator, 4, std::nullopt, "2a 08 41 0a 81 a2 01 20"},
      {"operator ignores the session flag", ContainerKind::Operator, 4, true, "2a 08 41 0a 81 a2 01 20"},
      {"marking system", ContainerKind::MarkingSystem, std::nullopt, std::nullopt, "dd 80 ca a1 82 a2 00 01"},
      {"marking system, flag false", ContainerKind::MarkingSystem, std::nullopt, false, "dd 80 ca a1 82 a2 00 01"},
      {"marking system, flag true", ContainerKind::MarkingSystem, std::nullopt, true, "dd 80 ca a1 82 fb 00 01"},
      {"marking system ignores the version", ContainerKind::MarkingSystem, 4, std::nullopt, "dd 80 ca a1 82 a2 00 01"},
      {"key server", ContainerKind::KeyServer, 4, true, "dd 80 ca a1 82 a1 00 01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = message("1");
    m.ffd_version = c.ffd_version;
    m.session_flag = c.session_flag;
    const auto bytes = encoded(c.kind, m);
    // The body is empty, so the container is exactly one header.
    ASSERT_EQ(bytes.size(), kHeaderSize);
    EXPECT_EQ(Buffer(bytes.begin(), bytes.begin() + 8), from_hex(c.head));
  }
}

TEST(OfdCodec, DriveNumberIsPaddedCutAndWrittenInIbm866) {
  struct Case {
    const char* number;
    const char* field;  // the 16 bytes at offset 8
  };
  // The 20-digit number is cut to 16 bytes, and the empty one becomes 16 spaces.
  const Case cases[] = {
      {"123", "31 32 33 20 20 20 20 20 20 20 20 20 20 20 20 20"},
      {"12345678901234567890", "31 32 33 34 35 36 37 38 39 30 31 32 33 34 35 36"},
      {"№Ф€", "fc 94 3f 20 20 20 20 20 20 20 20 20 20 20 20 20"},  // the euro sign is not in IBM866
      {"", "20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const auto bytes = encoded(ContainerKind::Operator, message(c.number));
    EXPECT_EQ(Buffer(bytes.begin() + 8, bytes.begin() + 24), from_hex(c.field));
  }
  auto in = encoded(ContainerKind::Operator, message("123"));
  auto decoded = OfdCodec(ContainerKind::Operator).decode(in);
  ASSERT_TRUE(decoded && *decoded);
  // Decoding keeps the padding spaces written by encode.
  EXPECT_EQ((*decoded)->fiscal_drive_number, "123             ");
}

TEST(OfdCodec, BodyLengthAndFlagsFollowTheBody) {
  // 300 is 0x012C, which the length field stores little-endian as 2c 01; the container totals 30 +
  // 300 = 330 bytes.
  const Buffer body(300, 0x5A);
  const auto bytes = encoded(ContainerKind::MarkingSystem, message("1", body));
  ASSERT_EQ(bytes.size(), 330u);
  // Bytes 24 to 29 hold the length, the flags for a non-empty body and the zero field.
  EXPECT_EQ(Buffer(bytes.begin() + 24, bytes.begin() + 30), from_hex("2c 01 14 00 00 00"));
  EXPECT_EQ(Buffer(bytes.begin() + 30, bytes.end()), body);
}

TEST(OfdCodec, EncodeAppendsBehindUnsentBytes) {
  // The leading byte plays the part of unsent bytes already in the buffer.
  Buffer out{0xEE};
  ASSERT_TRUE(OfdCodec(ContainerKind::KeyServer).encode(message("1", {0x01}), out));
  ASSERT_EQ(out.size(), 1 + kHeaderSize + 1);
  EXPECT_EQ(out[0], 0xEE);
  // The new container starts right behind the old byte: 0xDD is the first byte of the key-server
  // signature.
  EXPECT_EQ(out[1], 0xDD);
}

TEST(OfdCodec, BodyBeyondTheLengthFieldIsRefusedAndNothingIsWritten) {
  Buffer out{0xEE};
  // One byte over the limit.
  const auto refused = OfdCodec(ContainerKind::Operator).encode(message("1", Buffer(65536, 1)), out);
  ASSERT_FALSE(refused);
  ASSERT_TRUE(refused.error().get<Error::Io>());
  EXPECT_EQ(refused.error().get<Error::Io>()->source.kind, platform::IoErrorKind::invalid_input);
  EXPECT_EQ(refused.error().text(), "message body longer than 65535 bytes");
  // The refused encode left the buffer exactly as it was.
  EXPECT_EQ(out, Buffer{0xEE});

  ASSERT_TRUE(OfdCodec(ContainerKind::Operator).encode(message("1", Buffer(65535, 1)), out));
  EXPECT_EQ(out.size(), 1 + kHeaderSize + 65535);
  // The length field sits at offset 24, moved one byte along by the leading 0xEE; 65535 fills both
  // of its bytes with 0xFF.
  EXPECT_EQ(out[25], 0xFF);
  EXPECT_EQ(out[26], 0xFF);
}

TEST(OfdCodec, DecodeAsksForMoreUntilTheContainerIsComplete) {
  const OfdCodec codec(ContainerKind::Operator);
  // Three bytes are too few even for the four-byte signature check.
  Buffer three = from_hex("2a 08 41");
  auto decoded = codec.decode(three);
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(*decoded);
  EXPECT_EQ(three.size(), 3u);

  // The whole container is 5030 bytes; the first 100 hold the full header but only part of the
  // body.
  const auto whole = encoded(ContainerKind::Operator, message("1", Buffer(5000, 7)));
  Buffer partial(whole.begin(), whole.begin() + 100);
  const Buffer before = partial;
  decoded = codec.decode(partial);
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(*decoded);
  EXPECT_EQ(partial, before);
  EXPECT_GE(partial.capacity(), whole.size());  // grown to the announced size in one step
}

TEST(OfdCodec, ForeignSignatureFailsAsSoonAsFourBytesAreThere) {
  Buffer in = from_hex("2a 08 41 0a");
  // A marking codec that meets the operator signature fails after just four bytes.
  const auto decoded = OfdCodec(ContainerKind::MarkingSystem).decode(in);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error(), Error(Error::FrameParseError{"Неожиданный заголовок сообщения: 2a08410a (dd80caa1)"}));

  // Five bytes are enough for the same failure in the other direction.
  Buffer marking = from_hex("dd 80 ca a1 82");
  EXPECT_EQ(OfdCodec(ContainerKind::Operator).decode(marking).error().text(),
            "Неожиданный заголовок сообщения: dd80caa1 (2a08410a)");
}

TEST(OfdCodec, TwoContainersInOneBufferComeOutOneByOne) {
  Buffer in = encoded(ContainerKind::MarkingSystem, message("1", {0x01}));
  const auto second = encoded(ContainerKind::MarkingSystem, message("2", {0x02, 0x03}));
  in.insert(in.end(), second.begin(), second.end());
  const OfdCodec codec(ContainerKind::MarkingSystem);
  auto first = codec.decode(in);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->body, Buffer{0x01});
  // After the first decode, the buffer holds exactly the second container.
  EXPECT_EQ(in, second);
  auto next = codec.decode(in);
  ASSERT_TRUE(next && *next);
  EXPECT_EQ((*next)->body, (Buffer{0x02, 0x03}));
  EXPECT_EQ((*next)->fiscal_drive_number, "2               ");
  EXPECT_TRUE(in.empty());
}

TEST(OfdCodec, DecodeTakesAnyVersionsFlagsAndCheckField) {
  // The header holds session ff ff, protocol 12 34, length 02 00, flags cd ab and last field ef
  // be. Only the length is used, which gives a 2-byte body.
  Buffer in = from_hex("dd 80 ca a1 ff ff 12 34 31 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 02 00 cd ab ef be 09 08");
  const auto decoded = OfdCodec(ContainerKind::KeyServer).decode(in);
  ASSERT_TRUE(decoded && *decoded);
  EXPECT_EQ(**decoded, message("1               ", {0x09, 0x08}));
}

TEST(OfdCodec, EndOfStreamInsideAContainerLeavesBytesRemaining) {
  const OfdCodec codec(ContainerKind::Operator);
  const auto whole = encoded(ContainerKind::Operator, message("1", {1, 2, 3}));
  // One byte short of the full container.
  Buffer cut(whole.begin(), whole.end() - 1);
  const auto ended = codec.decode_eof(cut);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), Error::io(platform::IoErrorKind::other, "bytes remaining on stream"));

  Buffer empty;
  const auto nothing = codec.decode_eof(empty);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);

  Buffer complete = whole;
  const auto last = codec.decode_eof(complete);
  ASSERT_TRUE(last && *last);
  EXPECT_EQ((*last)->body, (Buffer{1, 2, 3}));
}

TEST(OfdCodec, OperatorContainersAreLoggedWithoutTheirBody) {
  util::log::LogCapture log(util::log::Level::debug);
  const std::string phone = "+79161234567";
  // A 12-byte body, so the header's length field reads 0c 00 and the log says 12 bytes are hidden.
  auto bytes = encoded(ContainerKind::Operator, message("1", Buffer(phone.begin(), phone.end())));
  const std::string header = "2a 08 41 0a 81 a2 01 05 31 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 0c 00 14 00 00 00";
  // Decoding the same bytes produces the receive line.
  ASSERT_TRUE(OfdCodec(ContainerKind::Operator).decode(bytes));
  EXPECT_EQ(log.texts("ofd_client::codec"),
            (std::vector<std::string>{"send to ofd: " + header + " (12 bytes hidden)",
                                      "receive from ofd: " + header + " (12 bytes hidden)"}));
  EXPECT_EQ(log.text().find("2b 37 39"), std::string::npos);  // "+79"
  EXPECT_EQ(log.text().find(phone), std::string::npos);
}

TEST(OfdCodec, MarkingContainersAreLoggedWhole) {
  util::log::LogCapture log(util::log::Level::debug);
  auto bytes = encoded(ContainerKind::MarkingSystem, message("1", {0xAB}));
  // Only two bytes: decode logs them even though it asks for more.
  Buffer head(bytes.begin(), bytes.begin() + 2);
  ASSERT_TRUE(OfdCodec(ContainerKind::MarkingSystem).decode(head));
  EXPECT_EQ(log.lines("debug [ofd_client::codec]"),
            (std::vector<std::string>{
                "debug [ofd_client::codec] send to ofd: dd 80 ca a1 82 a2 00 01 31 20 20 20 20 20 20 20 20 20 20 20 20 "
                "20 20 20 01 00 14 00 00 00 ab",
                "debug [ofd_client::codec] receive from ofd: dd 80"}));
}

TEST(OfdCodec, NothingIsLoggedAboveDebug) {
  // Captures info and above only, so the codec's debug lines are not kept.
  util::log::LogCapture log(util::log::Level::info);
  auto bytes = encoded(ContainerKind::MarkingSystem, message("1", {0xAB}));
  ASSERT_TRUE(OfdCodec(ContainerKind::MarkingSystem).decode(bytes));
  EXPECT_TRUE(log.lines().empty());
}

TEST(OfdClientError, TextsAndDebugForms) {
  struct Case {
    Error error;
    const char* text;
    const char* debug;
  };
  // Each case pairs an error with its user text and its debug form.
  const Case cases[] = {
      {Error::ConnectionClosed{}, "Соединение с ОФД закрыто", "ConnectionClosed"},
      {Error::FrameParseError{"x"}, "x", "FrameParseError(\"x\")"},
      {Error::io(platform::IoErrorKind::other, "bytes remaining on stream"), "bytes remaining on stream",
       "Io { source: IoError { kind: Other, code: 0, message: \"bytes remaining on stream\" } }"},
      {Error::NotConnected{}, "Нет TCP-соединения с ОФД", "NotConnected"},
      {Error::Timeout{}, "Таймаут", "Timeout"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(c.error.debug_string(), c.debug);
  }
}

TEST(OfdCodec, KeptFuzzInputsDecodeAlikeAtEveryCut) {
  // Each kept fuzz input must decode the same way at every cut point, for all three kinds.
  util::testing::for_each_kept_input("src/ofd_client/fuzz_corpus/ofd_codec",
                                     [](std::string_view, std::span<const std::uint8_t> input) {
                                       EXPECT_EQ(properties::check_every_cut(input), "");
                                     });
}

}  // namespace
}  // namespace ofd_client::codec
