#pragma once
// For tests of system-wide objects: while a TestNamespace lives, TESSEL_NAMESPACE holds a prefix
// of its own (process id and a counter), so parallel test runs and a running service never meet
// its objects, and the programs a test starts inherit it. On destruction every shared-memory
// object under the prefix is removed, whatever the test's outcome, and the old value returns.

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace platform::testing {

// Removes every shared-memory object whose name starts with `prefix` (a service killed by a test
// leaves its mappings behind: only a clean stop removes them).
inline void remove_mappings(const std::string& prefix) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error))
        if (entry.path().filename().string().starts_with(prefix)) std::filesystem::remove(entry.path(), error);
}

class TestNamespace {
public:
    TestNamespace() {
        static std::atomic<int> counter{0};
        prefix_ = "tessel-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-";
        if (const char* old = std::getenv("TESSEL_NAMESPACE")) old_ = old;
        ::setenv("TESSEL_NAMESPACE", prefix_.c_str(), 1);
    }
    ~TestNamespace() {
        remove_mappings();
        if (old_) ::setenv("TESSEL_NAMESPACE", old_->c_str(), 1);
        else ::unsetenv("TESSEL_NAMESPACE");
    }
    TestNamespace(const TestNamespace&) = delete;
    TestNamespace& operator=(const TestNamespace&) = delete;

    const std::string& prefix() const { return prefix_; }

    // Removes the shared-memory objects under the prefix now.
    void remove_mappings() const { testing::remove_mappings(prefix_); }
    // Whether the object `name` (without the prefix) exists.
    bool mapping_exists(const std::string& name) const {
        std::error_code error;
        return std::filesystem::exists("/dev/shm/" + prefix_ + name, error);
    }

private:
    std::string prefix_;
    std::optional<std::string> old_;
};

// While it lives, TESSEL_NAMESPACE holds `value`, or is unset when there is none; the old value
// returns on destruction. For a process that must look at system-wide objects from another name
// space than its own (nothing is removed: the objects belong to others).
class NameSpaceAs {
public:
    explicit NameSpaceAs(const std::optional<std::string>& value) {
        if (const char* old = std::getenv("TESSEL_NAMESPACE")) old_ = old;
        if (value) ::setenv("TESSEL_NAMESPACE", value->c_str(), 1);
        else ::unsetenv("TESSEL_NAMESPACE");
    }
    ~NameSpaceAs() {
        if (old_) ::setenv("TESSEL_NAMESPACE", old_->c_str(), 1);
        else ::unsetenv("TESSEL_NAMESPACE");
    }
    NameSpaceAs(const NameSpaceAs&) = delete;
    NameSpaceAs& operator=(const NameSpaceAs&) = delete;

private:
    std::optional<std::string> old_;
};

}  // namespace platform::testing
