#pragma once
// An exclusive lock on a whole file, held while the object lives: the service's
// "instance.lock" in its data folder. The file's content is never read or written; a file left
// by an earlier run is locked again as it is.

#include <expected>
#include <filesystem>
#include <string>

namespace platform {

struct FileLockError {
    enum class Kind {
        Open,  // the file cannot be opened or created
        Held,  // another holder has the lock
        System,
    };
    Kind kind;
    int code = 0;  // errno
    std::string message;
};

class FileLock {
public:
    // Opens `path` (read-only when it exists; otherwise it is created empty) and locks it
    // without waiting. On a failure the file is closed again.
    static std::expected<FileLock, FileLockError> acquire(const std::filesystem::path& path);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    ~FileLock();  // closing releases the lock
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Closes the file now.
    void release();
    bool held() const { return fd_ >= 0; }

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace platform
