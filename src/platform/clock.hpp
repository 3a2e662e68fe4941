#pragma once
// A monotonic clock with a sleep, behind an interface, so that waits of the register link can be
// skipped in tests instead of slept.

#include <chrono>
#include <mutex>
#include <vector>

namespace platform {

class Clock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual time_point now() const = 0;
    // Blocks the calling thread for `duration` (or lets the clock pretend it did).
    virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};

// The system's monotonic clock with real sleeps; one object for the whole program.
Clock& steady_clock();

// For tests: a real monotonic clock whose sleeps return at once and move its time forward by the
// time they would have slept, so deadlines still pass while busy waits cost nothing. Safe to use
// from several threads.
class SkippingClock final : public Clock {
public:
    time_point now() const override;
    void sleep_for(std::chrono::nanoseconds duration) override;
    // Every sleep asked for, in order.
    std::vector<std::chrono::nanoseconds> sleeps() const;

private:
    mutable std::mutex mutex_;
    std::chrono::nanoseconds skipped_{0};
    std::vector<std::chrono::nanoseconds> sleeps_;
};

}  // namespace platform
