/*
 * Reads each configuration section's TOML table into its record and writes the record back as a
 * table, with one from_toml / to_toml pair per record kind. Every reader first checks that the
 * node is a table, then reads the keys one at a time through the toml_fields helpers and returns
 * at the first failure with that helper's message, so a section is read either whole or not at
 * all. Absent optional keys stay empty and the writers leave them out, so reading a written table
 * gives the same record back. parse_host_and_port only checks the marking key server's text; the
 * record keeps the text as it was written.
 */
#include "kkt_config/records.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace kkt_config {

using toml_fields::as_table;
using toml_fields::optional_integer;
using toml_fields::optional_string;
using toml_fields::put_optional;
using toml_fields::required_record;
using toml_fields::required_string;

std::expected<ServiceConfig, std::string> from_toml(const toml::node& node, std::type_identity<ServiceConfig>) {
  auto table = as_table(node);
  if (!table) return std::unexpected(table.error());
  // optional_integer checks both bounds inclusively, so the cast below cannot truncate. A port of
  // 0 is accepted, while 65536 gives "key 'port': 65536 is out of the range 0..65535".
  auto port = optional_integer(**table, "port", 0, std::numeric_limits<std::uint16_t>::max());
  if (!port) return std::unexpected(port.error());
  ServiceConfig record;
  // The outer expected has already been checked, so `*port` tests only whether the key was
  // present; when it is absent, record.port stays empty.
  if (*port) record.port = static_cast<std::uint16_t>(**port);
  return record;
}

std::expected<toml::table, std::string> to_toml(const ServiceConfig& record) {
  toml::table table;
  // toml++ keeps integers as 64-bit values, so the port is widened before it is stored.
  if (record.port) table.insert_or_assign("port", static_cast<std::int64_t>(*record.port));
  return table;
}

std::expected<LoggerConfig, std::string> from_toml(const toml::node& node, std::type_identity<LoggerConfig>) {
  auto table = as_table(node);
  if (!table) return std::unexpected(table.error());
  auto log_level = optional_string(**table, "log_level");
  if (!log_level) return std::unexpected(log_level.error());
  auto http_client_log_level = optional_string(**table, "http_client_log_level");
  if (!http_client_log_level) return std::unexpected(http_client_log_level.error());
  return LoggerConfig{std::move(*log_level), std::move(*http_client_log_level)};
}

std::expected<toml::table, std::string> to_toml(const LoggerConfig& record) {
  toml::table table;
  put_optional(table, "log_level", record.log_level);
  put_optional(table, "http_client_log_level", record.http_client_log_level);
  return table;
}

std::expected<Config, std::string> from_toml(const toml::node& node, std::type_identity<Config>) {
  auto table = as_table(node);
  if (!table) return std::unexpected(table.error());
  Config record;
  // A list of key names with member pointers lets one loop fill the three optional strings. The
  // first key of the wrong type stops the read, and an empty string counts as a present value.
  for (auto [key, field] : {std::pair{"wiredSerialName", &Config::wiredSerialName},
                            std::pair{"bluetoothSerialName", &Config::bluetoothSerialName},
                            std::pair{"wifiAddress", &Config::wifiAddress}}) {
    auto text = optional_string(**table, key);
    if (!text) return std::unexpected(text.error());
    record.*field = std::move(*text);
  }
  auto media = optional_string(**table, "media");
  if (!media) return std::unexpected(media.error());
  if (*media) {
    record.media = connection_media_from_name(**media);
    // The key is put in front of the lookup's own text so that the log names it, as in: key
    // 'media': unknown connection media "wire", expected "WIRE", "BLUETOOTH" or "WIFI".
    if (!record.media) return std::unexpected("key 'media': " + unknown_connection_media(**media));
  }
  return record;
}

std::expected<toml::table, std::string> to_toml(const Config& record) {
  toml::table table;
  put_optional(table, "wiredSerialName", record.wiredSerialName);
  put_optional(table, "bluetoothSerialName", record.bluetoothSerialName);
  put_optional(table, "wifiAddress", record.wifiAddress);
  // The medium is written by name(), which is the spelling connection_media_from_name accepts on
  // reading, so a written medium reads back unchanged.
  if (record.media) table.insert_or_assign("media", std::string(name(*record.media)));
  return table;
}

std::expected<BackofficeModeConfig, std::string> from_toml(const toml::node& node,
                                                           std::type_identity<BackofficeModeConfig>) {
  auto table = as_table(node);
  if (!table) return std::unexpected(table.error());
  BackofficeModeConfig record;
  // All three addresses are required. A missing one gives "missing key 'ws'", and a non-string
  // gives "key 'ws': expected a string, found ...".
  for (auto [key, field] : {std::pair{"lk", &BackofficeModeConfig::lk}, std::pair{"api", &BackofficeModeConfig::api},
                            std::pair{"ws", &BackofficeModeConfig::ws}}) {
    auto text = required_string(**table, key);
    if (!text) return std::unexpected(text.error());
    record.*field = std::move(*text);
  }
  return record;
}

