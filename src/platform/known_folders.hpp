#pragma once
// The user's local application data folder, as this platform names it: $XDG_DATA_HOME when it is
// set and not empty, else $HOME/.local/share, else nothing (callers then build a path relative to
// the working folder).

#include <filesystem>
#include <optional>

namespace platform {

std::optional<std::filesystem::path> local_app_data_folder();

}  // namespace platform
