// The register's own settings: addresses, Bluetooth PIN, Wi-Fi access point, media; their bytes on
// the link, their absent forms, their JSON, and that no secret reaches the log.

#include "kkt_device/parameters.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "kkt_commands/command.hpp"
#include "kkt_device/registration_parameters.hpp"
#include "kkt_device/test_support.hpp"
#include "util/hex.hpp"
#include "util/log.hpp"

namespace kkt_device {
namespace {

using kkt_config::ConnectionMedia;
using kkt_config::testing::LogCapture;
using testing::Bytes;
using testing::hex;
using testing::holding;
using testing::kReadParameter;
using testing::kWriteParameter;
using testing::kWriteParameterFirst;
using testing::run_sync;
using testing::TestDevice;

// Command 0x25 of the register class carries the final piece of a parameter write that is split
// across commands, as in the long Wi-Fi record test.
constexpr std::uint16_t kWriteLastPiece = kkt_commands::command_id(kkt_commands::kRegisterClass, 0x25);
// Command 0x80 of the register class sets the connection media instead of writing a parameter.
constexpr std::uint16_t kSetMedia = kkt_commands::command_id(kkt_commands::kRegisterClass, 0x80);

// A value's JSON as the device writes it.
template <class T>
std::string value_json(const T& value) {
  std::string out;
  // Starting from an empty string makes the result exactly the value's own JSON, so an absent
  // optional compares as "null".
  docs_parser::json_write::ValueWriter<T>::write(out, value);
  return out;
}

const kkt_commands::KktCommandError* kkt_command_error(const DeviceError& error) {
  // Null when the error holds something other than a command error, which is why callers assert
  // non-null before dereferencing.
  return error.get<kkt_commands::KktCommandError>();
}

// The three address parameters and their operations.
struct AddressParameter {
  const char* name;
  std::uint16_t id;
  boost::asio::awaitable<Result<std::optional<OfdAddress>>> (*read)(const Device&);
  boost::asio::awaitable<Result<void>> (*write)(const Device&, OfdAddress);
};
// The address tests loop over this table and check that each operation touches only the parameter
// whose number is listed here.
const AddressParameter kAddressParameters[] = {
    {"operator", 0xE100, &read_ofd_address, &write_ofd_address},
    {"marking system", 0xE110, &read_ism_address, &write_ism_address},
    {"marking keys", 0xE120, &read_marking_keys_address, &write_marking_keys_address},
};

TEST(RegisterAddresses, TheMarkingSystemAddressIsWrittenByteForByte) {
  TestDevice kkt;
  auto written = run_sync(write_ism_address(kkt.device, {"10.0.0.1", 7777}));
  ASSERT_TRUE(written) << written.error();
  // Exactly one command is sent: the write is not read back.
  EXPECT_EQ(kkt.commands(), std::vector<std::uint16_t>{kWriteParameter});
  // The payload starts with 0xE110, low byte first, and the value length 0x14 = 20. That is a
  // 4-byte record head with the 8 address bytes, then a 4-byte head with the port 7777 = 0x1E61 as
  // four little-endian bytes.
  EXPECT_EQ(kkt.payloads_of(kWriteParameter),
            std::vector<Bytes>{hex("10 e1 14 00 01 e1 08 00 31 30 2e 30 2e 30 2e 31 02 e1 04 00 61 1e 00 00")});
}

TEST(RegisterAddresses, EachParameterIsWrittenAndReadBackUnderItsOwnNumber) {
  for (const auto& p : kAddressParameters) {
    TestDevice kkt;
    const OfdAddress address{"ofd.example.ru", 21101};
    ASSERT_TRUE(run_sync(p.write(kkt.device, address))) << p.name;
    const auto payloads = kkt.payloads_of(kWriteParameter);
    ASSERT_EQ(payloads.size(), 1u) << p.name;
    // The parameter number sits in the first two payload bytes, low byte first.
    EXPECT_EQ(payloads[0][0] | payloads[0][1] << 8, p.id) << p.name;
    EXPECT_EQ(kkt.state().parameters.size(), 1u) << p.name << ": only its own parameter changes";

    auto read = run_sync(p.read(kkt.device));
    ASSERT_TRUE(read) << p.name << ": " << read.error();
    EXPECT_EQ(*read, address) << p.name;
    // The read request carries only the two number bytes taken from the write.
    EXPECT_EQ(kkt.payloads_of(kReadParameter), std::vector<Bytes>{Bytes({payloads[0][0], payloads[0][1]})}) << p.name;
  }
}

TEST(RegisterAddresses, AMissingOrDamagedRecordReadsAsAbsent) {
  struct Case {
    const char* what;
    std::optional<kkt_emulator::AnswerFrame> answer;  // instead of the register's own
    kkt_emulator::State state;
  };
  // Every case reads as absent, not as an error: a refusal, answer code 2, an answer holding
  // another parameter's record, a zero-length value, and an answer shorter than the 4-byte head.
  // In the refusal case the emulator holds a valid record, so the absence comes from the answer
  // alone.
  const Case cases[] = {
      {"not set", std::nullopt, {}},
      {"refused with class 4", kkt_emulator::AnswerFrame{0, 4, 0, {}}, holding(0xE100, hex("01 e1 01 00 41"))},
      {"answer code 2", kkt_emulator::AnswerFrame{0, 0, 2, {}}, {}},
      {"record of 0xE110", kkt_emulator::AnswerFrame{0, 0, 0, hex("10 e1 05 00 01 e1 01 00 41")}, {}},
      {"length 0", std::nullopt, holding(0xE100, {})},
      {"shorter than its head", kkt_emulator::AnswerFrame{0, 0, 0, hex("00 e1 05")}, {}},
  };
  for (const auto& c : cases) {
    TestDevice kkt(c.state);
    if (c.answer) kkt.reply(c.answer->klass, c.answer->code, c.answer->payload);
    auto read = run_sync(read_ofd_address(kkt.device));
    ASSERT_TRUE(read) << c.what << ": " << read.error();
    EXPECT_EQ(*read, std::nullopt) << c.what;
    // An absent read is written as JSON null.
    EXPECT_EQ(value_json(*read), "null") << c.what;
  }
}

TEST(RegisterAddresses, InnerRecordsAreDecodedAsFarAsTheyGo) {
  struct Case {
    const char* what;
    const char* value;
    OfdAddress expected;
    const char* json;
  };
  // A 2-byte port gives 0x1F90 = 8080, and a 3-byte one reads as 0. A record that runs past the
  // value is dropped while earlier ones stay, and an unknown record is skipped, so the later of
  // two address records wins. A value with no known record is present with both fields null,
  // unlike a zero-length value, which reads as absent.
  const Case cases[] = {
      {"port of two bytes", "02 e1 02 00 90 1f", {std::nullopt, 8080}, R"({"address":null,"port":8080})"},
      {"port of three bytes", "02 e1 03 00 90 1f 00", {std::nullopt, 0}, R"({"address":null,"port":0})"},
      {"address only", "01 e1 04 00 68 6f 73 74", {"host", std::nullopt}, R"({"address":"host","port":null})"},
      {"second record runs past the value", "01 e1 01 00 61 02 e1 04 00 01 02", {"a", std::nullopt},
       R"({"address":"a","port":null})"},
      {"unknown tag skipped, later address wins", "01 e1 01 00 61 09 e1 01 00 00 01 e1 01 00 62", {"b", std::nullopt},
       R"({"address":"b","port":null})"},
      {"no known record", "09 e1 00 00", {}, R"({"address":null,"port":null})"},
  };
  for (const auto& c : cases) {
    TestDevice kkt(holding(0xE100, hex(c.value)));
    auto read = run_sync(read_ofd_address(kkt.device));
    ASSERT_TRUE(read) << c.what << ": " << read.error();
    ASSERT_TRUE(*read) << c.what;
    EXPECT_EQ(**read, c.expected) << c.what;
    EXPECT_EQ(value_json(**read), c.json) << c.what;
  }
}

// The outer length 0x20 = 32 exceeds the five bytes that follow, so the read fails with
// WrongResponseLength, whereas inner records that overrun are simply dropped.
TEST(RegisterAddresses, ARecordLongerThanItsAnswerIsAnError) {
  TestDevice kkt;
  kkt.reply(0, 0, hex("00 e1 20 00 01 e1 01 00 61"));
  auto read = run_sync(read_ofd_address(kkt.device));
  ASSERT_FALSE(read);
  ASSERT_NE(kkt_command_error(read.error()), nullptr) << read.error();
  EXPECT_EQ(*kkt_command_error(read.error()), kkt_commands::KktCommandError(kkt_commands::WrongResponseLength{}));
}

TEST(RegisterAddresses, AnEmptyAddressIsWrittenAsAnEmptyValueAndReadsBackAsAbsent) {
  TestDevice kkt;
  ASSERT_TRUE(run_sync(write_marking_keys_address(kkt.device, {})));
  // With both fields absent the value has no records: 0xE120 followed by length 0.
  EXPECT_EQ(kkt.payloads_of(kWriteParameter), std::vector<Bytes>{hex("20 e1 00 00")});
  auto read = run_sync(read_marking_keys_address(kkt.device));
  ASSERT_TRUE(read) << read.error();
  // A zero-length value reads back as absent, so this write cannot be told apart from an unset
  // parameter.
  EXPECT_EQ(*read, std::nullopt);
}

TEST(RegisterAddresses, ARefusedWriteIsAWriteConfigError) {
  TestDevice kkt;
  // Class 4 with code 9 on a parameter write becomes WriteConfigError carrying 9, whose text ends
  // with the code in parentheses.
  kkt.reply(4, 9);
  auto written = run_sync(write_ofd_address(kkt.device, {"h", 1}));
  ASSERT_FALSE(written);
  ASSERT_NE(kkt_command_error(written.error()), nullptr) << written.error();
  EXPECT_EQ(*kkt_command_error(written.error()), kkt_commands::KktCommandError(kkt_commands::WriteConfigError{9}));
  EXPECT_EQ(written.error().text(), "Ошибка при записи конфигурационного параметра (9)");
}

TEST(RegisterAddresses, JsonReadsNullAndMissingKeysAsAbsent) {
  using docs_parser::JsonValue;
  // Starting from a filled record shows that each read replaces the whole value: after
  // {"port":7790} the earlier address is gone.
  OfdAddress address{"x", 1};
  ASSERT_TRUE(docs_parser::json_read::ValueReader<OfdAddress>::read(
      JsonValue::parse(R"({"address":"ofd.ru","port":null})"), address));
  EXPECT_EQ(address, (OfdAddress{"ofd.ru", std::nullopt}));
  ASSERT_TRUE(docs_parser::json_read::ValueReader<OfdAddress>::read(JsonValue::parse(R"({"port":7790})"), address));
  EXPECT_EQ(address, (OfdAddress{std::nullopt, 7790}));
  // A negative port does not fit the unsigned port field, so the read fails.
  EXPECT_FALSE(docs_parser::json_read::ValueReader<OfdAddress>::read(JsonValue::parse(R"({"port":-1})"), address));

  WiFiAccessPointParameters wifi;
  ASSERT_TRUE(docs_parser::json_read::ValueReader<WiFiAccessPointParameters>::read(
      JsonValue::parse(R"({"ssid":"Net","password":null})"), wifi));
  EXPECT_EQ(wifi, (WiFiAccessPointParameters{"Net", std::nullopt}));
  EXPECT_EQ(value_json(wifi), R"({"ssid":"Net","password":null})");
  EXPECT_EQ(value_json(std::optional<WiFiAccessPointParameters>()), "null");
}

TEST(BluetoothPin, AFaultyPinIsRefusedBeforeTheRegisterIsTouched) {
  struct Case {
    std::string pin;
    const char* message;
  };
  const Case cases[] = {
      {"", "PIN-код Bluetooth не может быть пустым"},
      {"123", "Длина PIN-кода Bluetooth не может быть менее 4 цифр"},
      {"12345678901234567", "Длина PIN-кода Bluetooth не может быть более 16 цифр"},
      {"123a", "PIN-код Bluetooth должен содержать только цифры"},
      {"Яя", "PIN-код Bluetooth должен содержать только цифры"},             // 4 bytes
      {"Я", "Длина PIN-кода Bluetooth не может быть менее 4 цифр"},          // 2 bytes
      {" 1234", "PIN-код Bluetooth должен содержать только цифры"},          // not trimmed
  };
  // Running disconnected as well shows that validation comes first: the result is the
  // ValidationError, never no_connection, and no command or log line appears.
  for (bool connected : {true, false}) {
    for (const auto& c : cases) {
      TestDevice kkt;
      if (!connected) kkt.disconnect();
      LogCapture log(util::log::Level::debug);
      auto written = run_sync(write_bluetooth_password(kkt.device, c.pin));
      // The global level is reset right after the call, before any ASSERT can end the test early
      // with debug logging still on.
      util::log::set_level(util::log::Level::info);
      ASSERT_FALSE(written) << c.pin;
      EXPECT_EQ(written.error(), DeviceError(validation::ValidationError{1, c.message})) << c.pin;
      EXPECT_EQ(written.error().text(), c.message);
      EXPECT_TRUE(kkt.commands().empty()) << c.pin;
      EXPECT_TRUE(log.lines().empty()) << c.pin << ": the session was not even opened";
    }
  }
  // Both length limits, 4 and 16 digits, are accepted, and a leading zero is kept as a digit.
  EXPECT_TRUE(check_bluetooth_pin("1234"));
  EXPECT_TRUE(check_bluetooth_pin("0123456789012345"));
}

TEST(BluetoothPin, IsWrittenAsTheWholeValueAndReadBack) {
  TestDevice kkt;
  ASSERT_TRUE(run_sync(write_bluetooth_password(kkt.device, "0123456789012345")));
  // The whole PIN is the value: 0x4100 low byte first, length 0x10 = 16, then the digits' bytes,
  // with no inner records.
  EXPECT_EQ(kkt.payloads_of(kWriteParameter),
            std::vector<Bytes>{hex("00 41 10 00 30 31 32 33 34 35 36 37 38 39 30 31 32 33 34 35")});
  auto read = run_sync(read_bluetooth_password(kkt.device));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, "0123456789012345");
}

TEST(BluetoothPin, ReadsWhatTheRegisterHolds) {
  struct Case {
    const char* what;
    std::optional<Bytes> value;
    std::optional<std::string> expected;
  };
  // A zero-length value is an empty string, not absent, unlike the Wi-Fi parameter. Spaces around
  // the PIN are trimmed, and non-digits come back unchecked.
  const Case cases[] = {
      {"not set", std::nullopt, std::nullopt},
      {"value length 0", Bytes{}, ""},
      {"spaces around", hex("20 31 32 33 34 20"), "1234"},
      {"not checked", hex("41 42"), "AB"},
  };
  for (const auto& c : cases) {
    TestDevice kkt(c.value ? holding(0x4100, *c.value) : kkt_emulator::State{});
    auto read = run_sync(read_bluetooth_password(kkt.device));
    ASSERT_TRUE(read) << c.what << ": " << read.error();
    EXPECT_EQ(*read, c.expected) << c.what;
  }
}

TEST(WiFiAccessPoint, WritesOnlyThePresentRecords) {
  struct Case {
    WiFiAccessPointParameters parameters;
    const char* payload;
  };
  // Only present fields become records, each a 4-byte head followed by its bytes, so "Net" alone
  // gives an outer length of 7 = 4 + 3. With both fields absent the value is empty.
  const Case cases[] = {
      {{"Net", std::nullopt}, "00 51 07 00 01 51 03 00 4e 65 74"},
      {{std::nullopt, "pw"}, "00 51 06 00 02 51 02 00 70 77"},
      {{"N", "p"}, "00 51 0a 00 01 51 01 00 4e 02 51 01 00 70"},
      {{}, "00 51 00 00"},
  };
  for (const auto& c : cases) {
    TestDevice kkt;
    ASSERT_TRUE(run_sync(write_wifi_access_point_parameters(kkt.device, c.parameters)));
    EXPECT_EQ(kkt.payloads_of(kWriteParameter), std::vector<Bytes>{hex(c.payload)}) << c.payload;
  }
}

TEST(WiFiAccessPoint, ReadsTheRecordsItFinds) {
  struct Case {
    const char* what;
    std::optional<Bytes> value;
    std::optional<WiFiAccessPointParameters> expected;
  };
  const Case cases[] = {
      {"not set", std::nullopt, std::nullopt},
      {"empty value", Bytes{}, std::nullopt},
      {"password only", hex("02 51 02 00 70 77"), WiFiAccessPointParameters{std::nullopt, "pw"}},
      {"both, text trimmed", hex("01 51 05 00 20 8c 8e 9f 20 02 51 01 00 70"), WiFiAccessPointParameters{"МОЯ", "p"}},
  };
  for (const auto& c : cases) {
    TestDevice kkt(c.value ? holding(0x5100, *c.value) : kkt_emulator::State{});
    auto read = run_sync(read_wifi_access_point_parameters(kkt.device));
    ASSERT_TRUE(read) << c.what << ": " << read.error();
    EXPECT_EQ(*read, c.expected) << c.what;
  }
}

// A record over 1024 bytes goes out in two pieces and comes back in two answers.
TEST(WiFiAccessPoint, ALongRecordTravelsInTwoPiecesEachWay) {
  TestDevice kkt;
  // The value is two records of 4 + 600 bytes, so the payload is 4 + 1208 = 1212 bytes: 1024 go
  // with the first command and the remaining 188 with the last.
  const WiFiAccessPointParameters parameters{std::string(600, 's'), std::string(600, 'p')};
  ASSERT_TRUE(run_sync(write_wifi_access_point_parameters(kkt.device, parameters)));
  EXPECT_EQ(kkt.commands(), (std::vector<std::uint16_t>{kWriteParameterFirst, kWriteLastPiece}));
  EXPECT_EQ(kkt.payloads_of(kWriteParameterFirst)[0].size(), 1024u);
  EXPECT_EQ(kkt.payloads_of(kWriteLastPiece)[0].size(), 4u + 4 + 600 + 4 + 600 - 1024);

  auto read = run_sync(read_wifi_access_point_parameters(kkt.device));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, parameters);
  // The read asks with the parameter number, then sends an empty request for the second answer.
  EXPECT_EQ(kkt.payloads_of(kReadParameter), (std::vector<Bytes>{{0x00, 0x51}, {}}));
}

