#pragma once
// The built-in secrets of the program, made configurable: read from the [security] section of
// config.toml (a file key, so no REST or 1C client can change them), the built-in value when
// the key is absent. The values are secrets: never log them.

#include <string>
#include <string_view>

#include "backend/error.hpp"
#include "kkt_config/config_store.hpp"

namespace backend::security {

// The salt of the owner code when config.toml names none; the same on every installation, so a
// register's owner code is too.
inline constexpr std::string_view kDefaultOwnerCodeSalt = "moqvelbrund";

// The salt of the owner code, one value for every sign-in. A [security] section of the wrong
// shape is the configuration's DeserializationError (the store logs the reason, never a value):
// a broken file never silently falls back to the built-in salt.
Result<std::string> owner_code_salt(const kkt_config::ConfigStore& config);

}  // namespace backend::security
