/*
 * Checks that the real clock truly sleeps, and that SkippingClock advances by each sleep without
 * waiting while recording every duration.
 */
#include "platform/clock.hpp"

#include <gtest/gtest.h>

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(SteadyClock, SleepsForReal) {
    auto& clock = steady_clock();
    const auto start = clock.now();
    clock.sleep_for(20ms);
    EXPECT_GE(clock.now() - start, 20ms);
}

TEST(SkippingClock, SleepsMoveItsTimeWithoutWaiting) {
    SkippingClock clock;
    const auto real_start = std::chrono::steady_clock::now();
    const auto start = clock.now();
    clock.sleep_for(500ms);
    clock.sleep_for(500ms);
    EXPECT_GE(clock.now() - start, 1s);
    // The two 500 ms sleeps moved the clock by 1 s, yet under 400 ms of real time passed.
    EXPECT_LT(std::chrono::steady_clock::now() - real_start, 400ms);
    EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::nanoseconds>{500ms, 500ms}));
}

}  // namespace
}  // namespace platform
