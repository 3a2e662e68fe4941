// Reading a registered document out of the register, with the drive's archive as fallback.

#include "kkt_commands/kkt/read_document.hpp"

#include <gtest/gtest.h>

#include "kkt_commands/test_register.hpp"

namespace kkt_commands::kkt {
namespace {

using testing::Bytes;
using testing::hex;
using testing::TestRegister;

// A shift opening report: 1040 = 7, 1038 = 3; 20 bytes with its header.
const Bytes kShiftOpening = hex("02 00 10 00  10 04 04 00 07 00 00 00  0e 04 04 00 03 00 00 00");

// Gives the fiscal document number when the result is an FFD2 shift-opening report, and nothing
// for an empty result or any other kind. Tests can thus check both the parse and which document
// came back.
std::optional<std::uint32_t> shift_opening_number(const ReadDocumentResult& result) {
    if (!result) return std::nullopt;
    const auto* ffd2 = std::get_if<docs_parser::ffd2::Document>(&*result);
    const auto* report = ffd2 ? std::get_if<docs_parser::ffd2::OpenShift>(ffd2) : nullptr;
    if (!report) return std::nullopt;
    return report->fiscalDocumentNumber;
}

// Builds an emulator state whose drive archive holds `tlv` under `number`, with the document type
// taken from its first byte. `tlv` must not be empty.
kkt_emulator::State holding(std::uint32_t number, Bytes tlv) {
    kkt_emulator::State state;
    kkt_emulator::StoredDocument document;
    document.type = tlv.at(0);
    document.tlv = std::move(tlv);
    state.archive.documents[number] = document;
    return state;
}

TEST(ReadDocument, AWholeDocumentInTheFirstAnswer) {
    TestRegister kkt;
    kkt.reply(0, 0, kShiftOpening);
    auto result = read_document(kkt.link(), 7);
    ASSERT_TRUE(result) << result.error().debug_string();
    EXPECT_EQ(shift_opening_number(*result), 7u);
    // The whole document fits in the first answer (declared 16 plus the 4 header bytes make 20),
    // so only 0x50 is sent, carrying the number as four little-endian bytes.
    EXPECT_EQ(kkt.requests(), (std::vector<kkt_emulator::RequestFrame>{{1, 0x5001, hex("07 00 00 00")}}));
}

TEST(ReadDocument, TheRestIsAskedForInPartsOfAtMost1024Bytes) {
    TestRegister kkt;
    Bytes first = hex("03 00 b8 0b");  // declared length 3000: 3004 bytes in all
    first.resize(100, 0);
    kkt.reply(0, 0, first);
    for (int i = 0; i < 3; ++i) kkt.reply(0, 0, Bytes(10, 0));
    ASSERT_TRUE(read_document(kkt.link(), 1));
    // With 100 of 3004 bytes in hand, parts are asked at offsets 100, 1124 and 2148 with counts
    // 1024, 1024 and 856 (0x358), each as a little-endian offset then count.
    EXPECT_EQ(kkt.payloads_of(0x5101),
              (std::vector<Bytes>{hex("64 00 00 04"), hex("64 04 00 04"), hex("64 08 58 03")}));
}

TEST(ReadDocument, ShortPartsStillAdvanceByTheCountAskedFor) {
    TestRegister kkt;
    Bytes first = hex("02 00 4c 04");  // declared 1100: 1104 in all
    first.resize(100, 0);
    kkt.reply(0, 0, first);
    kkt.reply(0, 0, Bytes(10, 0));
    ASSERT_TRUE(read_document(kkt.link(), 1));
    // From 100 bytes, the 1004 (0x3EC) missing bytes are asked for once. The 10 bytes received do
    // not cause another request.
    EXPECT_EQ(kkt.payloads_of(0x5101), std::vector<Bytes>{hex("64 00 ec 03")});
}

TEST(ReadDocument, TheTotalIsASixteenBitSum) {
    TestRegister kkt;
    kkt.reply(0, 0, hex("02 00 fd ff 10 04 04 00"));  // 0xFFFD + 4 is 1 in 16 bits
    auto result = read_document(kkt.link(), 1);
    ASSERT_TRUE(result);
    // Only 0x5001 is sent, because the wrapped total of 1 lies below the 8 bytes already held.
    EXPECT_EQ(kkt.commands(), std::vector<std::uint16_t>{0x5001});
}

TEST(ReadDocument, ADocumentReadInPartsFromTheEmulatedRegister) {
    Bytes tlv = hex("02 00 00 00 10 04 04 00 09 00 00 00");
    // 250 ten-byte records follow a 12-byte start. The two length bytes are then patched to the
    // body size, so the declared total matches the stored TLV.
    for (int i = 0; i < 250; ++i) tlv.insert(tlv.end(), {0xfd, 0x03, 0x06, 0x00, 0x8a, 0xa0, 0xe1, 0xe1, 0xa8, 0xe0});
    tlv[2] = static_cast<std::uint8_t>((tlv.size() - 4) & 0xFF);
    tlv[3] = static_cast<std::uint8_t>((tlv.size() - 4) >> 8);
    TestRegister kkt(holding(9, tlv));
    auto result = read_document(kkt.link(), 9);
    ASSERT_TRUE(result);
    EXPECT_EQ(shift_opening_number(*result), 9u);
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{0x5001, 0x5101, 0x5101}));
}

