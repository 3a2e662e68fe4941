// The emulated register on its own: bytes in, bytes out.

#include "kkt_emulator/emulator.hpp"

#include <gtest/gtest.h>

#include "kkt_session/frame_codec.hpp"
#include "kkt_session/test_bytes.hpp"
#include "platform/test_pty.hpp"

namespace kkt_emulator {
namespace {

using kkt_session::codec::Frame;
using kkt_session::codec::FrameCodec;
using kkt_session::testing::hex;

// The command's high byte goes into the frame's second field and its low byte into the third, the
// two fields an answer uses for code and class; for example, 0x1002 is sent as 0x10, 0x02.
Bytes request_line(std::uint16_t id, std::uint16_t command, Bytes payload = {}) {
    Bytes line;
    FrameCodec::encode(Frame{id, static_cast<std::uint8_t>(command >> 8), static_cast<std::uint8_t>(command & 0xFF),
                             std::move(payload)},
                       line);
    return line;
}

// Every frame in the bytes, in order (errors as frames of class 0xEE).
std::vector<Frame> frames_in(Bytes bytes) {
    // The loop ends only when decode reports no further complete frame, so on an error decode has
    // to drop the bad bytes from `bytes` for the loop to move on.
    std::vector<Frame> frames;
    Bytes frame_buffer;
    for (;;) {
        auto decoded = FrameCodec::decode(bytes, frame_buffer);
        if (!decoded) {
            frames.push_back(Frame{0, 0, 0xEE, {}});
            continue;
        }
        if (!*decoded) return frames;
        frames.push_back(std::move(**decoded));
    }
}

// Delays and byte gaps are ignored; only the bytes are joined, in order.
Bytes all_bytes(const std::vector<Output>& outputs) {
    Bytes bytes;
    for (const auto& out : outputs) bytes.insert(bytes.end(), out.bytes.begin(), out.bytes.end());
    return bytes;
}

TEST(Emulator, AnswersTheFiscalDriveStatusOfAFreshRegister) {
    Emulator emulator;
    const auto outputs = emulator.receive(hex("02 01 00 30 1b 02 00 00 39 09 03"));
    const auto frames = frames_in(all_bytes(outputs));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frame_id, 1);
    EXPECT_EQ(frames[0].klass, 0);
    EXPECT_EQ(frames[0].code, 0);
    Bytes expected{1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (char c : std::string_view("9999078900012345")) expected.push_back(static_cast<std::uint8_t>(c));
    expected.insert(expected.end(), {0, 0, 0, 0});
    // 30 bytes: ten leading bytes, 16 ASCII digits, and four zeros.
    EXPECT_EQ(frames[0].payload, expected);
    EXPECT_EQ(emulator.received(), (std::vector<RequestFrame>{{1, 0x3002, {}}}));
}

TEST(Emulator, DamagedRequestsRepeatRequestsRebootAndUnknownCommands) {
    Emulator emulator;
    // An intact request, then one with a wrong CRC: the damage reply carries the last good id.
    auto out = frames_in(all_bytes(emulator.receive(request_line(5, 0x1002))));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (Frame{5, 0, 0, {0, 0, 0, 0, 0}}));
    // This request carries id 9, but a damaged frame never updates the last good id, so the reply
    // still says 5.
    out = frames_in(all_bytes(emulator.receive(hex("02 09 00 30 1b 02 00 00 00 00 03"))));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (Frame{5, 0, 0x02, {}}));
    out = frames_in(all_bytes(emulator.receive(hex("02 05 00 00 00 04 00 aa bb cc d2 46 03"))));  // length 4, 3 sent
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (Frame{5, 0, 0x02, {}}));
    EXPECT_EQ(emulator.damaged_requests(), 2u);

    // The repeat request gets the last answer again, under its old id.
    out = frames_in(all_bytes(emulator.receive(request_line(6, 0x0001))));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (Frame{5, 0, 0, {0, 0, 0, 0, 0}}));

    EXPECT_TRUE(emulator.receive(request_line(7, 0x7F01)).empty()) << "the reboot is not answered";

    out = frames_in(all_bytes(emulator.receive(request_line(8, 0xEE02))));
    ASSERT_EQ(out.size(), 1u);
    // The same unknown high byte answers differently by low byte: 0x02 gives class 0, code 0x01;
    // 0x01 gives class 0x03.
    EXPECT_EQ(out[0], (Frame{8, 0x01, 0x00, {}})) << "drive: unknown command";
    out = frames_in(all_bytes(emulator.receive(request_line(9, 0xEE01))));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (Frame{9, 0x00, 0x03, {}}));
}

