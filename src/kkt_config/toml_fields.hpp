#pragma once
// Helpers for turning configuration sections into records and back. Each reader gives the value
// or a short English description of what is wrong ("missing key 'ws'", "key 'port': expected an
// integer, found a string"), which read_section writes to the log.
//
// A record kind R becomes a section through two functions found by argument-dependent lookup:
//   std::expected<R, std::string> from_toml(const toml::node& node, std::type_identity<R>);
//   std::expected<toml::table, std::string> to_toml(const R& record);
// Keys of a section that the record does not know are ignored when reading.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <toml++/toml.h>

namespace kkt_config {

template <class R>
concept ReadableSection = requires(const toml::node& node) {
  { from_toml(node, std::type_identity<R>{}) } -> std::same_as<std::expected<R, std::string>>;
};

template <class R>
concept WritableSection = requires(const R& record) {
  { to_toml(record) } -> std::same_as<std::expected<toml::table, std::string>>;
};

namespace toml_fields {

// "a table", "a string", "an integer" and so on, for messages.
std::string_view kind_of(const toml::node& node);

// The node as a table, or "expected a table, found ...".
std::expected<const toml::table*, std::string> as_table(const toml::node& node);

std::expected<std::optional<std::string>, std::string> optional_string(const toml::table& table, std::string_view key);
std::expected<std::string, std::string> required_string(const toml::table& table, std::string_view key);

// An integer key within [min, max].
std::expected<std::optional<std::int64_t>, std::string> optional_integer(const toml::table& table,
                                                                         std::string_view key, std::int64_t min,
                                                                         std::int64_t max);

// A required sub-table converted with its own from_toml; errors name the key.
template <ReadableSection R>
std::expected<R, std::string> required_record(const toml::table& table, std::string_view key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::unexpected("missing key '" + std::string(key) + "'");
  auto record = from_toml(*node, std::type_identity<R>{});
  if (!record) return std::unexpected("key '" + std::string(key) + "': " + record.error());
  return record;
}

// Puts `value` under `key` when it is present.
inline void put_optional(toml::table& table, std::string_view key, const std::optional<std::string>& value) {
  if (value) table.insert_or_assign(key, *value);
}

}  // namespace toml_fields
}  // namespace kkt_config