TEST(KktMedia, ReadsTheMediaBits) {
  struct Case {
    std::uint8_t byte;
    ConnectionMedia expected;
  };
  // 0x04 means Bluetooth even when 0x08 is also set, 0x08 alone means Wi-Fi, and a byte with
  // neither bit reads as wire.
  const Case cases[] = {
      {0x0C, ConnectionMedia::BLUETOOTH}, {0x04, ConnectionMedia::BLUETOOTH}, {0x08, ConnectionMedia::WIFI},
      {0x01, ConnectionMedia::WIRE},      {0x00, ConnectionMedia::WIRE},
  };
  for (const auto& c : cases) {
    kkt_emulator::State state;
    state.kkt.media = c.byte;
    TestDevice kkt(state);
    auto read = run_sync(read_kkt_media(kkt.device));
    ASSERT_TRUE(read) << int(c.byte) << ": " << read.error();
    EXPECT_EQ(*read, c.expected) << int(c.byte);
    // The media is read from parameter 0x1300, requested low byte first.
    EXPECT_EQ(kkt.payloads_of(kReadParameter), std::vector<Bytes>{hex("00 13")});
  }
}

TEST(KktMedia, AnEmptyValueIsWireAndAMissingOneAbsent) {
  TestDevice kkt;
  // A zero-length value reads as wire, while answer code 2 reads as absent.
  kkt.reply(0, 0, hex("00 13 00 00"));
  auto empty = run_sync(read_kkt_media(kkt.device));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, ConnectionMedia::WIRE);

  kkt.reply(0, 2);
  auto missing = run_sync(read_kkt_media(kkt.device));
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(*missing, std::nullopt);
}

