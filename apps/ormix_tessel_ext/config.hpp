#pragma once
// The add-in's own folder: <local application data>/ORMIX_KKT/1c_ext[/<subfolder>], created on
// demand; config.toml lies in it and the log files in its "logs".

#include <optional>
#include <string>
#include <string_view>

namespace ormix_tessel_ext::config {

// The folder's path with "/" separators (relative to the working folder when the platform names
// no data folder), or nothing when it can neither be created nor written (a "dummy" file is
// written into it only to test that, after a failed create). When the path is not valid UTF-8
// (a data folder named in another encoding), the folder is still made, and the text returned is
// `subfolder` itself.
std::optional<std::string> data_dir(std::string_view subfolder);

}  // namespace ormix_tessel_ext::config
