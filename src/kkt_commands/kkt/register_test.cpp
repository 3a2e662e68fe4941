// The register's own commands against the emulated register.

#include "kkt_commands/kkt/register.hpp"

#include <gtest/gtest.h>

#include "kkt_commands/kkt/firmware.hpp"
#include "kkt_commands/test_register.hpp"
#include "util/cp866.hpp"

namespace kkt_commands::kkt {
namespace {

using kkt_emulator::RequestFrame;
using testing::Bytes;
using testing::hex;
using testing::TestRegister;

// Encodes the text to IBM866 (one byte per character) and then pads with blanks or cuts to
// `width`; "Модель-5" is 8 characters, so 24 blanks follow to reach 32.
Bytes padded(std::string_view utf8, std::size_t width) {
    Bytes out;
    util::cp866::encode_append(utf8, out);
    out.resize(width, ' ');
    return out;
}

// The identity answer is a 32-byte model, a version field of `version_width` bytes, a 20-byte
// number, the drive and printer bytes and two trailing bytes: 32 + 32 + 20 + 4 = 88 bytes for the
// long form, 83 for the 27-byte version.
Bytes info_answer(std::size_t version_width, std::uint8_t drive, std::uint8_t printer) {
    Bytes p = padded("Модель-5", 32);
    const auto version = padded("0123456789abcdefghijklmnopqrstuv", version_width);
    p.insert(p.end(), version.begin(), version.end());
    const auto number = padded("00106700012345", 20);
    p.insert(p.end(), number.begin(), number.end());
    p.insert(p.end(), {drive, printer, 0xEE, 0xEE});
    return p;
}

// The expected texts carry none of the padding blanks of their fields, and a drive byte of 0x02
// reads as a present drive.
TEST(GetKktInfo, LongAndShortAnswers) {
    TestRegister kkt;
    kkt.reply(0, 0, info_answer(32, 0x02, 0));
    auto info = get_kkt_info(kkt.link());
    ASSERT_TRUE(info) << info.error().debug_string();
    EXPECT_EQ(*info, (KktInfo{"Модель-5", "0123456789abcdefghijklmnopqrstuv", "00106700012345", true, false}));

    // With the 27-byte version field the whole answer is 83 bytes; drive byte 0 gives no drive and
    // printer byte 1 gives a printer.
    kkt.reply(3, 0x7F, info_answer(27, 0, 1));  // the reply class is not looked at
    info = get_kkt_info(kkt.link());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "0123456789abcdefghijklmnopq");
    EXPECT_FALSE(info->hasFiscalStorage);
    EXPECT_TRUE(info->hasPrinter);
    EXPECT_EQ(info->number, "00106700012345");

    // Each length is one byte off either accepted size (83 or 88); the resize cuts or zero-fills
    // the 88-byte answer, and every one is refused before any field is read.
    for (std::size_t length : {82u, 84u, 87u, 89u}) {
        auto answer = info_answer(32, 1, 1);
        answer.resize(length, 0);
        kkt.reply(0, 0, answer);
        EXPECT_EQ(get_kkt_info(kkt.link()).error(), KktCommandError(WrongResponseLength{})) << length;
    }
}

// With `short_info` set the emulator sends the 27-byte version field, so the 32-character version
// comes back cut to 27; the one request is command 0x0101 (class 0x01 low byte, code 0x01 high
// byte) with an empty payload.
TEST(GetKktInfo, TheEmulatedRegistersIdentity) {
    kkt_emulator::State state;
    state.kkt.short_info = true;
    state.kkt.firmware_version = "0123456789abcdefghijklmnopqrstuv";
    TestRegister kkt(state);
    auto info = get_kkt_info(kkt.link());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->model, "ЭМУЛЯТОР ККТ");
    EXPECT_EQ(info->version, "0123456789abcdefghijklmnopq");
    EXPECT_EQ(info->number, "00000000000000012345");
    EXPECT_TRUE(info->hasFiscalStorage);
    EXPECT_TRUE(info->hasPrinter);
    EXPECT_EQ(kkt.requests(), (std::vector<RequestFrame>{{1, 0x0101, {}}}));
}

