/*
 * Maps extract_installer's outcome onto the service's Result: the installer path passes through,
 * and failures are wrapped as Error.
 */
#include "backend/update/unpack.hpp"

#include <utility>
#include <variant>

#include "backend/update/archive.hpp"

namespace backend::update {

Result<std::filesystem::path> unpack_installer(std::filesystem::path data_dir, std::string archive_name) {
  auto installer = extract_installer(data_dir, archive_name);
  if (installer) return std::move(*installer);
  // An error_code failure becomes an I/O Error, and any other failure is taken as a ZipError.
  if (auto* io = std::get_if<std::error_code>(&installer.error())) return std::unexpected(Error::io(*io));
  return std::unexpected(Error(std::get<ZipError>(std::move(installer.error()))));
}

}  // namespace backend::update
