/*
 * Maps a lock name to a file in /run/lock or /tmp and wraps its descriptor in a move-only
 * NamedLock. open checks the name, adds the TESSEL_NAMESPACE prefix and checks again, while
 * open_system_wide skips the prefix. Both go through open_file, which looks for an existing file
 * in each folder before it creates one. try_lock and unlock take and drop a non-blocking flock,
 * and owned_ mirrors that state.
 */
#include "platform/named_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace platform {
namespace detail_named_lock {

NamedLockError system_error(int code, std::string_view what) {
    return {NamedLockError::Kind::System, code,
            std::string(what) + ": " + std::error_code(code, std::generic_category()).message()};
}

NamedLockError invalid_name(std::string_view name) {
    return {NamedLockError::Kind::InvalidName, 0, "invalid lock name \"" + std::string(name) + "\""};
}

bool valid_part(std::string_view text) {
    // The explicit length 3 keeps the NUL in the set; built from the literal alone, the view would
    // stop at that NUL and be empty.
    return text.find_first_of(std::string_view("\0/\\", 3)) == std::string_view::npos;
}

bool writable_folder(const char* folder) {
    struct stat st {};
    // A folder counts only if it is a directory this process may both write into and search, which
    // creating a file there needs.
    return ::stat(folder, &st) == 0 && S_ISDIR(st.st_mode) && ::access(folder, W_OK | X_OK) == 0;
}

constexpr std::array<const char*, 2> kFolders = {"/run/lock", "/tmp"};

}  // namespace detail_named_lock

using namespace detail_named_lock;

std::string system_wide_name(std::string_view name) {
    const char* prefix = std::getenv("TESSEL_NAMESPACE");
    return std::string(prefix ? prefix : "") + std::string(name);
}

std::expected<NamedLock, NamedLockError> NamedLock::open(std::string_view name) {
    if (name.empty() || !valid_part(name)) return std::unexpected(invalid_name(name));
    const std::string full = system_wide_name(name);
    // The name itself has already passed, so a failure here comes from the prefix, for example one
    // holding a slash.
    if (!valid_part(full))
        return std::unexpected(NamedLockError{NamedLockError::Kind::InvalidName, 0,
                                              "invalid name prefix in TESSEL_NAMESPACE"});
    return open_file("tessel." + full + ".lock");
}

std::expected<NamedLock, NamedLockError> NamedLock::open_system_wide(std::string_view system_name) {
    if (system_name.empty() || !valid_part(system_name)) return std::unexpected(invalid_name(system_name));
    return open_file("tessel." + std::string(system_name) + ".lock");
}

std::expected<NamedLock, NamedLockError> NamedLock::open_file(const std::string& file) {
    // A lock that exists is used where it is, whoever made it.
    for (const char* folder : kFolders) {
        std::filesystem::path path = std::filesystem::path(folder) / file;
        // With O_NOFOLLOW, a symbolic link standing at the lock path fails to open instead of
        // being followed.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) return NamedLock(fd, std::move(path));
        // Any error other than a missing file ends the search, so a file that exists but cannot be
        // opened is never replaced by a new one further on.
        if (errno != ENOENT) return std::unexpected(system_error(errno, "cannot open " + path.string()));
    }
    // Otherwise it is made in the first folder this process may write to.
    int last_error = ENOENT;
    for (const char* folder : kFolders) {
        if (!writable_folder(folder)) continue;
        std::filesystem::path path = std::filesystem::path(folder) / file;
        // O_EXCL makes creation fail with EEXIST if another process made the file after the search
        // above.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            ::fchmod(fd, 0644);  // readable for every user whatever the umask
            return NamedLock(fd, std::move(path));
        }
        if (errno == EEXIST) {  // made meanwhile by another process
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd >= 0) return NamedLock(fd, std::move(path));
        }
        // last_error keeps the errno of the last folder tried; if no folder is writable, it stays
        // ENOENT.
        last_error = errno;
    }
    return std::unexpected(system_error(last_error, "cannot create the lock file " + file));
}

NamedLock::NamedLock(NamedLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), owned_(std::exchange(other.owned_, false)) {}

NamedLock& NamedLock::operator=(NamedLock&& other) noexcept {
    if (this != &other) {
        // Closing the old descriptor first drops any lock this object held before it takes over
        // the other's.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        owned_ = std::exchange(other.owned_, false);
    }
    return *this;
}

NamedLock::~NamedLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the only descriptor drops the lock
}

std::expected<bool, NamedLockError> NamedLock::try_lock() {
    // A lock this object already holds is reported as taken without calling flock again.
    if (owned_) return true;
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            owned_ = true;
            return true;
        }
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return false;
        return std::unexpected(system_error(errno, "cannot lock " + path_.string()));
    }
}

void NamedLock::unlock() {
    if (!owned_) return;
    ::flock(fd_, LOCK_UN);
    owned_ = false;
}

}  // namespace platform
