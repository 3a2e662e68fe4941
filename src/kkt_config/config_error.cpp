/*
 * Maps each configuration error to the user message shown for it, which the `fmt` formatter also
 * prints.
 */
#include "kkt_config/config_error.hpp"

namespace kkt_config {

std::string_view message(ConfigError error) {
  switch (error) {
    case ConfigError::ReadConfig:
      return "Ошибка чтения конфигурационного файла.";
    case ConfigError::WriteConfig:
      return "Ошибка записи конфигурационного файла.";
    case ConfigError::DeserializationError:
      return "Ошибка десериализации секции конфигурационного файла.";
    case ConfigError::SerializationError:
      return "Ошибка сериализации секции конфигурационного файла.";
  }
  // Reached only by a value outside the four enumerators.
  return "Ошибка конфигурационного файла.";
}

}  // namespace kkt_config
