// The emulated drive's marking roads: a code from its check (0xB1) through the marking system's
// request and answer (0xB5, 0xB6) to its confirmation (0xB2), and the key update (0xD7, 0xD0,
// 0xD1), with the answers tests script through the state.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kkt_emulator/loopback_link.hpp"
#include "kkt_emulator/state.hpp"
#include "ofd_bodies/bodies.hpp"
#include "platform/test_pty.hpp"

namespace kkt_emulator::detail_marking_road_test {

using Link = testing::LoopbackLink;

// Command words keep the class in the low byte and the code in the high one: 0xB102 is code 0xB1,
// class 0x02.
constexpr std::uint16_t kCheck = 0xB102;
constexpr std::uint16_t kConfirm = 0xB202;
constexpr std::uint16_t kClear = 0xB302;
constexpr std::uint16_t kRequest = 0xB502;
constexpr std::uint16_t kAnswer = 0xB602;
constexpr std::uint16_t kKeysRequest = 0xD002;
constexpr std::uint16_t kKeysAnswer = 0xD102;
constexpr std::uint16_t kKeysInfo = 0xD702;

// The answer code the drive gives to a command that comes out of order, as the tests below expect.
constexpr std::uint8_t kSequence = 0x33;

// A code with a group separator (0x1D) inside it.
const Bytes kCode{'0', '1', '2', 0x1D, '9'};
// Each record is a two-byte tag, a two-byte length and the value, all little-endian: 0xD3 0x07 is
// tag 2003, length 1, value 2.
const Bytes kRecords{0xD3, 0x07, 0x01, 0x00, 0x02, 0x3C, 0x08, 0x01, 0x00, 0x00};  // 2003 = 2, 2108 = 0

// A leading 0x01, the code's length in one byte, then the code; a code longer than 255 bytes would
// wrap the length byte.
Bytes check_payload(const Bytes& code) {
    Bytes p{0x01, static_cast<std::uint8_t>(code.size())};
    p.insert(p.end(), code.begin(), code.end());
    return p;
}

TEST(EmulatedCodeRoad, CheckRequestAnswerAndConfirmationOfThePendingCode) {
    State state;
    // Scripted result and reason come back as the check's payload.
    state.marking.check_result = 0x07;
    state.marking.check_reason = 0x02;
    Link kkt(state);
    EXPECT_EQ(kkt.ask(kRequest, kRecords).code, kSequence) << "no code checked yet";

    const auto checked = kkt.ask(kCheck, check_payload(kCode));
    EXPECT_EQ(checked.code, 0);
    EXPECT_EQ(checked.payload, (Bytes{0x07, 0x02})) << "the scripted result and reason";
    EXPECT_EQ(kkt.ask(kAnswer, ofd_bodies::code_check_answer(kCode, false, {})).code, kSequence)
        << "an answer before its request";

    // The record claims one byte of value and carries none.
    EXPECT_EQ(kkt.ask(kRequest, Bytes{0xD3, 0x07, 0x01, 0x00}).code, 0x01) << "a record cut short";
    const auto request = kkt.ask(kRequest, kRecords);
    ASSERT_EQ(request.code, 0);
    // The request carries the code checked last and the records passed in.
    EXPECT_EQ(ofd_bodies::parse_code_check_request(request.payload), (ofd_bodies::CodeCheckRequest{kCode, kRecords}));

    Bytes other = kCode;
    other.back() = '8';
    // The pending code survives a wrong answer: the later answer for kCode still succeeds.
    EXPECT_EQ(kkt.ask(kAnswer, ofd_bodies::code_check_answer(other, false, {})).code, 0x09) << "another code's answer";
    EXPECT_EQ(kkt.ask(kAnswer, ofd_bodies::notification_receipt(1, 0, {})).code, 0x01) << "no code check answer";

    const Bytes answer_records{0x34, 0x08, 0x01, 0x00, 0x05};  // 2100 = 5
    // With no answer_result scripted, the answer's first byte is the check result 0x07, followed
    // by the answer's records.
    const auto answered = kkt.ask(kAnswer, ofd_bodies::code_check_answer(kCode, false, answer_records));
    EXPECT_EQ(answered.code, 0);
    EXPECT_EQ(answered.payload, (Bytes{0x07, 0x34, 0x08, 0x01, 0x00, 0x05})) << "result byte, then the records";
    // A second answer to the same request is still taken; built with true it gives code 0x20.
    const auto nothing = kkt.ask(kAnswer, ofd_bodies::code_check_answer(kCode, true, {}));
    EXPECT_EQ(nothing.code, 0x20);
    EXPECT_EQ(nothing.payload, Bytes{0x07}) << "the result byte alone";

    // Confirming with 1 records the code among the accepted and repeats the result byte.
    const auto accepted = kkt.ask(kConfirm, {1});
    EXPECT_EQ(accepted.code, 0);
    EXPECT_EQ(accepted.payload, Bytes{0x07});
    EXPECT_EQ(kkt.emulator.state().marking.accepted_codes, std::vector<Bytes>{kCode});
    EXPECT_EQ(kkt.ask(kConfirm, {1}).code, kSequence) << "nothing pending any more";
    EXPECT_EQ(kkt.ask(kAnswer, ofd_bodies::code_check_answer(kCode, false, {})).code, kSequence);
}

TEST(EmulatedCodeRoad, ConfirmationNeedsNoMarkingSystemAndANewCheckStartsOver) {
    Link kkt;
    // Without scripted values the check answers 0x0F, 0x00.
    ASSERT_EQ(kkt.ask(kCheck, check_payload(kCode)).payload, (Bytes{0x0F, 0x00}));
    // Confirming with 0 gives no payload and records nothing.
    const auto rejected = kkt.ask(kConfirm, {0});
    EXPECT_EQ(rejected.code, 0);
    EXPECT_TRUE(rejected.payload.empty());
    EXPECT_TRUE(kkt.emulator.state().marking.accepted_codes.empty());

    // A request formed for one code is not the next code's.
    ASSERT_EQ(kkt.ask(kCheck, check_payload(kCode)).code, 0);
    ASSERT_EQ(kkt.ask(kRequest, {}).code, 0);
    const Bytes next{'7'};
    ASSERT_EQ(kkt.ask(kCheck, check_payload(next)).code, 0);
    // The request was formed for kCode, so the new code needs its own request before an answer is
    // taken.
    EXPECT_EQ(kkt.ask(kAnswer, ofd_bodies::code_check_answer(next, false, {})).code, kSequence);
    // edit changes the running emulator's state; a set answer_result replaces the check result as
    // the answer's first byte.
    kkt.emulator.edit([](State& s) { s.marking.answer_result = 0x03; });
    ASSERT_EQ(kkt.ask(kRequest, {}).code, 0);
    EXPECT_EQ(kkt.ask(kAnswer, ofd_bodies::code_check_answer(next, false, {})).payload, Bytes{0x03})
        << "the scripted answer result";
    ASSERT_EQ(kkt.ask(kClear).code, 0);
    EXPECT_EQ(kkt.ask(kConfirm, {1}).code, kSequence) << "clearing drops the pending code";
}

// An answer of the key server naming the emulated drive.
Bytes key_answer(ofd_bodies::KeyOutcome outcome, std::uint8_t status = 0,
                 std::string drive = FiscalDriveState{}.number) {
    // The key server's answer names the drive by the bytes of its number, by default the emulated
    // drive's.
    return ofd_bodies::key_answer({outcome, status, Bytes(drive.begin(), drive.end())});
}

TEST(EmulatedKeyUpdate, TheAnswerOfTheKeyServerDecidesTheDrivesAnswer) {
    using ofd_bodies::KeyOutcome;
    struct Case {
        const char* name;
        Bytes answer;
        std::uint8_t code;
        Bytes payload;
        bool still_due;
    };
    // A refused answer's status and the codes 4 (another drive) and 2 (not a key answer) come back
    // as the one-byte payload.
    const Case cases[] = {
        {"complete", key_answer(KeyOutcome::done), 0x00, {}, false},
        {"more to come", key_answer(KeyOutcome::more), 0x30, {}, true},
        {"refused", key_answer(KeyOutcome::refused, 5), 0x20, {5}, true},
        {"another drive's", key_answer(KeyOutcome::done, 0, "9999078900099999"), 0x20, {4}, true},
        {"no key answer", Bytes{'K', 'A', 'N'}, 0x20, {2}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        State state;
        // Status 2 marks an update in progress; only a complete answer resets it to 0 and clears
        // keys_due.
        state.marking.key_update_status = 2;
        Link kkt(state);
        EXPECT_EQ(kkt.ask(kKeysAnswer, c.answer).code, kSequence) << "no request given yet";
        const auto request = kkt.ask(kKeysRequest);
        ASSERT_EQ(request.code, 0);
        const std::string number = FiscalDriveState{}.number;
        EXPECT_EQ(ofd_bodies::parse_key_request(request.payload), Bytes(number.begin(), number.end()));
        const auto answered = kkt.ask(kKeysAnswer, c.answer);
        EXPECT_EQ(answered.code, c.code);
        EXPECT_EQ(answered.payload, c.payload);
        EXPECT_EQ(kkt.emulator.state().marking.keys_due, c.still_due);
        EXPECT_EQ(kkt.emulator.state().marking.key_update_status, c.still_due ? 2 : 0);
        EXPECT_EQ(kkt.ask(kKeysAnswer, c.answer).code, kSequence) << "one answer per request";
        // After a complete update the next request is empty, since no keys are due.
        EXPECT_EQ(kkt.ask(kKeysRequest).payload.empty(), !c.still_due) << "the next cycle's request";
    }
}

TEST(EmulatedKeyUpdate, AddressAndStatusAnswersAsScripted) {
    struct Case {
        KeysInfoAnswer how;
        std::uint8_t klass;
        std::uint8_t code;
        Bytes address;
        Bytes status;
    };
    // The overlong cases pad the address with 'x' after a '/' and the status with zeros, both to
    // 129 bytes, status 2 first.
    const std::string server = "tcp://127.0.0.1:7777";
    Bytes overlong(server.begin(), server.end());
    overlong.push_back('/');
    overlong.resize(129, 'x');
    Bytes status_overlong(129, 0);
    status_overlong[0] = 2;
    // unknown_command answers code 0x01, unsupported answers class 0x03, empty answers success
    // with no payload.
    const Case cases[] = {
        {KeysInfoAnswer::value, 0, 0, Bytes(server.begin(), server.end()), {2}},
        {KeysInfoAnswer::unknown_command, 0, 0x01, {}, {}},
        {KeysInfoAnswer::unsupported, 0x03, 0, {}, {}},
        {KeysInfoAnswer::empty, 0, 0, {}, {}},
        {KeysInfoAnswer::overlong, 0, 0, overlong, status_overlong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.how));
        State state;
        state.marking.key_server = server;
        state.marking.key_update_status = 2;
        state.marking.key_server_answer = c.how;
        state.marking.key_status_answer = c.how;
        Link kkt(state);
        // 0xD7 with 1 asks for the key server's address, with 0 for the update status.
        const auto address = kkt.ask(kKeysInfo, {1});
        EXPECT_EQ(address.klass, c.klass);
        EXPECT_EQ(address.code, c.code);
        EXPECT_EQ(address.payload, c.address);
        const auto status = kkt.ask(kKeysInfo, {0});
        EXPECT_EQ(status.klass, c.klass);
        EXPECT_EQ(status.code, c.code);
        EXPECT_EQ(status.payload, c.status);
    }
}

TEST(EmulatedKeyUpdate, NothingDueGivesAnEmptyRequest) {
    State state;
    state.marking.keys_due = false;
    Link kkt(state);
    const auto request = kkt.ask(kKeysRequest);
    EXPECT_EQ(request.code, 0);
    EXPECT_TRUE(request.payload.empty());
    EXPECT_EQ(kkt.ask(kKeysAnswer, key_answer(ofd_bodies::KeyOutcome::done)).code, kSequence);
}

TEST(EmulatedMarkingState, ScriptedAnswersSurviveTheStateFile) {
    State state;
    state.marking.check_result = 0x05;
    state.marking.check_reason = 0x01;
    state.marking.answer_result = 0x0B;
    state.marking.key_server_answer = KeysInfoAnswer::overlong;
    state.marking.key_status_answer = KeysInfoAnswer::unsupported;
    state.marking.keys_due = false;
    platform::testing::TempDir dir;
    const auto file = dir.path / "state.json";
    ASSERT_TRUE(save_state(state, file));
    auto loaded = load_state(file);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, state);

    // An unset answer_result must also round-trip as unset.
    state.marking.answer_result.reset();
    ASSERT_TRUE(save_state(state, file));
    EXPECT_EQ(load_state(file).value(), state) << "no answer result of its own";
    // A key_server_answer value outside the known names makes state_from_json fail.
    EXPECT_FALSE(state_from_json(nlohmann::json{{"marking", {{"key_server_answer", "sometimes"}}}}));
}

}  // namespace kkt_emulator::detail_marking_road_test