TEST(Emulator, RequestsSplitOverReadsAndSeveralInOneRead) {
    Emulator emulator;
    auto line = request_line(1, 0x3102);
    const auto second = request_line(2, 0x3102);
    // Four bytes are not a whole frame, so nothing is answered until the rest arrives.
    EXPECT_TRUE(emulator.receive(std::span(line).first(4)).empty());
    line.erase(line.begin(), line.begin() + 4);
    line.insert(line.end(), second.begin(), second.end());
    // The rest of the first frame and all of the second arrive in one read; both are answered, in
    // order.
    const auto out = frames_in(all_bytes(emulator.receive(line)));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].frame_id, 1);
    EXPECT_EQ(out[1].frame_id, 2);
    EXPECT_EQ(out[1].payload.size(), 16u);
}

TEST(Emulator, FaultsShapeTheNextAnswers) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        Fault fault;
        std::vector<Frame> frames;  // class 0xEE: a damaged frame
        std::chrono::milliseconds delay{0};
        std::chrono::milliseconds gap{0};
    };
    const Frame shift{3, 0, 0, {0, 0, 0, 0, 0}};
    // Fault fields are set by position: kind, frame_id, time, empty_payload. The frame id 0x0107
    // goes out low byte first as 07 01. Each of the three damage cases decodes to a single class
    // 0xEE placeholder.
    const Case cases[] = {
        {"busy", {FaultKind::busy}, {{3, 0, 0x01, {}}}},
        {"damaged request", {FaultKind::damaged_request, 40}, {{40, 0, 0x02, {}}}},
        {"out of step", {FaultKind::id_out_of_step, 0x0107}, {{3, 0, 0x25, {0x07, 0x01}}}},
        {"out of step, no id", {FaultKind::id_out_of_step, 7, 0ms, true}, {{3, 0, 0x25, {}}}},
        {"foreign id", {FaultKind::foreign_id, 0x1234}, {{0x1234, 0, 0, {0, 0, 0, 0, 0}}}},
        {"bad CRC", {FaultKind::bad_crc}, {{0, 0, 0xEE, {}}}},
        {"short", {FaultKind::short_frame}, {{0, 0, 0xEE, {}}}},
        {"bad length", {FaultKind::bad_length}, {{0, 0, 0xEE, {}}}},
        {"reply", {.kind = FaultKind::reply, .reply = {0, 4, 0x22, {1}}}, {{3, 0x22, 4, {1}}}},
        {"silence", {FaultKind::silence}, {}},
        {"trickle", {FaultKind::trickle, 0, 7ms}, {shift}, 0ms, 7ms},
        {"two frames", {FaultKind::two_frames}, {shift, {3, 0, 0x01, {}}}},
        {"delay", {FaultKind::delay, 0, 250ms}, {shift}, 250ms},
    };
    for (const auto& c : cases) {
        Emulator emulator;
        emulator.inject(c.fault);
        const auto outputs = emulator.receive(request_line(3, 0x1002));
        EXPECT_EQ(frames_in(all_bytes(outputs)), c.frames) << c.name;
        // Delay and gap are checked only where something was sent.
        if (!outputs.empty()) {
            EXPECT_EQ(outputs[0].delay, c.delay) << c.name;
            EXPECT_EQ(outputs[0].byte_gap, c.gap) << c.name;
        }
        // The fault is used up: the next request is answered as usual.
        const auto next = frames_in(all_bytes(emulator.receive(request_line(4, 0x1002))));
        ASSERT_EQ(next.size(), 1u) << c.name;
        EXPECT_EQ(next[0].frame_id, 4) << c.name;
    }

    Emulator emulator;
    emulator.inject({FaultKind::answer_reboot, 0, 100ms});
    // The reboot is normally not answered; with this fault it gets an empty class 0 answer 100 ms
    // late.
    const auto stray = emulator.receive(request_line(9, 0x7F01));
    ASSERT_EQ(stray.size(), 1u);
    EXPECT_EQ(stray[0].delay, 100ms);
    EXPECT_EQ(frames_in(stray[0].bytes), (std::vector<Frame>{{9, 0, 0, {}}}));
}

