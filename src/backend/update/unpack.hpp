#pragma once
// The installer of a downloaded release, unpacked to data/up2.exe (archive.hpp). Blocking: run it
// on the blocking pool.

#include <filesystem>
#include <string>

#include "backend/error.hpp"

namespace backend::update {

// The installer's path; IoError or ZipError otherwise. The archive name is archive_name(id) of a
// release id that download() accepted.
Result<std::filesystem::path> unpack_installer(std::filesystem::path data_dir, std::string archive_name);

}  // namespace backend::update
