#include "ormix_tessel_ext/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/known_folders.hpp"
#include "util/utf.hpp"

namespace ormix_tessel_ext::config {

namespace {

// `text` + "/" + `component`, as a path's "/" joins them (no doubled separator).
void append_component(std::string& text, std::string_view component) {
  if (!text.empty() && text.back() != '/') text += '/';
  text += component;
}

}  // namespace

std::optional<std::string> data_dir(std::string_view subfolder) {
  std::string folder;
  if (const auto base = platform::local_app_data_folder()) folder = base->string();
  append_component(folder, "ORMIX_KKT");
  append_component(folder, "1c_ext");
  if (!subfolder.empty()) append_component(folder, subfolder);

  // Every description asks again: a folder that is there already costs one stat.
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
      const std::string probe = folder + "/dummy";
      const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) return std::nullopt;
      ::close(fd);
    }
  }
  // The folder is made and used by its bytes; the text goes into the log path 1C is told of,
  // which must be UTF-8. A folder whose path is not gets its subfolder's name instead.
  if (!util::is_valid_utf8(folder)) folder = std::string(subfolder);
  std::replace(folder.begin(), folder.end(), '\\', '/');
  return folder;
}

}  // namespace ormix_tessel_ext::config
