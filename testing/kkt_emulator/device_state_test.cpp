// The emulated register's drive, parameters and printer on their own, and its state's JSON.

#include <gtest/gtest.h>

#include "kkt_emulator/fs_documents.hpp"
#include "kkt_emulator/loopback_link.hpp"
#include "kkt_emulator/state.hpp"
#include "kkt_session/session.hpp"
#include "platform/test_pty.hpp"

namespace kkt_emulator {
namespace {

using Register = testing::LoopbackLink;

// Built once at static initialisation: 12 bytes, padded to 32, then two more, so 34 bytes in all;
// the refusal case below sends 33 bytes to the same command and expects code 0x01.
const Bytes kRegistrationFinish = [] {
    Bytes finish(12, '7');                   // INN
    finish.resize(32, '1');                  // registration number
    finish.insert(finish.end(), {0x01, 0x02});  // taxation, work mode: offline
    return finish;
}();

// Takes a fresh drive through the begin, one data record and the finish, in that order, each
// answering code 0; the refusal cases below show the drive refuses these steps out of order.
void register_drive(Register& kkt) {
    ASSERT_EQ(kkt.ask(0x0202, {0x00}).code, 0);
    // The record is laid out low byte first: 0x18, 0x04 is tag 1048, then 0x01, 0x00 is length 1,
    // then the one value byte.
    ASSERT_EQ(kkt.ask(0x0702, {0x18, 0x04, 0x01, 0x00, 0x41}).code, 0);  // 1048 "A"
    ASSERT_EQ(kkt.ask(0x0302, kRegistrationFinish).code, 0);
}

// The table's pattern: a malformed payload gets code 0x01, and a step the drive's state does not
// allow gets 0x02.
TEST(EmulatedDrive, StartsAndFinishesItsStateDoesNotAllowAreRefused) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint16_t, Bytes>> before;
        std::uint16_t command;
        Bytes payload;
        std::uint8_t code;
    };
    const Case cases[] = {
        {"shift opening before registration", {}, 0x1102, {}, 0x02},
        {"registration with a wrong begin", {}, 0x0202, {0x07}, 0x01},
        {"FFD 1.2 registration without version 4", {}, 0xA202, {0x00, 0x02}, 0x01},
        {"data with no document open", {}, 0x0702, {0x01}, 0x02},
        {"a second start", {{0x0202, {0x00}}}, 0x1102, {}, 0x02},
        {"the finish of another kind", {{0x0202, {0x00}}}, 0x1202, {}, 0x02},
        {"a registration finish of the wrong length", {{0x0202, {0x00}}}, 0x0302, Bytes(33, 0), 0x01},
        {"a change of registration before registration", {}, 0x0202, {0x02}, 0x02},
    };
    // Each case builds its own Register, so no case sees another case's state.
    for (const auto& c : cases) {
        Register kkt;
        // The setup commands must succeed; the case name tags any failure so it points to the row.
        for (const auto& [command, payload] : c.before) ASSERT_EQ(kkt.ask(command, payload).code, 0) << c.name;
        const auto answer = kkt.ask(c.command, c.payload);
        EXPECT_EQ(answer.klass, 0) << c.name;
        EXPECT_EQ(answer.code, c.code) << c.name;
    }
}

