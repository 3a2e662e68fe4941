/*
 * Tests the section records. Each reader is given a small TOML document whose section is named
 * "s", and the result is compared with an expected record or an exact error message. Writers are
 * checked for leaving out absent fields and for giving tables that read back to the same record.
 * The file also checks the ConfigError texts, both directly and through fmt, and runs
 * parse_host_and_port over a table of accepted and refused addresses.
 */
#include "kkt_config/records.hpp"

#include <gtest/gtest.h>

#include "kkt_config/config_error.hpp"

namespace kkt_config {
namespace {

template <class R>
std::expected<R, std::string> read(std::string_view section_text) {
  // Every text passed in must define the key "s", because the node found for it is dereferenced
  // without a check.
  const toml::table document = toml::parse(section_text);
  return from_toml(*document.get("s"), std::type_identity<R>{});
}

TEST(ConfigError, MessagesAreTheTextForm) {
  // Each error must give the same text from message() and from fmt formatting of the enum itself.
  const std::pair<ConfigError, std::string_view> cases[] = {
      {ConfigError::ReadConfig, "Ошибка чтения конфигурационного файла."},
      {ConfigError::WriteConfig, "Ошибка записи конфигурационного файла."},
      {ConfigError::DeserializationError, "Ошибка десериализации секции конфигурационного файла."},
      {ConfigError::SerializationError, "Ошибка сериализации секции конфигурационного файла."},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(message(error), text);
    EXPECT_EQ(fmt::format("init kkt connection error: {}", error), "init kkt connection error: " + std::string(text));
  }
}

TEST(ServiceConfig, Port) {
  EXPECT_EQ(read<ServiceConfig>("[s]\nport = 9401\n"), ServiceConfig{.port = 9401});
  // Port 0 is accepted when reading, because the range starts at 0.
  EXPECT_EQ(read<ServiceConfig>("[s]\nport = 0\n"), ServiceConfig{.port = 0});
  EXPECT_EQ(read<ServiceConfig>("[s]\nport = 65535\n"), ServiceConfig{.port = 65535});
  // Unknown keys are ignored, so the record stays empty.
  EXPECT_EQ(read<ServiceConfig>("[s]\nother = 1\n"), ServiceConfig{});
  EXPECT_EQ(read<ServiceConfig>("[s]\nport = 65536\n"),
            std::unexpected("key 'port': 65536 is out of the range 0..65535"));
  // -1 is refused by the lower bound of the range check, not by the type check.
  EXPECT_FALSE(read<ServiceConfig>("[s]\nport = -1\n"));
  EXPECT_EQ(read<ServiceConfig>("[s]\nport = '9401'\n"),
            std::unexpected("key 'port': expected an integer, found a string"));
  // A section that is a plain value instead of a table fails before any key is read.
  EXPECT_EQ(read<ServiceConfig>("s = 1\n"), std::unexpected("expected a table, found an integer"));
  EXPECT_EQ(to_toml(ServiceConfig{.port = 9401}), (toml::table{{"port", 9401}}));
  EXPECT_EQ(to_toml(ServiceConfig{}), toml::table{});
}

TEST(LoggerConfig, LevelsAreOptionalTexts) {
  // Level words are stored exactly as written ("DEBUG" is not lowercased); interpreting them is
  // left to the logger.
  EXPECT_EQ(read<LoggerConfig>("[s]\nlog_level = 'DEBUG'\nhttp_client_log_level = 'warn'\n"),
            (LoggerConfig{.log_level = "DEBUG", .http_client_log_level = "warn"}));
  EXPECT_EQ(read<LoggerConfig>("[s]\n"), LoggerConfig{});
  EXPECT_EQ(read<LoggerConfig>("[s]\nlog_level = 3\n"),
            std::unexpected("key 'log_level': expected a string, found an integer"));
  EXPECT_EQ(to_toml(LoggerConfig{.http_client_log_level = "off"}), (toml::table{{"http_client_log_level", "off"}}));
}

TEST(Config, ReadsEveryFieldAndTheMediaByExactName) {
  EXPECT_EQ(read<Config>("[s]\nwiredSerialName = 'COM4'\nbluetoothSerialName = 'COM7'\n"
                         "wifiAddress = '192.168.0.5'\nmedia = 'BLUETOOTH'\n"),
            (Config{.wiredSerialName = "COM4",
                    .bluetoothSerialName = "COM7",
                    .wifiAddress = "192.168.0.5",
                    .media = ConnectionMedia::BLUETOOTH}));
  // An empty serial name counts as present, not as absent.
  EXPECT_EQ(read<Config>("[s]\nwiredSerialName = ''\n"), Config{.wiredSerialName = ""});
  EXPECT_EQ(read<Config>("[s]\nmedia = 'WIFI'\n"), Config{.media = ConnectionMedia::WIFI});
  // Medium names are matched case-sensitively, so "wire" is refused.
  EXPECT_EQ(read<Config>("[s]\nmedia = 'wire'\n"),
            std::unexpected(R"(key 'media': unknown connection media "wire", expected "WIRE", "BLUETOOTH" or "WIFI")"));
  EXPECT_EQ(read<Config>("[s]\nmedia = 1\n"), std::unexpected("key 'media': expected a string, found an integer"));
  EXPECT_EQ(read<Config>("[s]\nwifiAddress = ['a']\n"),
            std::unexpected("key 'wifiAddress': expected a string, found an array"));
}

TEST(Config, WritesOnlyPresentFieldsAndReadsThemBack) {
  const Config full{.wiredSerialName = "/dev/ttyACM0",
                    .bluetoothSerialName = "COM7",
                    .wifiAddress = "10.0.0.2",
                    .media = ConnectionMedia::WIRE};
  EXPECT_EQ(to_toml(full), (toml::table{{"wiredSerialName", "/dev/ttyACM0"},
                                        {"bluetoothSerialName", "COM7"},
                                        {"wifiAddress", "10.0.0.2"},
                                        {"media", "WIRE"}}));
  EXPECT_EQ(to_toml(Config{.media = ConnectionMedia::WIFI}), (toml::table{{"media", "WIFI"}}));
  // The round trip covers a full record, an empty one and one with a single field.
  for (const Config& record : {full, Config{}, Config{.bluetoothSerialName = "COM2"}}) {
    auto table = to_toml(record);
    ASSERT_TRUE(table);
    EXPECT_EQ(from_toml(*table, std::type_identity<Config>{}), record);
  }
}

TEST(BackofficeConfig, BothModesAndAllThreeAddressesAreRequired) {
  constexpr std::string_view prod = "[s.prod]\nlk = 'http://p.example/lk/'\napi = 'v1'\nws = 'ws://p.example/ws/'\n";
  // The extra key x in demo shows that unknown keys inside a mode are ignored.
  constexpr std::string_view demo = "[s.demo]\nlk = 'http://d.example/'\napi = 'v2'\nws = 'ws://d.example/'\nx = 1\n";
  const BackofficeConfig expected{
      .prod = {.lk = "http://p.example/lk/", .api = "v1", .ws = "ws://p.example/ws/"},
      .demo = {.lk = "http://d.example/", .api = "v2", .ws = "ws://d.example/"},
  };
  EXPECT_EQ(read<BackofficeConfig>(std::string(prod) + std::string(demo)), expected);
  EXPECT_EQ(read<BackofficeConfig>(prod), std::unexpected("missing key 'demo'"));
  EXPECT_EQ(read<BackofficeConfig>(std::string(prod) + "[s.demo]\nlk = 'http://d.example/'\napi = 'v2'\n"),
            std::unexpected("key 'demo': missing key 'ws'"));
  // A later [s] table sets demo to a string, so required_record's prefix is followed by as_table's
  // message.
  EXPECT_EQ(read<BackofficeConfig>(std::string(prod) + "[s]\ndemo = 'x'\n"),
            std::unexpected("key 'demo': expected a table, found a string"));
  auto table = to_toml(expected);
  ASSERT_TRUE(table);
  EXPECT_EQ(from_toml(*table, std::type_identity<BackofficeConfig>{}), expected);
}

TEST(SecurityConfig, OwnerCodeSaltIsAnOptionalText) {
  EXPECT_EQ(read<SecurityConfig>("[s]\nowner_code_salt = 'pepper'\n"), SecurityConfig{.owner_code_salt = "pepper"});
  // An empty salt is kept as a present value; it does not fall back to the built-in one.
  EXPECT_EQ(read<SecurityConfig>("[s]\nowner_code_salt = ''\n"), SecurityConfig{.owner_code_salt = ""});
  EXPECT_EQ(read<SecurityConfig>("[s]\nupdate_salt = 'x'\n"), SecurityConfig{.update_salt = "x"});
  EXPECT_EQ(read<SecurityConfig>("[s]\nupdate_salt = 5\n"),
            std::unexpected("key 'update_salt': expected a string, found an integer"));
  EXPECT_EQ(read<SecurityConfig>("[s]\nowner_code_salt = 5\n"),
            std::unexpected("key 'owner_code_salt': expected a string, found an integer"));
  EXPECT_EQ(to_toml(SecurityConfig{}), toml::table{});
  const SecurityConfig salted{.owner_code_salt = "pepper"};
  auto table = to_toml(salted);
  ASSERT_TRUE(table);
  EXPECT_EQ(*table, (toml::table{{"owner_code_salt", "pepper"}}));
  EXPECT_EQ(from_toml(*table, std::type_identity<SecurityConfig>{}), salted);
}

TEST(MarkingConfig, KeysServerIsAHostWithAnOptionalPort) {
  struct Case {
    const char* text;
    std::optional<HostAndPort> address;  // none: refused
  };
  const Case cases[] = {
      {"keys.example", HostAndPort{"keys.example", std::nullopt}},
      {"127.0.0.1:26101", HostAndPort{"127.0.0.1", 26101}},
      {"k:65535", HostAndPort{"k", 65535}},
      {"", std::nullopt},
      {":26101", std::nullopt},
      {"keys.example:", std::nullopt},
      {"keys.example:0", std::nullopt},
      {"keys.example:65536", std::nullopt},
      {"keys.example:26101x", std::nullopt},
      {"keys.example:-1", std::nullopt},
      {"tcp://keys.example:26101", std::nullopt},
      {"keys example", std::nullopt},
      {"a:1:2", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_host_and_port(c.text);
    // For refused cases only the refusal is checked, not the message text.
    EXPECT_EQ(parsed.has_value(), c.address.has_value());
    if (parsed && c.address) {
      EXPECT_EQ(*parsed, *c.address);
    }
  }
  // The record holds the original text, not the parsed host and port.
  EXPECT_EQ(read<MarkingConfig>("[s]\nkeys_server = '127.0.0.1:4000'\n"), MarkingConfig{"127.0.0.1:4000"});
  EXPECT_EQ(read<MarkingConfig>("[s]\nother = 1\n"), MarkingConfig{});
  // A port of 0 fails parse_host_and_port, which makes the whole section unreadable.
  EXPECT_FALSE(read<MarkingConfig>("[s]\nkeys_server = 'h:0'\n").has_value());
  EXPECT_FALSE(read<MarkingConfig>("[s]\nkeys_server = 26101\n").has_value());
  auto table = to_toml(MarkingConfig{"k:1"});
  ASSERT_TRUE(table);
  EXPECT_EQ(from_toml(*table, std::type_identity<MarkingConfig>{}), MarkingConfig{"k:1"});
}

}  // namespace
}  // namespace kkt_config
