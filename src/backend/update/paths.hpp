#pragma once
// File digests and the places of the update files:
//   data/updates/releases/<id>.zip     a release archive as downloaded
//   data/updates/releases/<id>..zip.clone   the side copy the installer is unpacked from
//   data/up2.exe                        the unpacked installer
//
// file_md5 and build_checksum block on file I/O: run them on the blocking pool, never on a
// worker of the runtime.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace backend::update {

// The running program's image; the first file of the build checksum. It names the image the
// process runs even after an install has replaced the file on disk.
inline constexpr std::string_view kRunningProgram = "/proc/self/exe";

// The MD5 text digest (32 lower-case hexadecimal digits) of the whole content of the file,
// read in blocks of 8 KiB (a read the system interrupts is repeated), or the system's error.
std::expected<std::string, std::error_code> file_md5(const std::filesystem::path& path);

// Sets up the digest library on the calling thread. Call it before handing file_md5 or
// build_checksum to the blocking pool: the library's first use keeps state for the thread it ran
// on, and the pool's threads outlive the library's own clean-up at exit.
void prepare_file_digests();

// The checksum of the running build: the digest of the two digest texts of `program` and of
// resources/app.asar (the front-end's package), in that order. The first file that cannot be
// read gives its error; the second is then not opened.
std::expected<std::string, std::error_code> build_checksum(const std::filesystem::path& resources_dir,
                                                           const std::filesystem::path& program = kRunningProgram);

// base/updates/releases
std::filesystem::path releases_dir(const std::filesystem::path& base);
// The id followed by ".zip", unchanged otherwise.
std::string archive_name(std::string_view id);
// releases_dir(data_dir) / archive_name(id)
std::filesystem::path archive_path(const std::filesystem::path& data_dir, std::string_view id);
// The side copy beside `archive`: its name cut after the stem, then "..zip.clone" (42.zip gives
// 42..zip.clone, .zip gives .zip..zip.clone).
std::filesystem::path copy_path(const std::filesystem::path& archive);
// data_dir / "up2.exe"
std::filesystem::path installer_path(const std::filesystem::path& data_dir);

// Whether a release id from the back office may become part of a file name and an address: no
// "/", "\", NUL or "..", so that it names a file inside the releases folder and nothing else.
bool valid_release_id(std::string_view id);

}  // namespace backend::update
