/*
 * Supplies the one real clock for the whole program, and a test clock whose sleeps only add to an
 * offset that now() includes. Every SkippingClock member takes the same mutex, so threads see
 * consistent times and sleeps.
 */
#include "platform/clock.hpp"

#include <thread>

namespace platform {

namespace {

class SteadyClock final : public Clock {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::nanoseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

Clock& steady_clock() {
    // A function-local static, built once on first call and shared by every caller.
    static SteadyClock clock;
    return clock;
}

Clock::time_point SkippingClock::now() const {
    std::lock_guard lock(mutex_);
    return std::chrono::steady_clock::now() + skipped_;
}

void SkippingClock::sleep_for(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    skipped_ += duration;
    sleeps_.push_back(duration);
}

std::vector<std::chrono::nanoseconds> SkippingClock::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

}  // namespace platform
