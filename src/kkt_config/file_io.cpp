/*
 * Reads and replaces whole files through POSIX calls, retrying any read or write that a signal
 * interrupts. Descriptor closes a file on every return. replace_file writes to a uniquely named
 * file beside the target, copies the target's mode, syncs, closes and renames it. It removes the
 * temporary file on any failure up to and including the rename.
 */
#include "kkt_config/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace kkt_config {
namespace {

// Builds the message "<path>: <action>: <system error text>".
std::string system_error(const std::filesystem::path& path, std::string_view action, int error) {
  return fmt::format("{}: {}: {}", path.string(), action, std::generic_category().message(error));
}

// Closes the descriptor on every path out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor out, so replace_file can close it itself and check close's result without
  // the destructor closing it a second time.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// write may take fewer bytes than asked, so the loop drops what was written and calls again until
// nothing is left. EINTR is retried; any other error returns false and leaves errno for the
// caller.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Appends ".tmp-<pid>-<n>" to the path, for example "config.toml.tmp-4711-0". The counter is
// shared by every thread, so calls in one process never produce the same name, and the pid keeps
// processes apart.
std::filesystem::path temporary_beside(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temporary = path;
  temporary += fmt::format(".tmp-{}-{}", ::getpid(), counter.fetch_add(1));
  return temporary;
}

}  // namespace

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(system_error(path, "open", errno));
  std::string bytes;
  // Reads 16 KiB at a time until read returns 0 at end of file; an empty file gives an empty
  // string.
  char buffer[16 * 1024];
  while (true) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error(path, "read", errno));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view text) {
  const std::filesystem::path temporary = temporary_beside(path);
  // O_EXCL makes creation fail rather than reuse an existing file. When no old file exists, mode
  // 0666 is reduced by the umask.
  Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) return std::unexpected(system_error(temporary, "create", errno));

  const auto fail = [&](std::string_view action) {
    // errno is saved first because unlink may overwrite it.
    const int error = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(system_error(temporary, action, error));
  };
  struct stat old {};
  // The permission bits, including the setuid, setgid and sticky bits kept by 07777, are copied
  // only when the target exists; otherwise the creation mode stays.
  if (::stat(path.c_str(), &old) == 0 && ::fchmod(fd.get(), old.st_mode & 07777) != 0) return fail("chmod");
  if (!write_all(fd.get(), text)) return fail("write");
  // The contents are flushed before the rename, so the name never points to a file whose data is
  // not yet on disk.
  if (::fsync(fd.get()) != 0) return fail("fsync");
  // close's own error is checked here; release stops the destructor from closing the descriptor
  // again.
  if (::close(fd.release()) != 0) return fail("close");
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(system_error(path, "rename", error));
  }
  // The rename itself survives a crash only once the folder is on the disk too; a folder that
  // cannot be synced leaves the new file in place all the same.
  Descriptor folder(::open(path.parent_path().empty() ? "." : path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return {};
}

}  // namespace kkt_config
