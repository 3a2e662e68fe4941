#pragma once
// Opening storage.sqlite at start-up.

#include <expected>
#include <filesystem>

#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace storage {

// Brings `data_dir`/storage.sqlite to the current schema and returns its connection, foreign
// keys on. A missing file is created (owner-only permissions) and filled by the schema script,
// run in one transaction; a file that holds no table counts as missing (a first start killed
// before its schema was in). An existing file missing some migrations is first copied to
// `data_dir`/backup/backup-<unix seconds>.sqlite, then migrated. Runs once, on the start-up thread, before the
// database thread takes the connection over.
std::expected<Connection, Error> open(const std::filesystem::path& data_dir);

}  // namespace storage