TEST(EmulatedDrive, ReceiptsNeedAnOpenShiftThatIsNotPast24Hours) {
    Register kkt;
    register_drive(kkt);
    // Without an open shift this command is refused with 0x02; the same request succeeds once the
    // shift is open.
    EXPECT_EQ(kkt.ask(0x1502).code, 0x02) << "no shift";
    ASSERT_EQ(kkt.ask(0x1102).code, 0);
    // Document 2 follows the registration's document. The payload is a 2-byte shift, a 4-byte
    // document and a 4-byte sign, each low byte first: 2 * 2654435761 mod 2^32 is 0x3C6EF362, and
    // XOR 0x5A5A1234 gives 0x6634E156, sent as 56 E1 34 66.
    const auto finish = kkt.ask(0x1202);
    // Shift 1, document 2, its fiscal sign 2 * 2654435761 ^ 0x5A5A1234 (mod 2^32).
    EXPECT_EQ(finish.payload, (Bytes{0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x56, 0xE1, 0x34, 0x66}));
    ASSERT_EQ(kkt.ask(0x1502).code, 0);
    ASSERT_EQ(kkt.ask(0x0602).code, 0);

    // The shift's age is faked by moving its opening time back one second past 24 hours in a copy
    // of the state, then starting a new Register from that copy.
    auto state = kkt.emulator.state();
    state.fs_docs.shift_opened_at -= 24 * 3600 + 1;
    Register late(state);
    EXPECT_EQ(late.ask(0x1502).code, 0x16);
    EXPECT_EQ(late.ask(0x1302).code, 0) << "the shift can still be closed";
}

TEST(EmulatedDrive, TheResetStartsTheDriveAfresh) {
    Register kkt;
    register_drive(kkt);
    EXPECT_EQ(kkt.emulator.state().fs.life_phase, drive::kFiscalMode);
    // Only the argument 0x16 is accepted; 0x15 gets code 0x09.
    EXPECT_EQ(kkt.ask(0x6002, {0x15}).code, 0x09);
    ASSERT_EQ(kkt.ask(0x6002, {0x16}).code, 0);
    const auto state = kkt.emulator.state();
    EXPECT_EQ(state.fs.life_phase, drive::kReadyForRegistration);
    EXPECT_EQ(state.fs.last_document_number, 0u);
    EXPECT_TRUE(state.archive.documents.empty());
    // With the archive emptied, reading document 1 (four bytes, low first) answers 0x08.
    EXPECT_EQ(kkt.ask(0x4002, {1, 0, 0, 0}).code, 0x08);
}

TEST(EmulatedParameters, AbsentLongAndMediaParameters) {
    Register kkt;
    // Parameter numbers go low byte first: {0x00, 0x41} is parameter 0x4100, as the state test
    // below reads it back.
    EXPECT_EQ(kkt.ask(0x2101, {0x00, 0x41}).code, 0x02);
    EXPECT_EQ(kkt.ask(0x2101, {}).code, 0x02) << "no continuation pending";
    // Parameter 0x3300 with length 0x07D0 = 2000, so 2004 bytes in all. They are written as a
    // first piece of 1024 and a last piece of 980, and read back in the same two sizes: code 0x01
    // marks that more follows.
    Bytes message{0x00, 0x33, 0xD0, 0x07};
    message.resize(4 + 2000, 'x');
    ASSERT_EQ(kkt.ask(0x2301, Bytes(message.begin(), message.begin() + 1024)).klass, 0);
    ASSERT_EQ(kkt.ask(0x2501, Bytes(message.begin() + 1024, message.end())).klass, 0);
    const auto first = kkt.ask(0x2101, {0x00, 0x33});
    EXPECT_EQ(first.code, 0x01);
    EXPECT_EQ(first.payload.size(), 1024u);
    const auto rest = kkt.ask(0x2101, {});
    EXPECT_EQ(rest.code, 0x00);
    EXPECT_EQ(rest.payload.size(), 980u);
    // The length field says 5 but only one value byte follows.
    EXPECT_EQ(kkt.ask(0x2201, {0x00, 0x33, 0x05, 0x00, 0x01}).klass, 0x04) << "a length field that does not fit";
    EXPECT_EQ(kkt.ask(0x2501, {0x01}).klass, 0x04) << "a last piece without a first";
    ASSERT_EQ(kkt.ask(0x8001, {0x08}).klass, 0);
    // A read echoes the 4-byte header before the value: number 0x1300, length 1, then the byte the
    // previous command set.
    EXPECT_EQ(kkt.ask(0x2101, {0x00, 0x13}).payload, (Bytes{0x00, 0x13, 0x01, 0x00, 0x08}));
}

