/*
 * Takes the installer out of a release archive. extract_installer copies the archive beside
 * itself, and unpack_copy reads that copy through libzip using a callback source over a plain
 * descriptor. unpack_copy checks the entry's encryption, local-header signature and compression
 * method, then streams the decompressed data to the installer file, flushes it and closes it.
 * Failures come out either as std::error_code (system errors, or ArchiveErrc values in this file's
 * category) or as ZipError kinds. The local-header check depends on Source noting libzip's first
 * seek while the raw entry is being opened.
 */
#include "backend/update/archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "backend/update/paths.hpp"

namespace backend::update {
namespace detail_archive {

// The size of each zip_fread read and of each write to the installer.
constexpr std::size_t kBlock = 8 * 1024;
constexpr std::array<char, 4> kLocalHeaderSignature = {'P', 'K', '\x03', '\x04'};
// Looked up with ZIP_FL_ENC_RAW, so only these exact bytes match.
constexpr const char* kInstallerEntry = "up2.exe";

class Category : public std::error_category {
 public:
  const char* name() const noexcept override { return "release archive"; }
  std::string message(int code) const override {
    // Both read_failed and any value outside the enum produce "Archive read failed".
    switch (static_cast<ArchiveErrc>(code)) {
      case ArchiveErrc::invalid_checksum:
        return "Invalid checksum";
      case ArchiveErrc::invalid_compressed_data:
        return "Invalid compressed data";
      case ArchiveErrc::unexpected_end:
        return "Unexpected end of archive data";
      case ArchiveErrc::read_failed:
        break;
    }
    return "Archive read failed";
  }
};

// Reads errno, so it must be called right after the call that failed.
std::error_code last_error() { return {errno, std::system_category()}; }

// Owns one descriptor and closes it on destruction unless close() was already called.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the outcome.
  std::error_code close() {
    // The descriptor is marked closed before closing, so the destructor never closes it a second
    // time, even when close fails.
    const int fd = fd_;
    fd_ = -1;
    return fd >= 0 && ::close(fd) != 0 ? last_error() : std::error_code();
  }