TEST(Emulator, LostAnswerRunsTheCommandSilenceDoesNot) {
    // A command that counts its runs in the state.
    CommandTable commands;
    // Each run bumps the counter and returns its new value, so a second run would show up as 2.
    commands.add(0x1602, [](CommandContext& ctx) {
        ++ctx.state.fs.last_document_number;
        ctx.state_changed = true;
        return Reply{kReplyOk, 0, {static_cast<std::uint8_t>(ctx.state.fs.last_document_number)}};
    });
    // The table holds this one command only.
    Emulator emulator({}, commands);

    emulator.inject({FaultKind::silence});
    EXPECT_TRUE(emulator.receive(request_line(1, 0x1602)).empty());
    EXPECT_EQ(emulator.state().fs.last_document_number, 0u) << "silence does not run the command";
    // The handler never ran, so there is no change to report.
    EXPECT_FALSE(emulator.take_state_changed());

    emulator.inject({FaultKind::lost_answer});
    EXPECT_TRUE(emulator.receive(request_line(2, 0x1602)).empty());
    EXPECT_EQ(emulator.state().fs.last_document_number, 1u) << "a lost answer's command ran";
    EXPECT_TRUE(emulator.take_state_changed());

    // The register kept the answer it never sent: the repeat request gets it, without a second run.
    const auto repeated = frames_in(all_bytes(emulator.receive(request_line(3, 0x0001))));
    EXPECT_EQ(repeated, (std::vector<Frame>{{2, 0, 0, {1}}}));
    EXPECT_EQ(emulator.state().fs.last_document_number, 1u);
}

// A document read aimed at another document answers with that one, once; the rest of it is read
// on as usual, and the next read of the first document gets its own.
TEST(Emulator, OtherDocumentAnswersADocumentReadWithAnotherDocument) {
    State state;
    state.archive.documents[7].tlv = {0x03, 0x00, 0x01, 0x00, 0x07};
    state.archive.documents[8].tlv = {0x02, 0x00, 0x01, 0x00, 0x08};
    Emulator emulator(state);
    Fault fault{FaultKind::other_document};
    fault.document = 8;
    // Aimed at 0x5001 only, so the 0x0101 request below does not use it up.
    emulator.inject_for(0x5001, fault);
    const Bytes seven{7, 0, 0, 0};

    EXPECT_EQ(frames_in(all_bytes(emulator.receive(request_line(1, 0x0101)))).size(), 1u) << "other commands pass by";
    EXPECT_EQ(frames_in(all_bytes(emulator.receive(request_line(2, 0x5001, seven)))),
              (std::vector<Frame>{{2, 0, 0, {0x02, 0x00, 0x01, 0x00, 0x08}}}));
    // Bytes 2 to 4 of document 8's TLV, so the continuation follows the substituted document.
    EXPECT_EQ(frames_in(all_bytes(emulator.receive(request_line(3, 0x5101, {2, 0, 3, 0})))),
              (std::vector<Frame>{{3, 0, 0, {0x01, 0x00, 0x08}}}));
    // The fault is spent, so document 7 answers with its own TLV.
    EXPECT_EQ(frames_in(all_bytes(emulator.receive(request_line(4, 0x5001, seven)))),
              (std::vector<Frame>{{4, 0, 0, {0x03, 0x00, 0x01, 0x00, 0x07}}}));
    EXPECT_EQ(emulator.received()[1].payload, seven) << "the log keeps the request as it came";
}

TEST(EmulatorState, JsonRoundTripAndFileKeeping) {
    State state;
    state.fs.life_phase = 3;
    state.fs.shift_open = true;
    state.fs.last_document_time = {24, 5, 17, 10, 30};
    state.fs.number = "9960440300112233";
    state.fs.last_document_number = 77;
    state.parameters[0x4100] = {'1', '2', '3', '4'};
    EXPECT_EQ(state_from_json(to_json(state)).value(), state);
    // An empty JSON object loads as a default State.
    EXPECT_EQ(state_from_json(nlohmann::json::object()).value(), State{});
    // A string where a number belongs makes the load fail.
    EXPECT_FALSE(state_from_json(nlohmann::json{{"fs", {{"life_phase", "three"}}}}));

    platform::testing::TempDir dir;
    const auto file = dir.path / "state.json";
    // A missing file is not an error.
    EXPECT_EQ(load_state(file).value(), State{}) << "a missing file is a fresh register";
    ASSERT_TRUE(save_state(state, file));
    EXPECT_EQ(load_state(file).value(), state);
}

}  // namespace
}  // namespace kkt_emulator