TEST(EmulatedPrinter, RecordsEveryCommandOrAnswersItsFault) {
    Register kkt;
    // Each logged entry's code is the command's high byte: 0x2003 is logged as 0x20.
    ASSERT_EQ(kkt.ask(0x0003).klass, 0);
    ASSERT_EQ(kkt.ask(0x2003, {0x41}).klass, 0);
    const auto log = kkt.emulator.state().printer.log;
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].code, 0x20);
    EXPECT_EQ(log[1].payload, Bytes{0x41});
    EXPECT_LE(log[0].time, log[1].time);

    // A preset printer fault answers class 0x04 with the fault number as its code.
    State out_of_paper;
    out_of_paper.printer.fault = 3;
    Register faulty(out_of_paper);
    const auto answer = faulty.ask(0x2003, {0x41});
    EXPECT_EQ(answer.klass, 0x04);
    EXPECT_EQ(answer.code, 3);
    EXPECT_EQ(faulty.ask(0x7703).klass, 0x03) << "an unknown printer code";
}

TEST(EmulatedRegister, TheIdentificationVersionIsItsOwnTheFirmwareQueryKeepsTheFirmware) {
    const auto version_slot = [](Register& kkt) {
        const auto reply = kkt.ask(0x0101);
        // The reply must carry at least 64 bytes; bytes 32 to 63 are a 32-character slot, padded
        // with spaces.
        return std::string(reply.payload.begin() + 32, reply.payload.begin() + 64);
    };
    const auto firmware = [](Register& kkt) {
        const auto reply = kkt.ask(0x4001);
        return std::string(reply.payload.begin(), reply.payload.end());
    };
    Register plain;
    // "3.5.30" is 6 characters, so the slot holds 26 spaces after it.
    EXPECT_EQ(version_slot(plain), "3.5.30" + std::string(26, ' ')) << "by default the firmware text";
    State state;
    state.kkt.identification_version = "002";
    Register set(state);
    EXPECT_EQ(version_slot(set), "002" + std::string(29, ' '));
    EXPECT_EQ(firmware(set), "3.5.30");
}

TEST(EmulatedMarking, ARegisterWithoutMarkingAnswersClass3) {
    State state;
    state.kkt.marking_supported = false;
    Register kkt(state);
    for (const std::uint16_t command : {0xB102, 0xB702, 0xBA02, 0xD702}) {
        EXPECT_EQ(kkt.ask(command, {0x01}).klass, 0x03) << std::hex << command;
    }
}

TEST(EmulatorState, DocumentsRegistrationsAndSettingsSurviveTheStateFile) {
    Register kkt;
    register_drive(kkt);
    ASSERT_EQ(kkt.ask(0x1102).code, 0);
    ASSERT_EQ(kkt.ask(0x1202).code, 0);
    ASSERT_EQ(kkt.ask(0x1101, {24, 3, 5, 12, 0, 0}).klass, 0);
    ASSERT_EQ(kkt.ask(0x2201, {0x00, 0x41, 0x02, 0x00, 0x31, 0x32}).klass, 0);
    // These fields are set by hand so the round trip also covers values no command above sets.
    auto state = kkt.emulator.state();
    state.ofd.auto_confirm = true;
    state.kkt.secondary_firmware_version = "7.0";
    state.kkt.identification_version = "002";
    state.marking.stored.push_back({4, 5, {6, 7}});
    state.printer.log.clear();

    platform::testing::TempDir dir;
    const auto file = dir.path / "state.json";
    ASSERT_TRUE(save_state(state, file));
    auto loaded = load_state(file);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, state);
    // Two documents are stored: the registration and the shift opening.
    EXPECT_EQ(loaded->archive.documents.size(), 2u);
    EXPECT_EQ(loaded->archive.registrations.size(), 1u);
    EXPECT_EQ(loaded->parameters.at(0x4100), (Bytes{0x31, 0x32}));

    // A document's type must be numeric; a string makes the whole state fail to load.
    EXPECT_FALSE(state_from_json(nlohmann::json{{"archive", {{"documents", {{"1", {{"type", "x"}}}}}}}}));
}

}  // namespace
}  // namespace kkt_emulator