TEST(KktMedia, IsWrittenWithItsOwnCommand) {
  const std::pair<ConnectionMedia, std::uint8_t> cases[] = {
      {ConnectionMedia::WIRE, 0x00}, {ConnectionMedia::BLUETOOTH, 0x04}, {ConnectionMedia::WIFI, 0x08}};
  for (const auto& [media, byte] : cases) {
    kkt_emulator::State state;
    // Starting from 0xFF makes sure the byte checked afterwards is the one the write set.
    state.kkt.media = 0xFF;
    TestDevice kkt(state);
    auto written = run_sync(write_kkt_media(kkt.device, media));
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(kkt.commands(), std::vector<std::uint16_t>{kSetMedia});
    EXPECT_EQ(kkt.payloads_of(kSetMedia), std::vector<Bytes>{{byte}});
    EXPECT_EQ(kkt.state().kkt.media, byte);
    auto read = run_sync(read_kkt_media(kkt.device));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, media);
  }
}

TEST(KktMedia, ARefusalIsAKktErrorWithTheClass) {
  TestDevice kkt;
  // A refusal of the media command is a plain KktError with the class, unlike a parameter write,
  // which gives WriteConfigError with the code.
  kkt.reply(4, 0);
  auto written = run_sync(write_kkt_media(kkt.device, ConnectionMedia::WIFI));
  ASSERT_FALSE(written);
  ASSERT_NE(kkt_command_error(written.error()), nullptr) << written.error();
  EXPECT_EQ(*kkt_command_error(written.error()), kkt_commands::KktCommandError(kkt_commands::KktError{4}));
  EXPECT_EQ(written.error().text(), "Ошибка ККТ (4)");
}