std::expected<toml::table, std::string> to_toml(const BackofficeModeConfig& record) {
  // The three keys are always written, because the reader requires all of them.
  return toml::table{{"lk", record.lk}, {"api", record.api}, {"ws", record.ws}};
}

std::expected<BackofficeConfig, std::string> from_toml(const toml::node& node, std::type_identity<BackofficeConfig>) {
  auto table = as_table(node);
  if (!table) return std::unexpected(table.error());
  // required_record puts the mode's key in front of any nested error, as in "key 'demo': missing
  // key 'ws'". Because prod is read first, a section that lacks both modes reports prod.
  auto prod = required_record<BackofficeModeConfig>(**table, "prod");
  if (!prod) return std::unexpected(prod.error());
  auto demo = required_record<BackofficeModeConfig>(**table, "demo");
  if (!demo) return std::unexpected(demo.error());
  return BackofficeConfig{std::move(*prod), std::move(*demo)};
}

std::expected<toml::table, std::string> to_toml(const BackofficeConfig& record) {
  // Each mode goes through its own writer and is nested under "prod" or "demo", which is the shape
  // from_toml reads back.
  auto prod = to_toml(record.prod);
  auto demo = to_toml(record.demo);
  return toml::table{{"prod", std::move(*prod)}, {"demo", std::move(*demo)}};
}

std::expected<SecurityConfig, std::string> from_toml(const toml::node& node, std::type_identity<SecurityConfig>) {
  auto table = as_table(node);
  if (!table) return std::unexpected(table.error());
  // Both salts are optional and are read with the same type check, so an empty string is kept as a
  // present value.
  auto owner_code_salt = optional_string(**table, "owner_code_salt");
  if (!owner_code_salt) return std::unexpected(owner_code_salt.error());
  auto update_salt = optional_string(**table, "update_salt");
  if (!update_salt) return std::unexpected(update_salt.error());
  return SecurityConfig{std::move(*owner_code_salt), std::move(*update_salt)};
}

std::expected<toml::table, std::string> to_toml(const SecurityConfig& record) {
  toml::table table;
  put_optional(table, "owner_code_salt", record.owner_code_salt);
  put_optional(table, "update_salt", record.update_salt);
  return table;
}

std::expected<HostAndPort, std::string> parse_host_and_port(std::string_view text) {
  // Only the first colon splits host from port. With no colon, substr(0, npos) takes the whole
  // text as the host.
  const auto colon = text.find(':');
  HostAndPort address{std::string(text.substr(0, colon)), std::nullopt};
  // The host must be non-empty and free of control bytes, spaces, slashes and DEL. Comparing as
  // unsigned char means bytes above 0x7F pass.
  const bool plain_host = !address.host.empty() && std::ranges::none_of(address.host, [](unsigned char c) {
    return c <= ' ' || c == '/' || c == '\\' || c == 0x7F;
  });
  if (!plain_host) return std::unexpected("\"" + std::string(text) + "\" is no host or host:port");
  // With no colon the port stays empty, which leaves the choice of port to the caller.
  if (colon == std::string_view::npos) return address;
  // Everything after the first colon must be the port. So for "a:1:2" the digits are "1:2", and
  // from_chars stops before the second colon.
  const auto digits = text.substr(colon + 1);
  unsigned port = 0;
  // from_chars into an unsigned value rejects a leading "-" or "+". A number too large for
  // unsigned gives an error code instead of wrapping.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || port == 0 ||
      port > std::numeric_limits<std::uint16_t>::max())
    return std::unexpected("\"" + std::string(text) + "\" has no port from 1 to 65535 after its \":\"");
  address.port = static_cast<std::uint16_t>(port);
  return address;
}

std::expected<MarkingConfig, std::string> from_toml(const toml::node& node, std::type_identity<MarkingConfig>) {
  auto table = as_table(node);
  if (!table) return std::unexpected(table.error());
  auto keys_server = optional_string(**table, "keys_server");
  if (!keys_server) return std::unexpected(keys_server.error());
  if (*keys_server) {
    // The parsed address only decides whether the value is valid; the record stores the original
    // text.
    if (auto address = parse_host_and_port(**keys_server); !address)
      return std::unexpected("keys_server: " + address.error());
  }
  return MarkingConfig{std::move(*keys_server)};
}

std::expected<toml::table, std::string> to_toml(const MarkingConfig& record) {
  toml::table table;
  put_optional(table, "keys_server", record.keys_server);
  return table;
}

}  // namespace kkt_config
