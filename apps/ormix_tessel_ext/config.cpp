#include "ormix_tessel_ext/config.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/known_folders.hpp"

namespace ormix_tessel_ext::config {

std::optional<std::string> data_dir(std::string_view subfolder) {
  std::filesystem::path folder = platform::local_app_data_folder().value_or(std::filesystem::path{});
  folder /= "ORMIX_KKT";
  folder /= "1c_ext";
  if (!subfolder.empty()) folder /= std::filesystem::path(std::string(subfolder));

  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    const auto probe = folder / "dummy";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::nullopt;
    ::close(fd);
  }
  std::string text = folder.generic_string();
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace ormix_tessel_ext::config