TEST(RegisterParameters, WithoutAConnectionEveryOperationFailsAndSendsNothing) {
  TestDevice kkt;
  kkt.disconnect();
  // The PIN here is valid so that the write gets past validation and reaches the connection check.
  const std::vector<Result<void>> results = {
      run_sync(write_ofd_address(kkt.device, {})),
      run_sync(write_bluetooth_password(kkt.device, "1234")),
      run_sync(write_wifi_access_point_parameters(kkt.device, {})),
      run_sync(write_kkt_media(kkt.device, ConnectionMedia::WIRE)),
  };
  for (const auto& r : results) EXPECT_EQ(r, Result<void>(std::unexpected(DeviceError::no_connection())));
  EXPECT_EQ(run_sync(read_ism_address(kkt.device)).error(), DeviceError::no_connection());
  EXPECT_EQ(run_sync(read_wifi_access_point_parameters(kkt.device)).error(), DeviceError::no_connection());
  EXPECT_EQ(run_sync(read_kkt_media(kkt.device)).error(), DeviceError::no_connection());
  // Nothing was sent for any of the seven operations.
  EXPECT_TRUE(kkt.commands().empty());
}

// The hex form the link logs bytes in: "31 32 33 34".
std::string spaced_hex(std::string_view text) {
  std::string out;
  // Each byte becomes two lowercase hex digits separated by single spaces, so a secret's bytes can
  // be searched for in the link's log lines.
  for (unsigned char c : text) out += fmt::format("{}{:02x}", out.empty() ? "" : " ", c);
  return out;
}

