/*
 * Picks the data folder from the environment and treats an unset variable and an empty one alike,
 * so an empty XDG_DATA_HOME falls through to HOME.
 */
#include "platform/known_folders.hpp"

#include <cstdlib>
#include <string_view>

namespace platform {

std::optional<std::filesystem::path> local_app_data_folder() {
  auto non_empty = [](const char* name) -> std::optional<std::string_view> {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string_view(value);
  };
  if (auto data_home = non_empty("XDG_DATA_HOME")) return std::filesystem::path(*data_home);
  if (auto home = non_empty("HOME")) return std::filesystem::path(*home) / ".local" / "share";
  return std::nullopt;
}

}  // namespace platform
