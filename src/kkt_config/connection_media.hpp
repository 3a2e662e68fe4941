#pragma once
// Which connection to the register is in use. Written everywhere by the names "WIRE",
// "BLUETOOTH" and "WIFI" (case-sensitive): as a TOML string in the configuration, and in JSON as
// a string; JSON reading also takes the one-key object form {"WIFI": null}.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kkt_config {

enum class ConnectionMedia {
  WIRE,       // wired serial port
  BLUETOOTH,  // Bluetooth serial port
  WIFI,       // Wi-Fi network
};

std::string_view name(ConnectionMedia media);
std::optional<ConnectionMedia> connection_media_from_name(std::string_view name);

// The error text for a name that is none of the three; it lists the three names.
std::string unknown_connection_media(std::string_view name);

nlohmann::json connection_media_to_json(ConnectionMedia media);
// Takes "WIFI" or {"WIFI": null}; anything else is refused with a description: an unknown name
// as not one of the three names, any other kind of value as a value of the wrong type.
std::expected<ConnectionMedia, std::string> connection_media_from_json(const nlohmann::json& json);

// For nlohmann::json's get<ConnectionMedia>() and assignment. from_json throws the library's
// own exception types (type_error for a wrong kind of value, other_error for an unknown name),
// to be caught at the caller's JSON edge like every other JSON reading failure.
void to_json(nlohmann::json& json, ConnectionMedia media);
void from_json(const nlohmann::json& json, ConnectionMedia& media);

}  // namespace kkt_config