TEST(RegisterParameters, NoSecretReachesTheLogEvenAtDebugLevel) {
  const std::string pin = "86429731";
  const std::string password = "Zq7#kX9!";
  // At over 1100 bytes, this password goes through the split write and the two-answer read, and
  // both are logged too.
  const std::string long_password = "Wv4$" + std::string(1100, 'w');
  TestDevice kkt;
  LogCapture log(util::log::Level::debug);
  ASSERT_TRUE(run_sync(write_bluetooth_password(kkt.device, pin)));
  ASSERT_EQ(run_sync(read_bluetooth_password(kkt.device)), Result<std::optional<std::string>>(pin));
  ASSERT_TRUE(run_sync(write_wifi_access_point_parameters(kkt.device, {"HomeNet", password})));
  ASSERT_TRUE(run_sync(read_wifi_access_point_parameters(kkt.device)));
  ASSERT_TRUE(run_sync(write_wifi_access_point_parameters(kkt.device, {"HomeNet", long_password})));
  auto long_read = run_sync(read_wifi_access_point_parameters(kkt.device));
  util::log::set_level(util::log::Level::info);
  ASSERT_TRUE(long_read && *long_read && (*long_read)->password == long_password);

  const auto lines = log.lines();
  // Requiring the hidden marker keeps the test from passing just because no frame was logged at
  // all.
  ASSERT_GT(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("hidden") != l.npos; }),
            0)
      << "the frames were logged, with their bodies hidden";
  // Besides the plain texts, the first three bytes of each secret in hex catch a body that was
  // logged even in part, and "www" in hex catches the long password's filler.
  const std::string secrets[] = {pin,
                                 spaced_hex(pin.substr(0, 3)),
                                 password,
                                 spaced_hex(password.substr(0, 3)),
                                 "Wv4$",
                                 spaced_hex("Wv4"),
                                 spaced_hex("www")};
  for (const auto& line : lines) {
    for (const auto& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in " << line;
  }
}

