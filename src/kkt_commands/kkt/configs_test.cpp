// The register's configuration parameters: the read and write exchanges and each value's coding.

#include "kkt_commands/kkt/configs.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "kkt_commands/test_register.hpp"

namespace kkt_commands::kkt::configs {
namespace {

using testing::Bytes;
using testing::hex;
using testing::TestRegister;

// Class 0 with code 1 makes read_param send one more 0x21 with an empty payload and append its
// bytes; the first payload 00 e1 is id 0xE100 little-endian.
TEST(ReadParam, ALongValueComesInTwoAnswers) {
    TestRegister kkt;
    kkt.reply(0, 1, hex("01 02"));
    kkt.reply(0, 1, hex("03"));  // the second answer's code is not looked at: no third request
    EXPECT_EQ(read_param(kkt.link(), 0xE100).value(), hex("01 02 03"));
    EXPECT_EQ(kkt.payloads_of(0x2101), (std::vector<Bytes>{hex("00 e1"), Bytes{}}));
}

TEST(ReadParam, AnswersThatEndTheReadAtOnceAndAnswersOfAnUnsetParameter) {
    struct Case {
        std::uint8_t klass, code;
        std::optional<Bytes> expected;
    };
    // Only class 0 with code 1 asks for more, so class 3 with code 1 ends at once; class 4, or
    // code 2 in any class, means the parameter is not set.
    const Case cases[] = {
        {0, 0, hex("aa")},  {3, 0, hex("aa")},    {3, 1, hex("aa")},    {0, 7, hex("aa")},
        {4, 0, std::nullopt}, {0, 2, std::nullopt}, {3, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        TestRegister kkt;
        kkt.reply(c.klass, c.code, hex("aa"));
        EXPECT_EQ(read_param(kkt.link(), 0x4100).value(), c.expected) << int(c.klass) << "/" << int(c.code);
        EXPECT_EQ(kkt.commands().size(), 1u);
    }
    // When the continuation answers "not set", the whole read is nothing and the bytes of the
    // first answer are discarded.
    for (const auto& [klass, code] : {std::pair{4, 0}, std::pair{0, 2}}) {
        TestRegister kkt;
        kkt.reply(0, 1, hex("aa"));
        kkt.reply(static_cast<std::uint8_t>(klass), static_cast<std::uint8_t>(code), hex("bb"));
        EXPECT_EQ(read_param(kkt.link(), 0x4100).value(), std::nullopt) << "the first part is dropped";
    }
}

// 1020 value bytes plus the 4-byte header make exactly 1024, so one 0x22; the header 00 33 fc 03
// is id 0x3300 and length 0x03FC = 1020.
TEST(WriteParam, OnePieceUpTo1024BytesTwoPiecesBeyond) {
    TestRegister kkt;
    ASSERT_TRUE(write_param(kkt.link(), 0x3300, Bytes(1020, 'a')));
    const auto whole = kkt.payloads_of(0x2201);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].size(), 1024u);
    EXPECT_EQ(Bytes(whole[0].begin(), whole[0].begin() + 4), hex("00 33 fc 03"));

    // One byte more makes a 1025-byte message: the first 1024 go with 0x23 and the single
    // remaining 'b' with 0x25, and the register keeps the bare value without the header.
    ASSERT_TRUE(write_param(kkt.link(), 0x3300, Bytes(1021, 'b')));
    EXPECT_EQ(kkt.payloads_of(0x2301).at(0).size(), 1024u);
    EXPECT_EQ(kkt.payloads_of(0x2501), std::vector<Bytes>{Bytes{'b'}});
    EXPECT_EQ(kkt.state().parameters.at(0x3300), Bytes(1021, 'b'));

