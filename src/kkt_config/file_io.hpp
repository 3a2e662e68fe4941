#pragma once
// Whole-file reading and atomic replacement for the configuration files. Failures are described
// with the path and the system's error text.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kkt_config {

std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// Writes `text` to a new file beside `path`, flushes it to the disk and renames it over `path`,
// so that readers (and a crash) see either the old file or the new one, never a part. The new
// file keeps the permissions of the one it replaces. The temporary file is removed on failure.
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view text);

}  // namespace kkt_config