// The settings and the registration record through the kkt-emulator program, over its pty.
TEST(RegisterParameters, WorkOverTheSerialLinkOfTheEmulatorProgram) {
  testing::EmulatorLink link;
  ASSERT_TRUE(link.ready());
  TestDevice kkt;
  // Swapping in the emulator program's session routes every command over the pty, so the
  // in-process emulator receives none.
  run_sync(kkt.device.replace_session(link.session()));

  ASSERT_TRUE(run_sync(write_ism_address(kkt.device, {"10.0.0.1", 7777})));
  EXPECT_EQ(run_sync(read_ism_address(kkt.device)), Result<std::optional<OfdAddress>>(OfdAddress{"10.0.0.1", 7777}));
  // Only the written parameter changed: the operator address is still absent.
  EXPECT_EQ(run_sync(read_ofd_address(kkt.device)), Result<std::optional<OfdAddress>>(std::nullopt));
  ASSERT_TRUE(run_sync(write_bluetooth_password(kkt.device, "2468")));
  EXPECT_EQ(run_sync(read_bluetooth_password(kkt.device)), Result<std::optional<std::string>>("2468"));
  ASSERT_TRUE(run_sync(write_kkt_media(kkt.device, ConnectionMedia::BLUETOOTH)));
  EXPECT_EQ(run_sync(read_kkt_media(kkt.device)),
            Result<std::optional<ConnectionMedia>>(ConnectionMedia::BLUETOOTH));
  ASSERT_TRUE(run_sync(delete_last_fiscal_report(kkt.device)));
  auto registration = run_sync(read_registration_parameters(kkt.device));
  ASSERT_TRUE(registration) << registration.error();
  // After the last fiscal report is deleted, the registration record reads as absent.
  EXPECT_FALSE(*registration);
  EXPECT_TRUE(kkt.commands().empty()) << "nothing went to the in-process emulator";
  // The emulator program must exit with status 0.
  EXPECT_EQ(link.program().stop(), 0);
}

}  // namespace
}  // namespace kkt_device