    ASSERT_TRUE(write_param(kkt.link(), 0x3300, Bytes(3000, 'c')));
    // 3000 bytes make a 3004-byte message: 1024 go with 0x23 and all 1980 remaining bytes with a
    // single 0x25.
    EXPECT_EQ(kkt.payloads_of(0x2501).back().size(), 3004u - 1024u) << "the rest in one piece, however long";
    ASSERT_TRUE(write_param(kkt.link(), 0x3300, Bytes(2000, 'd')));
    // The read gives back the header plus the value, 2004 bytes, across two answers.
    EXPECT_EQ(read_param(kkt.link(), 0x3300).value()->size(), 2004u) << "read back in two answers";
}

// A refused first piece stops the write, so no 0x25 is sent.
TEST(WriteParam, RefusalsOfEitherPiece) {
    TestRegister kkt;
    kkt.reply(4, 9);
    auto refused = write_param(kkt.link(), 0x3300, Bytes(2000, 0));
    EXPECT_EQ(refused.error(), KktCommandError(WriteConfigError{9}));
    EXPECT_EQ(refused.error().text(), "Ошибка при записи конфигурационного параметра (9)");
    EXPECT_TRUE(kkt.payloads_of(0x2501).empty());

    // pass(1) lets the first piece through so the refusal falls on the second piece.
    kkt.pass(1);
    kkt.reply(4, 5);
    EXPECT_EQ(write_param(kkt.link(), 0x3300, Bytes(2000, 0)).error(), KktCommandError(WriteConfigError{5}));
    kkt.reply(4, 3);
    EXPECT_EQ(write_param(kkt.link(), 0x3300, Bytes(10, 0)).error(), KktCommandError(WriteConfigError{3}));
    kkt.reply(3, 3);
    EXPECT_TRUE(write_param(kkt.link(), 0x3300, Bytes(10, 0))) << "only class 4 is a refusal";
}

// 65536 does not fit the u16 length field, so the write fails with code 0 before anything is sent.
TEST(WriteParam, AValueTheLengthFieldCannotHoldIsRefusedUnsent) {
    TestRegister kkt;
    EXPECT_EQ(write_param(kkt.link(), 0x3300, Bytes(65536, 0)).error(), KktCommandError(WriteConfigError{0}));
    EXPECT_TRUE(kkt.commands().empty());
}

// 0D 00 = 13 value bytes: host record 01 E1 with "ofd", then port record 02 E1 with the two bytes
// 0F 27 = 9999.
TEST(AddressRecord, TheOperatorsAddress) {
    TestRegister kkt;
    kkt.reply(0, 0, hex("00 E1 0D 00 01 E1 03 00 6F 66 64 02 E1 02 00 0F 27"));
    EXPECT_EQ(read_ofd_address(kkt.link()).value(), (OfdAddress{"ofd", 9999}));
    EXPECT_EQ(kkt.payloads_of(0x2101), std::vector<Bytes>{hex("00 e1")});

    ASSERT_TRUE(write_ofd_address(kkt.link(), OfdAddress{"ofd", 9999}));
    // The writer sends the port as four bytes (0F 27 00 00), so the value length becomes 0x0F =
    // 15.
    EXPECT_EQ(kkt.payloads_of(0x2201), std::vector<Bytes>{hex("00 e1 0f 00 01 e1 03 00 6f 66 64 02 e1 04 00 0f 27 00 00")});
    EXPECT_EQ(read_ofd_address(kkt.link()).value(), (OfdAddress{"ofd", 9999}));

    // An address with neither field writes just the header with length 0, and that empty value
    // reads back as nothing.
    ASSERT_TRUE(write_ofd_address(kkt.link(), OfdAddress{}));
    EXPECT_EQ(kkt.payloads_of(0x2201).back(), hex("00 e1 00 00"));
    EXPECT_EQ(read_ofd_address(kkt.link()).value(), std::nullopt) << "an empty value reads as none";
}

// Each case is read as the 0xE110 parameter.
TEST(AddressRecord, ValueCases) {
    struct Case {
        const char* name;
        Bytes collected;
        std::optional<OfdAddress> expected;
    };
    // The first case holds id 0xE100, so it is rejected; a 3-byte port reads as 0 and a 2-byte
    // port 50 00 as 80; the record tagged 0x9999 is skipped and the second host replaces the
    // first.
    const Case cases[] = {
        {"another parameter's bytes", hex("00 E1 08 00 02 E1 04 00 01 00 00 00"), std::nullopt},
        {"shorter than a header", hex("10 E1 00"), std::nullopt},
        {"port of 3 bytes", hex("10 E1 07 00 02 E1 03 00 01 02 03"), OfdAddress{std::nullopt, 0}},
        {"port of 2 bytes", hex("10 E1 06 00 02 E1 02 00 50 00"), OfdAddress{std::nullopt, 80}},
        {"a later host wins, unknown tags skipped",
         hex("10 E1 0f 00 01 E1 01 00 61 99 99 01 00 ff 01 E1 01 00 62"), OfdAddress{"b", std::nullopt}},
        {"a record running past the value ends the walk", hex("10 E1 09 00 01 E1 01 00 61 02 E1 04 00"),
         OfdAddress{"a", std::nullopt}},
    };
    for (const auto& c : cases) {
        TestRegister kkt;
        kkt.reply(0, 0, c.collected);
        auto read = read_ism_address(kkt.link());
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(*read, c.expected) << c.name;
    }
    TestRegister kkt;
    // The declared length 0x20 = 32 runs past the 5 value bytes received.
    kkt.reply(0, 0, hex("10 E1 20 00 01 E1 01 00 61"));
    EXPECT_EQ(read_ism_address(kkt.link()).error(), KktCommandError(WrongResponseLength{}))
        << "a declared length past the bytes is not read";
}

TEST(AddressRecord, EveryAddressParameterRoundTrips) {
    TestRegister kkt;
    ASSERT_TRUE(write_ism_address(kkt.link(), OfdAddress{"ism.example", 443}));
    ASSERT_TRUE(write_marking_keys_address(kkt.link(), OfdAddress{"keys", std::nullopt}));
    ASSERT_TRUE(write_key_update_address(kkt.link(), OfdAddress{"upd", 7777}));
    EXPECT_EQ(read_ism_address(kkt.link()).value(), (OfdAddress{"ism.example", 443}));
    EXPECT_EQ(read_marking_keys_address(kkt.link()).value(), (OfdAddress{"keys", std::nullopt}));
    EXPECT_EQ(read_key_update_address(kkt.link()).value(), (OfdAddress{"upd", 7777}));
    // Stored without the ParamValue header: host 01 e5 "upd", port 02 e5 with 61 1e 00 00 = 7777.
    EXPECT_EQ(kkt.state().parameters.at(0xE500), hex("01 e5 03 00 75 70 64 02 e5 04 00 61 1e 00 00"));
    EXPECT_EQ(read_ofd_address(kkt.link()).value(), std::nullopt) << "never written";
}

TEST(BluetoothPassword, TheWholeValueAsText) {
    TestRegister kkt;
    // The PIN is sent as its digits' bytes with no sub-records: 00 41 04 00 31 32 33 34.
    ASSERT_TRUE(write_bluetooth_password(kkt.link(), "1234"));
    EXPECT_EQ(kkt.payloads_of(0x2201), std::vector<Bytes>{hex("00 41 04 00 31 32 33 34")});
    EXPECT_EQ(read_bluetooth_password(kkt.link()).value(), "1234");
    // Everything after the first 4 bytes is the PIN; the value 20 35 20 reads as "5" without the
    // surrounding spaces.
    kkt.reply(0, 0, hex("99 99 99 99 20 35 20"));  // the header is not checked
    EXPECT_EQ(read_bluetooth_password(kkt.link()).value(), "5");
    kkt.reply(0, 0, hex("00 41 00 00"));
    EXPECT_EQ(read_bluetooth_password(kkt.link()).value(), "");
    // Three bytes are shorter than the header, so there is no value.
    kkt.reply(0, 0, hex("00 41 00"));
    EXPECT_EQ(read_bluetooth_password(kkt.link()).value(), std::nullopt);
}

TEST(WifiAccessPoint, SsidAndPassword) {
    TestRegister kkt;
    // "Сеть" becomes the IBM866 bytes 91 a5 e2 ec under 0x5101, and the password goes under
    // 0x5102; the outer length 0x10 = 16 covers both records.
    ASSERT_TRUE(write_wifi_access_point_parameters(kkt.link(), "Сеть", "p@ss"));
    EXPECT_EQ(kkt.payloads_of(0x2201),
              std::vector<Bytes>{hex("00 51 10 00 01 51 04 00 91 a5 e2 ec 02 51 04 00 70 40 73 73")});
    EXPECT_EQ(read_wifi_access_point_parameters(kkt.link()).value(), (WiFiAccessPointParameters{"Сеть", "p@ss"}));
    // An absent SSID writes no 0x5101 record and reads back as absent.
    ASSERT_TRUE(write_wifi_access_point_parameters(kkt.link(), std::nullopt, "x"));
    EXPECT_EQ(read_wifi_access_point_parameters(kkt.link()).value(),
              (WiFiAccessPointParameters{std::nullopt, "x"}));
    // The bytes name 0xE100, not 0x5100, so nothing is read.
    kkt.reply(0, 0, hex("00 e1 05 00 01 51 01 00 61"));
    EXPECT_EQ(read_wifi_access_point_parameters(kkt.link()).value(), std::nullopt);
}

TEST(KktMedia, TheFirstValueByte) {
    // 0x0c has both bits set, and Bluetooth is checked first; an empty value, or a zero byte,
    // reads as WIRE.
    const std::pair<Bytes, ConnectionMedia> cases[] = {
        {hex("00 13 01 00 0c"), ConnectionMedia::BLUETOOTH}, {hex("00 13 01 00 08"), ConnectionMedia::WIFI},
        {hex("00 13 01 00 00"), ConnectionMedia::WIRE},      {hex("00 13 01 00"), ConnectionMedia::WIRE},
        {hex("99 99 01 00 04"), ConnectionMedia::BLUETOOTH},  // neither id nor length is checked
    };
    for (const auto& [collected, media] : cases) {
        TestRegister kkt;
        kkt.reply(0, 0, collected);
        EXPECT_EQ(read_kkt_media(kkt.link()).value(), media);
    }
    TestRegister kkt;
    // Class 4 means the parameter is not set, so the media is nothing rather than WIRE.
    kkt.reply(4, 0);
    EXPECT_EQ(read_kkt_media(kkt.link()).value(), std::nullopt);
    ASSERT_TRUE(set_kkt_media(kkt.link(), ConnectionMedia::WIFI));
    EXPECT_EQ(read_kkt_media(kkt.link()).value(), ConnectionMedia::WIFI) << "the register reports what was set";
}

TEST(RegistrationData, TheWrittenRecord) {
    TestRegister kkt;
    transform::RegistrationData data;
    data.user = "ИП";
    data.offlineMode = false;
    ASSERT_TRUE(write_registration_data(kkt.link(), data));
    // The header 00 F1 0F 00 gives 15 value bytes: the 4-byte STLV header with length 0x0B, then
    // the 1048 and 1002 records.
    EXPECT_EQ(kkt.payloads_of(0x2201),
              std::vector<Bytes>{hex("00 F1 0F 00 01 00 0B 00 18 04 02 00 88 8F EA 03 01 00 00")});
    ASSERT_TRUE(write_registration_data(kkt.link(), transform::RegistrationData{}));
    EXPECT_EQ(kkt.payloads_of(0x2201).back(), hex("00 F1 04 00 01 00 00 00"));
}

TEST(RegistrationData, RoundTripThroughTheRegister) {
    TestRegister kkt;
    transform::RegistrationData data;
    data.documentFormatVersion = 4;
    data.user = "ООО Ромашка";
    data.userInn = "7700000000";
    data.taxationTypes = {0, 3};
    data.dateTime = "2023-01-01T03:00:00";
    data.kktRegId = "0000000001012345";
    data.offlineMode = true;
    data.bsoSign = true;
    data.markingSign = true;
    data.lombardSign = false;
    data.insuranceSign = true;
    data.paymentAgentTypes = {1};
    data.operator_ = "Кассир";
    data.retailAddress = "Москва";
    data.ofdInn = "000000000000";
    data.documentKktVersion = 4;
    data.fiscalDocumentNumber = 1;
    data.fiscalDriveNumber = "9999078900012345";
    // The empty 1274 is not written, so the expected record drops it before comparing.
    data.additionalProperty = "";  // an empty 1274 is left out
    data.additionalData = "AQID";
    ASSERT_TRUE(write_registration_data(kkt.link(), data));
    auto read = read_registration_data(kkt.link());
    ASSERT_TRUE(read) << read.error().debug_string();
    ASSERT_TRUE(*read);
    auto expected = data;
    expected.additionalProperty.reset();
    EXPECT_EQ(**read, expected);
}

// Sets TZ (and the C library's idea of it) for one test and puts the previous value back.
class ConfigsTestZone {
public:
    // tzset makes the C library reread TZ, so local-time conversions in this scope use the given
    // zone.
    explicit ConfigsTestZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ConfigsTestZone() {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    // The zone guard cannot be copied, so TZ is restored only once, by the one guard that set it.
    ConfigsTestZone(const ConfigsTestZone&) = delete;
    ConfigsTestZone& operator=(const ConfigsTestZone&) = delete;

private:
    std::optional<std::string> saved_;
};

// 1012 is read back in UTC, so it is written as the instant whose UTC reading is the text: the
// stored date-time comes back unchanged in every zone of the machine.
TEST(RegistrationData, TheDateTimeIsStoredAsItsUtcReadingInEveryZone) {
    struct Case {
        const char* text;
        const char* value;  // 1012's four bytes
        const char* read_back;
    };
    // 0x63B0F730 = 1672542000 seconds, which is 03:00 UTC on 2023-01-01; FF FF FF FF is the last
    // second u32 can hold, and anything beyond it or unreadable becomes 0 and reads back as
    // 1970-01-01T00:00:00.
    const Case cases[] = {
        {"2023-01-01T03:00:00", "30 F7 B0 63", "2023-01-01T03:00:00"},
        {"2023-1-1T3:0:0", "30 F7 B0 63", "2023-01-01T03:00:00"},  // one-digit fields, as documents allow
        {"1970-01-01T00:00:00", "00 00 00 00", "1970-01-01T00:00:00"},
        {"2106-02-07T06:28:15", "FF FF FF FF", "2106-02-07T06:28:15"},  // the last 32-bit second
        {"2106-02-07T06:28:16", "00 00 00 00", "1970-01-01T00:00:00"},  // beyond 32 bits: 0
        {"2023-02-30T00:00:00", "00 00 00 00", "1970-01-01T00:00:00"},  // no such day
        {"2023-01-01 03:00:00", "00 00 00 00", "1970-01-01T00:00:00"},  // no 'T'
        {"2023-01-01T03:00:00Z", "00 00 00 00", "1970-01-01T00:00:00"},
    };
    // UTC+10, UTC and UTC+3: a conversion that used local time would give a different 1012 in at
    // least two of these zones.
    for (const char* zone : {"Asia/Vladivostok", "UTC", "Europe/Moscow"}) {
        ConfigsTestZone tz(zone);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(zone) + " " + c.text);
            TestRegister kkt;
            transform::RegistrationData data;
            data.dateTime = c.text;
            ASSERT_TRUE(write_registration_data(kkt.link(), data));
            // F4 03 is tag 1012 with 4 value bytes; the STLV header 01 00 08 00 and the outer
            // length 0x0C follow from that one record.
            EXPECT_EQ(kkt.payloads_of(0x2201), std::vector<Bytes>{hex(std::string("00 F1 0C 00 01 00 08 00 F4 03 04 00 ") + c.value)});
            auto read = read_registration_data(kkt.link());
            ASSERT_TRUE(read) << read.error().debug_string();
            ASSERT_TRUE(*read);
            EXPECT_EQ((*read)->dateTime, c.read_back);
        }
    }
}

