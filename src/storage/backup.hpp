#pragma once
// The copy of storage.sqlite taken before migrating it, with SQLite's online backup.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>

#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace storage::backup {

// A step that meets a busy or locked database is retried this often, this far apart.
inline constexpr int max_steps = 5;
inline constexpr std::chrono::milliseconds step_wait{500};

// Copies the main database of `conn` into `data_dir`/backup/backup-`unix_time`.sqlite, whole
// (page count -1 per step). An entry already at that path is replaced when it is a file or an
// empty folder. The file is created with owner-only permissions. Returns the backup's path.
std::expected<std::filesystem::path, Error> make_backup(Connection& conn, const std::filesystem::path& data_dir,
                                                        std::int64_t unix_time);

// Creates `path` as an empty regular file readable and writable by its owner only; fails when
// anything already stands there (symbolic links are not followed).
std::error_code create_private_file(const std::filesystem::path& path);

}  // namespace storage::backup
