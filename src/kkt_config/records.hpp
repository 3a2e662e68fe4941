#pragma once
// The service's sections of config.toml and their records. Each record reads from and writes to
// its section through from_toml / to_toml (see toml_fields.hpp); absent optional fields give no
// key when written.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "kkt_config/connection_media.hpp"
#include "kkt_config/toml_fields.hpp"

namespace kkt_config {

inline constexpr std::string_view kServiceSection = "1c-service";
inline constexpr std::string_view kLoggerSection = "logger";
inline constexpr std::string_view kKktSection = "kkt";
inline constexpr std::string_view kBackofficeSection = "backoffice";
inline constexpr std::string_view kSecuritySection = "security";
inline constexpr std::string_view kMarkingSection = "marking";

// The port of the local HTTP server (bound on 127.0.0.1) when the section does not set one; the
// stop request of the command line always uses it.
inline constexpr std::uint16_t kDefaultServicePort = 9401;

// Section "1c-service": the service's own settings.
struct ServiceConfig {
  std::optional<std::uint16_t> port;  // 0..65535
  bool operator==(const ServiceConfig&) const = default;
};

// Section "logger". The words "off", "error", "warn", "info", "debug", "trace" (any case); an
// absent or other word means info (util::log::parse_level).
struct LoggerConfig {
  std::optional<std::string> log_level;              // the service's own records
  std::optional<std::string> http_client_log_level;  // HTTP server and client, asynchronous runtime
  bool operator==(const LoggerConfig&) const = default;
};

// Section "kkt": the register connection. Which medium applies when `media` is absent is the
// connection set-up's decision.
struct Config {
  std::optional<std::string> wiredSerialName;      // serial port of the wired connection
  std::optional<std::string> bluetoothSerialName;  // serial port of a Bluetooth connection
  std::optional<std::string> wifiAddress;          // network address of a Wi-Fi connection
  std::optional<ConnectionMedia> media;
  bool operator==(const Config&) const = default;
};

// Addresses of one back office: `lk` the server's base address (ending with "/"), `api` the
// version segment of its API, `ws` its WebSocket endpoint. All three are required.
struct BackofficeModeConfig {
  std::string lk;
  std::string api;
  std::string ws;
  bool operator==(const BackofficeModeConfig&) const = default;
};

// Section "backoffice": both modes are required; a section that cannot be read is replaced as a
// whole by the built-in defaults (backoffice.hpp), never completed key by key.
struct BackofficeConfig {
  BackofficeModeConfig prod;
  BackofficeModeConfig demo;
  bool operator==(const BackofficeConfig&) const = default;
};

// Section "security": the built-in secrets of the program made configurable. A file key only, so
// that no REST or 1C client can change them; their values are never logged. An absent key means
// the built-in value, which its user supplies.
struct SecurityConfig {
  std::optional<std::string> owner_code_salt;  // salt of the owner code of a cash box's sign-in
  std::optional<std::string> update_salt;      // salt of the signatures of the update check
  bool operator==(const SecurityConfig&) const = default;
};

// A server's address as a configuration names it: a host name or IPv4 address, optionally
// followed by ":" and a port from 1 to 65535.
struct HostAndPort {
  std::string host;
  std::optional<std::uint16_t> port;
  bool operator==(const HostAndPort&) const = default;
};
// The address `text` ("keys.example", "127.0.0.1:26101"), or why it is none: empty, white space,
// "/" or a second ":", a port that is not a number from 1 to 65535.
std::expected<HostAndPort, std::string> parse_host_and_port(std::string_view text);

// Section "marking": `keys_server` names the marking-key server that a key update uses when
// neither the fiscal drive nor the register names one (absent: the built-in one), as
// "host" (the default port) or "host:port". A value that is no such address makes the section
// unreadable.
struct MarkingConfig {
  std::optional<std::string> keys_server;
  bool operator==(const MarkingConfig&) const = default;
};

std::expected<ServiceConfig, std::string> from_toml(const toml::node& node, std::type_identity<ServiceConfig>);
std::expected<toml::table, std::string> to_toml(const ServiceConfig& record);

std::expected<LoggerConfig, std::string> from_toml(const toml::node& node, std::type_identity<LoggerConfig>);
std::expected<toml::table, std::string> to_toml(const LoggerConfig& record);

std::expected<Config, std::string> from_toml(const toml::node& node, std::type_identity<Config>);
std::expected<toml::table, std::string> to_toml(const Config& record);

std::expected<BackofficeModeConfig, std::string> from_toml(const toml::node& node,
                                                           std::type_identity<BackofficeModeConfig>);
std::expected<toml::table, std::string> to_toml(const BackofficeModeConfig& record);

std::expected<BackofficeConfig, std::string> from_toml(const toml::node& node, std::type_identity<BackofficeConfig>);
std::expected<toml::table, std::string> to_toml(const BackofficeConfig& record);

std::expected<SecurityConfig, std::string> from_toml(const toml::node& node, std::type_identity<SecurityConfig>);
std::expected<toml::table, std::string> to_toml(const SecurityConfig& record);

std::expected<MarkingConfig, std::string> from_toml(const toml::node& node, std::type_identity<MarkingConfig>);
std::expected<toml::table, std::string> to_toml(const MarkingConfig& record);

}  // namespace kkt_config