TEST(RegistrationData, CollectedBytesThatHoldNoRecord) {
    // Tag 0x000B is not the registration tag; an STLV of length 0 holds no record; 7 bytes are
    // short of the 8-byte header.
    const std::pair<const char*, Bytes> absent[] = {
        {"another tag", hex("00 F1 08 00 0B 00 04 00 10 04 00 00")},
        {"an empty record", hex("00 F1 04 00 01 00 00 00")},
        {"shorter than the record header", hex("00 F1 04 00 01 00 00")},
    };
    for (const auto& [name, collected] : absent) {
        TestRegister kkt;
        kkt.reply(0, 0, collected);
        EXPECT_EQ(read_registration_data(kkt.link()).value(), std::nullopt) << name;
    }
    TestRegister kkt;
    // The STLV declares 0x40 bytes but only 4 follow, so the read fails rather than parsing short.
    kkt.reply(0, 0, hex("00 F1 0C 00 01 00 40 00 10 04 04 00"));
    EXPECT_EQ(read_registration_data(kkt.link()).error(), KktCommandError(WrongResponseLength{}));
    kkt.reply(4, 2);
    EXPECT_EQ(read_registration_data(kkt.link()).value(), std::nullopt);
}

// A byte ramp makes every part's content checkable: the first part begins 1c 71 and then picture
// byte 00.
TEST(PrinterPictures, UploadedInPartsThenTheIdentifierWritten) {
    TestRegister kkt;
    Bytes pictures(2500);
    for (std::size_t i = 0; i < pictures.size(); ++i) pictures[i] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(update_printer_pictures(kkt.link(), "logo-2", pictures, kkt.clock));
    const auto parts = kkt.payloads_of(0x8003);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].size(), 1002u);
    EXPECT_EQ(parts[1].size(), 1000u);
    EXPECT_EQ(parts[2].size(), 500u);
    EXPECT_EQ(Bytes(parts[0].begin(), parts[0].begin() + 3), hex("1c 71 00"));
    // Dropping the 2-byte prefix and joining the parts gives back the original bytes exactly.
    Bytes joined(parts[0].begin() + 2, parts[0].end());
    joined.insert(joined.end(), parts[1].begin(), parts[1].end());
    joined.insert(joined.end(), parts[2].begin(), parts[2].end());
    EXPECT_EQ(joined, pictures);
    // The read, then the three print parts, then the identifier write, in that order.
    EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{0x2101, 0x8003, 0x8003, 0x8003, 0x2201}));
    EXPECT_EQ(kkt.payloads_of(0x2201), std::vector<Bytes>{hex("00 33 06 00 6c 6f 67 6f 2d 32")});

    // The register now holds "logo-2", so the second call stops after its read: 5 commands plus 1.
    ASSERT_TRUE(update_printer_pictures(kkt.link(), "logo-2", pictures, kkt.clock));
    EXPECT_EQ(kkt.commands().size(), 6u) << "the same identifier: only the read";
    EXPECT_EQ(kkt.commands().back(), 0x2101);
}

TEST(PrinterPictures, NothingWithoutBothAndNoIdentifierAfterAFailedUpload) {
    TestRegister kkt;
    const Bytes pictures(10, 1);
    ASSERT_TRUE(update_printer_pictures(kkt.link(), std::nullopt, pictures));
    ASSERT_TRUE(update_printer_pictures(kkt.link(), "x", std::nullopt));
    EXPECT_TRUE(kkt.commands().empty());

    // pass(1) lets the 0x21 read through, so the refusal hits the print command and comes back as
    // PrinterError with its code.
    kkt.pass(1);
    kkt.reply(4, 2);
    EXPECT_EQ(update_printer_pictures(kkt.link(), "x", pictures).error(), KktCommandError(PrinterError{2}));
    EXPECT_TRUE(kkt.payloads_of(0x2201).empty());

    ASSERT_TRUE(update_printer_pictures(kkt.link(), "x", Bytes{}));
    EXPECT_EQ(kkt.payloads_of(0x2201), std::vector<Bytes>{hex("00 33 01 00 78")}) << "no pictures, no print command";
}

}  // namespace
}  // namespace kkt_commands::kkt::configs