TEST(ReadDocument, NoSuchDocumentInTheRegisterIsNothingWithoutAskingTheDrive) {
    TestRegister kkt(holding(7, kShiftOpening));
    // Reply class 4 with code 0x50 is the "no such document" answer, so the archive holding
    // document 7 is never consulted.
    kkt.reply(4, 0x50);
    auto result = read_document(kkt.link(), 7);
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_EQ(kkt.commands(), std::vector<std::uint16_t>{0x5001});
}

TEST(ReadDocument, OtherRefusalsReadTheDriveArchiveInstead) {
    struct Case {
        const char* name;
        std::function<void(TestRegister&)> script;
        std::vector<std::uint16_t> commands;
    };
    // In each case the register path is abandoned and document 7 comes from the archive. Every
    // expected list ends with the same archive exchanges after whatever the register was asked.
    const Case cases[] = {
        {"refused start", [](TestRegister& k) { k.reply(4, 0x02); },
         {0x5001, 0x4502, 0x4602, 0x4602, 0x4602}},
        {"start shorter than a header", [](TestRegister& k) { k.reply(0, 0, hex("02 00 10")); },
         {0x5001, 0x4502, 0x4602, 0x4602, 0x4602}},
        {"refused part",
         [](TestRegister& k) {
             k.reply(0, 0, hex("02 00 10 00 10 04 04 00"));
             // Reply class 3 refuses the part. The declared total of 20 exceeds the 8 bytes held,
             // so exactly one part is asked for.
             k.reply(3, 0);
         },
         {0x5001, 0x5101, 0x4502, 0x4602, 0x4602, 0x4602}},
    };
    for (const auto& c : cases) {
        TestRegister kkt(holding(7, kShiftOpening));
        c.script(kkt);
        auto result = read_document(kkt.link(), 7);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(shift_opening_number(*result), 7u) << c.name;
        EXPECT_EQ(kkt.commands(), c.commands) << c.name;
    }
}

TEST(ReadDocument, ALinkFailureIsTheError) {
    TestRegister kkt;
    kkt.silence();
    auto result = read_document(kkt.link(), 7);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().get<kkt_session::SessionError>(), nullptr);
}

TEST(ReadDocument, BytesThatAreNoDocumentGiveNothing) {
    TestRegister kkt;
    // The register's answer is accepted, but the bytes parse to no document. The result is a
    // successful empty one rather than a fallback.
    kkt.reply(0, 0, hex("63 00 04 00 01 02 03 04"));
    auto result = read_document(kkt.link(), 7);
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
}

}  // namespace
}  // namespace kkt_commands::kkt
