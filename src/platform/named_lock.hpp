#pragma once
// Locks shared by every process of the machine, found by name: a single-instance service holds
// one for its whole run, and a stop command waits until it is free.
//
// A name maps to a file "tessel.<name>.lock" in /run/lock (or /tmp where /run/lock is missing
// or not writable) that is locked with flock(). The kernel drops the lock of a holder that ends,
// so a holder that died leaves the name free. An existing file is opened read-only, so a process
// of another user can still wait on it. The files stay behind: removing one while somebody
// waits on it would split the lock in two.
//
// The environment variable TESSEL_NAMESPACE (read at every open, empty when unset) prefixes
// every system-wide name, so that parallel tests and a running service never meet.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

struct NamedLockError {
    enum class Kind {
        InvalidName,  // empty, or holds NUL, "/" or "\"
        System,       // the lock file cannot be opened or locked
    };
    Kind kind;
    int code = 0;  // errno for System
    std::string message;
};

// `name` with the TESSEL_NAMESPACE prefix: what system-wide objects are really called.
std::string system_wide_name(std::string_view name);

class NamedLock {
public:
    // Opens the lock `name`, creating it when no process has made it yet; it is not taken.
    static std::expected<NamedLock, NamedLockError> open(std::string_view name);
    // The same for a lock known by its system-wide name, prefix included (as system_wide_name
    // gave it in the process that named it): this process's TESSEL_NAMESPACE is not added.
    static std::expected<NamedLock, NamedLockError> open_system_wide(std::string_view system_name);

    NamedLock(NamedLock&& other) noexcept;
    NamedLock& operator=(NamedLock&& other) noexcept;
    ~NamedLock();  // releases the lock if held
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Takes the lock without waiting: true when this object holds it now, false when another
    // holder (another process, or another NamedLock object of this one) has it.
    std::expected<bool, NamedLockError> try_lock();
    void unlock();
    bool owns_lock() const { return owned_; }

    const std::filesystem::path& path() const { return path_; }

private:
    NamedLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    // Opens (or makes) the lock file `file` in the first folder that has or may hold it.
    static std::expected<NamedLock, NamedLockError> open_file(const std::string& file);

    int fd_ = -1;
    std::filesystem::path path_;
    bool owned_ = false;
};

}  // namespace platform
