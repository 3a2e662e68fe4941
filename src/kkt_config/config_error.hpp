#pragma once
// The error of the configuration module. Its text form is the message alone; the details of a
// failure go to the log (target "kkt_config") where it happens.

#include <string_view>

#include <fmt/format.h>

namespace kkt_config {

enum class ConfigError {
  ReadConfig,            // a configuration file exists but cannot be read or parsed
  WriteConfig,           // the data folder's file cannot be written
  DeserializationError,  // a section does not have the shape of its record
  SerializationError,    // a record cannot be turned into a section
};

// "Ошибка чтения конфигурационного файла." and the like, for the user.
std::string_view message(ConfigError error);

}  // namespace kkt_config

template <>
struct fmt::formatter<kkt_config::ConfigError> : fmt::formatter<std::string_view> {
  template <class FormatContext>
  auto format(kkt_config::ConfigError error, FormatContext& context) const {
    return fmt::formatter<std::string_view>::format(kkt_config::message(error), context);
  }
};