// Command 0x1101 carries six bytes: year, month, day, hour, minute, second. The year byte is (year
// + 48) mod 256, which is year − 2000 for this century: (2024 + 48) mod 256 = 0x18, and for 1970
// it is 0xB2 + 48 = 0xE2.
TEST(SetDateTime, SendsTheUtcCalendarFields) {
    TestRegister kkt;
    ASSERT_TRUE(set_date_time(kkt.link(), 1709622489));  // 2024-03-05 07:08:09 UTC
    EXPECT_EQ(kkt.payloads_of(0x1101), std::vector<Bytes>{hex("18 03 05 07 08 09")});
    kkt.reply(4, 0x55, {1, 2, 3});  // the answer is not looked at
    EXPECT_TRUE(set_date_time(kkt.link(), 0));
    EXPECT_EQ(kkt.payloads_of(0x1101).back(), hex("e2 01 01 00 00 00"));  // 1970: the low byte of year + 48
}

// 4102444799 is the last second before 2100; the 2-second tolerance covers the emulated clock
// moving between the set and the read.
TEST(GetDateTime, TheFieldsAreUtcSoASetClockReadsBackUnchanged) {
    TestRegister kkt;
    for (std::uint32_t t : {1709622489u, 1709640000u, 4102444799u}) {
        ASSERT_TRUE(set_date_time(kkt.link(), t));
        auto read = get_date_time(kkt.link());
        ASSERT_TRUE(read) << read.error().debug_string();
        EXPECT_NEAR(double(*read), double(t), 2.0) << "the register clock runs on while the test does";
    }
}

// 1709640000 is 2024-03-05 12:00:00 UTC. A short or long answer fails on its length, while a
// six-byte answer that names no real date is refused as a drive error with code 0x07.
TEST(GetDateTime, AnswerCases) {
    struct Case {
        std::uint8_t klass;
        Bytes answer;
        std::optional<std::uint32_t> expected;
        bool wrong_length;
    };
    const Case cases[] = {
        {0, hex("18 03 05 0c 00 00"), 1709640000u, false},  // 12:00 on the register is 12:00 in the count
        {3, hex("18 03 05 0c 00 00"), 1709640000u, false},  // the reply class is not looked at
        {0, hex("00 00 00 00 00 00"), 0u, false},
        {0, hex("18 03 05 0c 00"), std::nullopt, true},
        {0, hex("18 03 05 0c 00 00 00"), std::nullopt, true},
        {0, hex("18 0d 05 0c 00 00"), std::nullopt, false},  // month 13
        {0, hex("18 02 1e 0c 00 00"), std::nullopt, false},  // 30 February
    };
    // A fresh register for each case, so that no scripted answer reaches a later case.
    for (const auto& c : cases) {
        TestRegister kkt;
        kkt.reply(c.klass, 0, c.answer);
        auto read = get_date_time(kkt.link());
        if (c.expected) {
            ASSERT_TRUE(read) << read.error().debug_string();
            EXPECT_EQ(*read, *c.expected);
        } else if (c.wrong_length) {
            EXPECT_EQ(read.error(), KktCommandError(WrongResponseLength{}));
        } else {
            ASSERT_FALSE(read);
            ASSERT_NE(read.error().get<FiscalStorageError>(), nullptr);
            EXPECT_EQ(read.error().get<FiscalStorageError>()->code, 0x07);
        }
    }
}

