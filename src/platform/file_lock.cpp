/*
 * Takes a non-blocking exclusive flock on a file, opening an existing file read-only and creating
 * a missing one. The descriptor is wrapped in a move-only FileLock, which closes it, and so drops
 * the lock, on release, move-assignment or destruction.
 */
#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace platform {
namespace detail_file_lock {

std::string errno_text(int code) { return std::error_code(code, std::generic_category()).message(); }

}  // namespace detail_file_lock

std::expected<FileLock, FileLockError> FileLock::acquire(const std::filesystem::path& path) {
    using detail_file_lock::errno_text;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Creation is tried only when the file is missing; any other open failure goes straight to the
    // Open error.
    if (fd < 0 && errno == ENOENT) fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int code = errno;
        return std::unexpected(
            FileLockError{FileLockError::Kind::Open, code, "cannot open " + path.string() + ": " + errno_text(code)});
    }
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FileLock(fd);
        // An interrupting signal retries flock; any other failure leaves the loop with flock's
        // errno intact.
        if (errno != EINTR) break;
    }
    const int code = errno;
    ::close(fd);
    // EWOULDBLOCK means another holder has the lock and is reported as Held; every other errno is
    // System.
    const auto kind = code == EWOULDBLOCK ? FileLockError::Kind::Held : FileLockError::Kind::System;
    return std::unexpected(FileLockError{kind, code, "cannot lock " + path.string() + ": " + errno_text(code)});
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace platform
