// The summary of the register read in one pass.

#include "kkt_commands/kkt/common_info.hpp"

#include <gtest/gtest.h>

#include "kkt_commands/kkt/configs.hpp"
#include "kkt_commands/test_register.hpp"

namespace kkt_commands::kkt {
namespace {

using testing::Bytes;
using testing::hex;
using testing::TestRegister;

// The commands of a full pass, in get_common_info's order: identification, parameter read and
// clock in the register class 0x01, then drive status, exchange status, shift and FFD versions in
// the drive class 0x02.
const std::vector<std::uint16_t> kFullPass = {0x0101, 0x2101, 0x1001, 0x3002, 0x2002, 0x1002, 0x3A02};

// A fiscal-phase drive with shift 7 open and FFD version 4, holding registration data stored as
// the parameter value that read_registration_data parses back.
kkt_emulator::State registered_state() {
    kkt_emulator::State state;
    state.fs.life_phase = 3;
    state.fs.shift_open = true;
    state.fs.shift_number = 7;
    state.fs_docs.ffd_current = 4;
    transform::RegistrationData data;
    data.kktRegId = "0000000001012345";
    data.offlineMode = true;
    data.user = "ИП Иванов";
    data.userInn = "500100732259";
    data.bsoSign = false;
    const auto value = configs::registration_data_value(data);
    state.parameters[configs::kRegistrationDataParam] = value;
    return state;
}

TEST(GetCommonInfo, EveryFieldFromItsRead) {
    TestRegister kkt(registered_state());
    // pass(2) lets the identification and the parameter read get the emulator's answers, so the
    // scripted reply answers the clock.
    kkt.pass(2);
    // Six bytes: year from 2000, month, day, hour, minute, second.
    kkt.reply(0, 0, hex("18 03 05 0c 00 00"));  // the register's clock: 2024-03-05 12:00:00
    auto info = get_common_info(kkt.link());
    ASSERT_TRUE(info) << info.error().debug_string();
    CommonInfo expected;
    expected.kktModel = "ЭМУЛЯТОР ККТ";
    expected.kktVersion = "3.5.30";
    expected.kktNumber = "00000000000000012345";
    expected.kktDocumentFormatVersion = "1.2";
    expected.fsIsRegistered = true;
    expected.shiftIsOpened = true;
    expected.shiftNumber = 7;
    expected.fsNumber = "9999078900012345";
    expected.time = "2024-03-05T12:00:00";  // the register's own clock, whatever the computer's zone
    expected.kktRegId = "0000000001012345";
    expected.offlineMode = true;
    expected.notTransferredDocumentsCount = 0;
    expected.user = "ИП Иванов";
    expected.userInn = "500100732259";
    expected.bsoSign = false;
    EXPECT_EQ(*info, expected);
    EXPECT_EQ(kkt.commands(), kFullPass);
}

TEST(GetCommonInfo, FormatVersionByTheDrivesCurrentVersion) {
    // pass(6) lets the six reads before the FFD versions through, so each scripted reply answers
    // 0x3A. 04 02 has current version 4, 02 04 has version 2, and refusal 0x01 means no versions
    // at all.
    const std::pair<std::function<void(TestRegister&)>, std::string> cases[] = {
        {[](TestRegister&) {}, "1.05"},                                    // the fresh drive works in 2
        {[](TestRegister& k) { k.pass(6); k.reply(0, 0, hex("04 02")); }, "1.2"},
        {[](TestRegister& k) { k.pass(6); k.reply(0, 0, hex("02 04")); }, "1.05"},
        {[](TestRegister& k) { k.pass(6); k.reply(0, 0x01); }, "1.05"},  // a drive without the command
    };
    for (const auto& [script, version] : cases) {
        TestRegister kkt;
        script(kkt);
        auto info = get_common_info(kkt.link());
        ASSERT_TRUE(info) << info.error().debug_string();
        EXPECT_EQ(info->kktDocumentFormatVersion, version);
    }
}

// The default emulator state has no registration parameter and a phase-1 drive.
TEST(GetCommonInfo, WithoutRegistrationDataItsFieldsAreAbsent) {
    TestRegister kkt;
    auto info = get_common_info(kkt.link());
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->kktRegId);
    EXPECT_FALSE(info->offlineMode);
    EXPECT_FALSE(info->user);
    EXPECT_FALSE(info->userInn);
    EXPECT_FALSE(info->bsoSign);
    EXPECT_EQ(info->fsIsRegistered, false);
}

TEST(GetCommonInfo, ADriveInArchiveReadingSkipsTheExchangeAndTheShift) {
    auto state = registered_state();
    state.fs.life_phase = 15;
    TestRegister kkt(state);
    auto info = get_common_info(kkt.link());
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->notTransferredDocumentsCount);
    EXPECT_FALSE(info->shiftNumber);
    EXPECT_EQ(info->fsIsRegistered, false);
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{0x0101, 0x2101, 0x1001, 0x3002, 0x3A02}));
}

TEST(GetCommonInfo, TheFirstFailingReadEndsThePass) {
    TestRegister kkt;
    kkt.pass(4);
    // Twelve zero bytes answer the fifth command, the exchange status, with a wrong length, so the
    // shift and the versions are never requested.
    kkt.reply(0, 0, Bytes(12, 0));
    EXPECT_EQ(get_common_info(kkt.link()).error(), KktCommandError(WrongResponseLength{}));
    EXPECT_EQ(kkt.commands(), std::vector<std::uint16_t>(kFullPass.begin(), kFullPass.begin() + 5));

    // Silencing the request after `failing` answered ones makes that read time out. Exactly
    // failing + 1 commands go out, so no read runs after a failure.
    for (std::size_t failing = 0; failing < kFullPass.size(); ++failing) {
        TestRegister each;
        each.pass(static_cast<int>(failing));
        each.silence();
        auto info = get_common_info(each.link());
        ASSERT_FALSE(info) << failing;
        EXPECT_EQ(each.commands().size(), failing + 1);
    }
}

}  // namespace
}  // namespace kkt_commands::kkt
