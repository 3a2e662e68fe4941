/*
 * Implements the section readers. Each one looks a key up in a section table and checks the node's
 * TOML type, and for integers also an inclusive range. It returns either the value or an English
 * message that names the key, built with key_error and kind_of. An absent key is a success with no
 * value; only required_string turns that case into an error.
 */
#include "kkt_config/toml_fields.hpp"

#include <fmt/format.h>

namespace kkt_config::toml_fields {
namespace {

// The shared prefix gives messages such as "key 'port': expected an integer, found a string".
std::string key_error(std::string_view key, std::string_view what) { return fmt::format("key '{}': {}", key, what); }

}  // namespace

std::string_view kind_of(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table:
      return "a table";
    case toml::node_type::array:
      return "an array";
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
      return "an integer";
    case toml::node_type::floating_point:
      return "a floating-point number";
    case toml::node_type::boolean:
      return "a boolean";
    case toml::node_type::date:
      return "a date";
    case toml::node_type::time:
      return "a time";
    case toml::node_type::date_time:
      return "a date-time";
    case toml::node_type::none:
      // A node of type none leaves the switch and is reported as "nothing".
      break;
  }
  return "nothing";
}

std::expected<const toml::table*, std::string> as_table(const toml::node& node) {
  if (const auto* table = node.as_table()) return table;
  return std::unexpected(fmt::format("expected a table, found {}", kind_of(node)));
}

std::expected<std::optional<std::string>, std::string> optional_string(const toml::table& table,
                                                                       std::string_view key) {
  const toml::node* node = table.get(key);
  // A missing key is not an error here; only a present key of the wrong type fails.
  if (node == nullptr) return std::nullopt;
  if (const auto* text = node->as_string()) return std::optional<std::string>(text->get());
  return std::unexpected(key_error(key, fmt::format("expected a string, found {}", kind_of(*node))));
}

std::expected<std::string, std::string> required_string(const toml::table& table, std::string_view key) {
  auto text = optional_string(table, key);
  if (!text) return std::unexpected(std::move(text.error()));
  // An absent key gives "missing key '...'" without the key prefix, unlike a wrong type.
  // required_record produces the same form for missing sub-tables.
  if (!*text) return std::unexpected(fmt::format("missing key '{}'", key));
  return std::move(**text);
}

std::expected<std::optional<std::int64_t>, std::string> optional_integer(const toml::table& table,
                                                                         std::string_view key, std::int64_t min,
                                                                         std::int64_t max) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::nullopt;
  const auto* integer = node->as_integer();
  if (integer == nullptr) {
    return std::unexpected(key_error(key, fmt::format("expected an integer, found {}", kind_of(*node))));
  }
  const std::int64_t value = integer->get();
  // Both bounds are inclusive. For min 0 and max 65535, the value 65535 passes and 65536 fails.
  if (value < min || value > max) {
    return std::unexpected(key_error(key, fmt::format("{} is out of the range {}..{}", value, min, max)));
  }
  return value;
}

}  // namespace kkt_config::toml_fields