// Unlike the identity and clock commands these look at the reply class: class 3 becomes
// KktError{3}. An answer of only blanks, or an empty one, reads as an empty version.
TEST(FirmwareVersions, TextsAndRefusals) {
    kkt_emulator::State state;
    state.kkt.secondary_firmware_version = "7.1.2";
    TestRegister kkt(state);
    EXPECT_EQ(get_firmware_version(kkt.link()).value(), "3.5.30");
    EXPECT_EQ(command_0x41(kkt.link()).value(), "7.1.2");
    kkt.reply(0, 0, {0x20, 0x20});
    EXPECT_EQ(get_firmware_version(kkt.link()).value(), "");
    kkt.reply(0, 0, {});
    EXPECT_EQ(get_secondary_firmware_version(kkt.link()).value(), "");
    kkt.reply(3, 0, {0x31});
    const auto refused = get_firmware_version(kkt.link());
    EXPECT_EQ(refused.error(), KktCommandError(KktError{3}));
    EXPECT_EQ(refused.error().text(), "Ошибка ККТ (3)");
}

// After activation the secondary version becomes the running one and the secondary slot is empty,
// so a second activation is refused with register error 4.
TEST(FirmwareVersions, ActivationOfTheSecondaryFirmware) {
    kkt_emulator::State state;
    state.kkt.secondary_firmware_version = "7.1.2";
    TestRegister kkt(state);
    ASSERT_TRUE(command_0x45(kkt.link()));
    EXPECT_EQ(get_firmware_version(kkt.link()).value(), "7.1.2");
    EXPECT_EQ(get_secondary_firmware_version(kkt.link()).value(), "");
    EXPECT_EQ(activate_secondary_firmware(kkt.link()).error(), KktCommandError(KktError{4})) << "none left";
}

// Both calls send command 0x8001 with one byte: 0x04 for Bluetooth, 0x08 for Wi-Fi, 0x00 for wire.
TEST(SetKktMedia, OneByteOfMediaBits) {
    TestRegister kkt;
    ASSERT_TRUE(set_kkt_media(kkt.link(), ConnectionMedia::BLUETOOTH));
    ASSERT_TRUE(command_0x80(kkt.link(), ConnectionMedia::WIFI));
    ASSERT_TRUE(set_kkt_media(kkt.link(), ConnectionMedia::WIRE));
    EXPECT_EQ(kkt.payloads_of(0x8001), (std::vector<Bytes>{{0x04}, {0x08}, {0x00}}));
    kkt.reply(4, 0);
    EXPECT_EQ(set_kkt_media(kkt.link(), ConnectionMedia::WIFI).error(), KktCommandError(KktError{4}));
}

// `reboot` returns nothing to check; the second call, on a closed transport, must simply return.
TEST(Reboot, NeverFails) {
    TestRegister kkt;
    reboot(kkt.link());
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{0x7F01}));
    kkt.transport().close();  // the port gone underneath
    reboot(kkt.link());
}

// The 0x4401 payload is the offset and the block length as 4-byte little-endian numbers, then the
// block: 0x200 gives "00 02 00 00" and 3 gives "03 00 00 00". The emulator's image holds the bytes
// of 0x43 followed by the block.
TEST(FirmwareTransfer, RequestsAndReplyClasses) {
    TestRegister kkt;
    ASSERT_TRUE(command_0x42(kkt.link()));
    ASSERT_TRUE(command_0x43(kkt.link(), hex("01 02")));
    ASSERT_TRUE(command_0x44(kkt.link(), 0x200, hex("aa bb cc")));
    ASSERT_TRUE(command_0x46(kkt.link()));
    EXPECT_EQ(kkt.payloads_of(0x4401), std::vector<Bytes>{hex("00 02 00 00 03 00 00 00 aa bb cc")});
    EXPECT_EQ(kkt.state().kkt.firmware_image, hex("01 02 aa bb cc"));
    // A 513-byte block is refused before sending, so the count of 0x4401 requests stays at one.
    EXPECT_EQ(command_0x44(kkt.link(), 0, Bytes(513, 0)).error(), KktCommandError(WrongResponseLength{}));
    EXPECT_EQ(kkt.payloads_of(0x4401).size(), 1u) << "a block too long is not sent";
    kkt.reply(4, 0);
    EXPECT_EQ(command_0x42(kkt.link()).error(), KktCommandError(KktError{4}));
}

}  // namespace
}  // namespace kkt_commands::kkt