 private:
  int fd_ = -1;
};

// The copy as libzip reads it: positioned reads of our descriptor (an interrupted read is
// repeated). While `tracing` is set the first position libzip seeks to is noted: opening an
// entry seeks to its local header first, which is how the header's place becomes known.
struct Source {
  int fd = -1;
  zip_uint64_t size = 0;
  zip_uint64_t offset = 0;
  zip_error_t error{};
  bool tracing = false;
  std::optional<zip_uint64_t> first_seek;
};

// The libzip callback for every source command, working on the Source passed in as `user`.
zip_int64_t source_callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* source = static_cast<Source*>(user);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      source->offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      auto* out = static_cast<char*>(data);
      zip_uint64_t total = 0;
      // Keeps reading until `length` bytes arrive or end of file is reached (got == 0). A short
      // count is returned as it is, and offset advances only by the bytes actually read.
      while (total < length) {
        const ssize_t got = ::pread(source->fd, out + total, length - total, static_cast<off_t>(source->offset + total));
        if (got < 0) {
          if (errno == EINTR) continue;
          zip_error_set(&source->error, ZIP_ER_READ, errno);
          return -1;
        }
        if (got == 0) break;
        total += static_cast<zip_uint64_t>(got);
      }
      source->offset += total;
      return static_cast<zip_int64_t>(total);
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_STAT: {
      // libzip's buffer must hold a zip_stat_t; only the size is filled in.
      if (length < sizeof(zip_stat_t)) {
        zip_error_set(&source->error, ZIP_ER_INVAL, 0);
        return -1;
      }
      auto* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      stat->size = source->size;
      stat->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_SEEK: {
      // Applies libzip's whence/offset request to the current position. A negative result means
      // the error has already been stored in source->error.
      const zip_int64_t to = zip_source_seek_compute_offset(source->offset, source->size, data, length, &source->error);
      if (to < 0) return -1;
      // Only the first seek made while tracing is kept; later seeks are not recorded.
      if (source->tracing && !source->first_seek) source->first_seek = static_cast<zip_uint64_t>(to);
      source->offset = static_cast<zip_uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(source->offset);
    case ZIP_SOURCE_SUPPORTS:
      // Tells libzip which commands this source handles; -1 ends the list.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// The system error behind a libzip error, or `fallback` when it names none.
std::error_code system_error_of(const zip_error_t& error, ArchiveErrc fallback) {
  const int code = zip_error_code_system(&error);
  // The system code is used only when libzip marks the error as a system one and the code is
  // nonzero.
  if (zip_error_system_type(&error) == ZIP_ET_SYS && code != 0) return {code, std::system_category()};
  return make_error_code(fallback);
}

std::string text_of(zip_error_t& error) { return zip_error_strerror(&error); }

// A failure of reading the archive's directory or an entry's header, by its kind.
ZipError archive_error(zip_error_t& error) {
  // Read, seek, tell and open failures become I/O errors with their system cause. Multi-disk
  // archives, unsupported compression, encryption or operations are reported as unsupported, and
  // everything else as an invalid archive.
  switch (zip_error_code_zip(&error)) {
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
    case ZIP_ER_OPEN:
      return ZipError::io_error(system_error_of(error, ArchiveErrc::read_failed));
    case ZIP_ER_EOF:
      return ZipError::io_error(make_error_code(ArchiveErrc::unexpected_end));
    case ZIP_ER_MEMORY:
      return ZipError::io_error(std::make_error_code(std::errc::not_enough_memory));
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_OPNOTSUPP:
      return ZipError::unsupported(text_of(error));
    default:
      return ZipError::invalid(text_of(error));
  }
}

// A failure while the entry's data is read.
std::error_code data_error(zip_error_t& error) {
  // CRC and decompression failures get their own codes; anything else falls back to the system
  // cause or read_failed.
  switch (zip_error_code_zip(&error)) {
    case ZIP_ER_CRC:
      return make_error_code(ArchiveErrc::invalid_checksum);
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
      return make_error_code(ArchiveErrc::invalid_compressed_data);
    case ZIP_ER_EOF:
      return make_error_code(ArchiveErrc::unexpected_end);
    case ZIP_ER_MEMORY:
      return std::make_error_code(std::errc::not_enough_memory);
    default:
      return system_error_of(error, ArchiveErrc::read_failed);
  }
}

struct ArchiveCloser {
  // Closes the archive without writing anything back.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

// Repeats the write after a short write or an EINTR until every byte is written.
std::error_code write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return {};
}

// Checks that the local header at `offset` begins with its signature.
std::optional<ZipError> check_local_header(int fd, zip_uint64_t offset) {
  std::array<char, 4> head{};
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return ZipError::io_error(last_error());
    }
    if (n == 0) return ZipError::io_error(make_error_code(ArchiveErrc::unexpected_end));
    got += static_cast<std::size_t>(n);
  }
  if (head != kLocalHeaderSignature) return ZipError::invalid("Invalid local file header");
  return std::nullopt;
}

// Steps 3 to 9 on the copy: the archive's directory, the entry's checks, the installer written.
std::expected<void, ArchiveFailure> unpack_copy(const std::filesystem::path& copy, const std::filesystem::path& installer) {
  Descriptor input(::open(copy.c_str(), O_RDONLY | O_CLOEXEC));
  if (input.get() < 0) return std::unexpected(last_error());
  struct stat info {};
  if (::fstat(input.get(), &info) != 0) return std::unexpected(last_error());

  Source source;
  source.fd = input.get();
  source.size = static_cast<zip_uint64_t>(info.st_size);
  // Both error structures are set up here, and ErrorFini releases them on every return path below.
  zip_error_init(&source.error);
  zip_error_t error;
  zip_error_init(&error);
  struct ErrorFini {
    zip_error_t* a;
    zip_error_t* b;
    ~ErrorFini() {
      zip_error_fini(a);
      zip_error_fini(b);
    }
  } fini{&error, &source.error};

  zip_source_t* from = zip_source_function_create(&source_callback, &source, &error);
  if (from == nullptr) return std::unexpected(archive_error(error));
  Archive archive(zip_open_from_source(from, ZIP_RDONLY, &error));
  // If opening fails, the source still belongs to this function and is freed here. Once opening
  // succeeds, the archive owns it.
  if (!archive) {
    zip_source_free(from);
    return std::unexpected(archive_error(error));
  }

  const zip_int64_t index = zip_name_locate(archive.get(), kInstallerEntry, ZIP_FL_ENC_RAW);
  if (index < 0) return std::unexpected(ZipError::file_not_found());
  const auto entry_index = static_cast<zip_uint64_t>(index);
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive.get(), entry_index, 0, &stat) != 0) {
    // The archive holds the error from the failed stat.
    return std::unexpected(archive_error(*zip_get_error(archive.get())));
  }
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE) {
    return std::unexpected(ZipError::unsupported("Password required to decrypt file"));
  }

  // Opening the raw data reads the local header without decompressing anything.
  source.tracing = true;
  Entry raw(zip_fopen_index(archive.get(), entry_index, ZIP_FL_COMPRESSED));
  source.tracing = false;
  if (!raw) return std::unexpected(archive_error(*zip_get_error(archive.get())));
  raw.reset();
  // If libzip did not seek, there is no position to check and this step is skipped.
  if (source.first_seek) {
    if (auto bad = check_local_header(input.get(), *source.first_seek)) return std::unexpected(std::move(*bad));
  }

  // An archive that records no compression method is accepted.
  const bool supported = (stat.valid & ZIP_STAT_COMP_METHOD) == 0 || stat.comp_method == ZIP_CM_STORE ||
                         stat.comp_method == ZIP_CM_DEFLATE;
  if (!supported) return std::unexpected(ZipError::unsupported("Compression method not supported"));

  // O_TRUNC replaces any installer left by an earlier run.
  Descriptor output(::open(installer.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700));
  if (output.get() < 0) return std::unexpected(last_error());
  // The mode given to open is reduced by the umask, so it is set again explicitly to get 0700.
  if (::fchmod(output.get(), 0700) != 0) return std::unexpected(last_error());

  Entry entry(zip_fopen_index(archive.get(), entry_index, 0));
  if (!entry) return std::unexpected(data_error(*zip_get_error(archive.get())));
  std::array<char, kBlock> block;
  for (;;) {
    // zip_fread returns 0 at the end of the data. Data errors, including a CRC mismatch, come from
    // the file handle's own error.
    const zip_int64_t got = zip_fread(entry.get(), block.data(), block.size());
    if (got < 0) return std::unexpected(data_error(*zip_file_get_error(entry.get())));
    if (got == 0) break;
    if (auto failed = write_all(output.get(), block.data(), static_cast<std::size_t>(got))) {
      return std::unexpected(failed);
    }
  }
  // The data is flushed before closing, so a successful return means it has reached the disk.
  if (::fsync(output.get()) != 0) return std::unexpected(last_error());
  // A failure while closing is reported rather than ignored.
  if (auto failed = output.close()) return std::unexpected(failed);
  // The entry is closed before the archive that it reads from.
  entry.reset();
  archive.reset();
  return {};
}

}  // namespace detail_archive

const std::error_category& archive_category() {
  // A single instance for the whole program, since error categories are compared by address.
  static const detail_archive::Category category;
  return category;
}

std::error_code make_error_code(ArchiveErrc code) { return {static_cast<int>(code), archive_category()}; }

std::expected<std::filesystem::path, ArchiveFailure> extract_installer(const std::filesystem::path& data_dir,
                                                                       const std::string& archive_name) {
  const auto installer = installer_path(data_dir);
  const auto archive = releases_dir(data_dir) / archive_name;
  const auto copy = copy_path(archive);

  std::error_code error;
  // overwrite_existing replaces a copy left behind by an earlier failed run.
  std::filesystem::copy_file(archive, copy, std::filesystem::copy_options::overwrite_existing, error);
  if (error) return std::unexpected(error);

  // On failure the copy is not removed.
  if (auto unpacked = detail_archive::unpack_copy(copy, installer); !unpacked) {
    return std::unexpected(std::move(unpacked.error()));
  }

  // remove returns false without setting an error when the copy is already gone; only a real error
  // fails the call.
  if (!std::filesystem::remove(copy, error) && error) return std::unexpected(error);
  return installer;
}

}  // namespace backend::update
