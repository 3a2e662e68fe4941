/*
 * Converts ConnectionMedia to and from its three names and JSON. The single table kNames serves
 * both directions of the name lookup. read_json accepts either JSON form and sorts each failure
 * into a kind, so connection_media_from_json can return just the text while from_json throws a
 * different nlohmann exception for each kind.
 */
#include "kkt_config/connection_media.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kkt_config {
namespace {

// The only list of the names. name and connection_media_from_name scan it in order and compare
// exactly, so case matters.
constexpr std::array<std::pair<ConnectionMedia, std::string_view>, 3> kNames{{
    {ConnectionMedia::WIRE, "WIRE"},
    {ConnectionMedia::BLUETOOTH, "BLUETOOTH"},
    {ConnectionMedia::WIFI, "WIFI"},
}};

// Names the JSON value's kind for the wrong-type message; the default branch covers the kinds not
// listed.
std::string_view json_kind(const nlohmann::json& json) {
  switch (json.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "a boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return "a number";
    case nlohmann::json::value_t::string:
      return "a string";
    case nlohmann::json::value_t::array:
      return "an array";
    case nlohmann::json::value_t::object:
      return "an object";
    default:
      return "an unsupported value";
  }
}

// Tells a value of the wrong shape from a string that names no media, so from_json can throw
// type_error for the first and other_error for the second.
enum class JsonFault { wrong_kind, unknown_name };

std::expected<ConnectionMedia, std::pair<JsonFault, std::string>> read_json(const nlohmann::json& json) {
  const std::string* text = nullptr;
  if (json.is_string()) {
    text = json.get_ptr<const std::string*>();
  } else if (json.is_object() && json.size() == 1 && json.begin().value().is_null()) {
    text = &json.begin().key();
  } else {
    return std::unexpected(std::pair{
        JsonFault::wrong_kind,
        fmt::format(R"(invalid type for the connection media: {}, expected a name as a string or {{"NAME": null}})",
                    json_kind(json))});
  }
  if (auto media = connection_media_from_name(*text)) return *media;
  return std::unexpected(std::pair{JsonFault::unknown_name, unknown_connection_media(*text)});
}

}  // namespace

std::string_view name(ConnectionMedia media) {
  for (const auto& [value, text] : kNames) {
    if (value == media) return text;
  }
  // Reached only for a value that is none of the three enumerators, such as one cast from an
  // integer.
  return "?";
}

std::optional<ConnectionMedia> connection_media_from_name(std::string_view name) {
  for (const auto& [value, text] : kNames) {
    if (text == name) return value;
  }
  return std::nullopt;
}

std::string unknown_connection_media(std::string_view name) {
  return fmt::format(R"(unknown connection media "{}", expected "WIRE", "BLUETOOTH" or "WIFI")", name);
}

nlohmann::json connection_media_to_json(ConnectionMedia media) { return std::string(name(media)); }

std::expected<ConnectionMedia, std::string> connection_media_from_json(const nlohmann::json& json) {
  auto media = read_json(json);
  if (!media) return std::unexpected(std::move(media.error().second));
  return *media;
}

void to_json(nlohmann::json& json, ConnectionMedia media) { json = connection_media_to_json(media); }

void from_json(const nlohmann::json& json, ConnectionMedia& media) {
  auto result = read_json(json);
  if (!result) {
    auto& [fault, text] = result.error();
    // A wrong kind throws type_error and an unknown name throws other_error; both carry the
    // message and the offending value.
    if (fault == JsonFault::wrong_kind) throw nlohmann::json::type_error::create(302, text, &json);
    throw nlohmann::json::other_error::create(501, text, &json);
  }
  media = *result;
}

}  // namespace kkt_config
