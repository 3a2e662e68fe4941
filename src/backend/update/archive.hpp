#pragma once
// Taking the installer out of a release archive (ZIP, read with libzip). The archive is first
// copied beside itself and only the copy is read, so the downloaded archive stays as it was;
// the copy is removed after a successful run and left behind after a failure.
//
// The installer is the entry whose stored name is exactly "up2.exe" (byte for byte; not
// "UP2.EXE", not "setup/up2.exe"); it must not be encrypted, its local header must begin with
// the local-header signature, and it must be stored or deflated. It always lands at the fixed
// path data/up2.exe with mode 0700: no name from the archive is ever joined into a path, and
// the archive's mode bits are never applied.
//
// Blocking: run it on the blocking pool.

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

#include "backend/update/zip_error.hpp"

namespace backend::update {

// Failures of reading the entry's data that the system does not name.
enum class ArchiveErrc {
  invalid_checksum = 1,     // "Invalid checksum": the data's CRC-32 differs from the recorded one
  invalid_compressed_data,  // "Invalid compressed data"
  unexpected_end,           // "Unexpected end of archive data"
  read_failed,              // "Archive read failed"
};
const std::error_category& archive_category();
std::error_code make_error_code(ArchiveErrc code);

// An I/O failure (file copy, open, write, flush, delete, a read or CRC failure of the entry's
// data) or a failure of the archive reading.
using ArchiveFailure = std::variant<std::error_code, ZipError>;

// Copies data_dir/updates/releases/<archive_name> to its side copy, writes its "up2.exe" to
// data_dir/up2.exe, removes the copy and gives the installer's path.
std::expected<std::filesystem::path, ArchiveFailure> extract_installer(const std::filesystem::path& data_dir,
                                                                       const std::string& archive_name);

}  // namespace backend::update

template <>
struct std::is_error_code_enum<backend::update::ArchiveErrc> : std::true_type {};
