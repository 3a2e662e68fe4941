#pragma once
// A transport that hands the link session's bytes straight to an emulated register in the same
// process and gives its answers back: the register's behaviour without a pty or threads.
//
// Answers are available as soon as the request has been written; delays and pacing of the line
// are not imitated. A read with nothing to give sleeps its time-out on the clock (instant with
// platform::SkippingClock) and reports timed out, as a silent line does.

#include <chrono>
#include <cstddef>
#include <deque>

#include "kkt_emulator/emulator.hpp"
#include "platform/clock.hpp"
#include "platform/transport.hpp"

namespace kkt_emulator {

class LoopbackTransport final : public platform::Transport {
public:
    // `emulator` and `clock` must outlive the transport.
    LoopbackTransport(Emulator& emulator, platform::Clock& clock) : emulator_(emulator), clock_(clock) {}

    std::expected<void, platform::TransportError> open(std::chrono::nanoseconds timeout) override;
    std::expected<void, platform::TransportError> set_timeout(std::chrono::nanoseconds timeout) override;
    void close() override;
    bool is_open() const override { return open_; }

    std::expected<std::size_t, platform::IoError> read(std::span<std::uint8_t> buffer) override;
    std::expected<std::size_t, platform::IoError> write(std::span<const std::uint8_t> bytes) override;
    std::expected<void, platform::IoError> flush() override;
    std::expected<void, platform::IoError> discard_input() override;

    // The next `count` opens fail as a missing port does.
    void fail_opens(int count) { failing_opens_ = count; }
    int opens() const { return opens_; }
    int closes() const { return closes_; }

private:
    Emulator& emulator_;
    platform::Clock& clock_;
    bool open_ = false;
    std::chrono::nanoseconds timeout_{std::chrono::milliseconds(100)};
    std::deque<std::uint8_t> pending_;
    int failing_opens_ = 0;
    int opens_ = 0;
    int closes_ = 0;
};

}  // namespace kkt_emulator
