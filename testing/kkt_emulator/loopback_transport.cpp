/*
 * Keeps the transport's state between calls: write hands the bytes to the emulator at once and
 * queues all it answers in pending_, and read drains that queue. Every call but open and close
 * fails while the transport is not open. Each successful open and every close empty pending_, so
 * answers never carry over into the next session. The open and close counters and the scripted
 * open failures let tests follow reconnections.
 */
#include "kkt_emulator/loopback_transport.hpp"

#include <algorithm>

namespace kkt_emulator {

std::expected<void, platform::TransportError> LoopbackTransport::open(std::chrono::nanoseconds) {
    if (failing_opens_ > 0) {
        --failing_opens_;
        // Error number 2 is the errno of a missing file, as opening an absent device reports.
        const platform::IoError missing{platform::IoErrorKind::not_found, "No such file or directory", 2};
        return std::unexpected(platform::TransportError{missing.message, missing});
    }
    // Only successful opens are counted.
    ++opens_;
    open_ = true;
    pending_.clear();
    return {};
}

std::expected<void, platform::TransportError> LoopbackTransport::set_timeout(std::chrono::nanoseconds timeout) {
    if (!open_) {
        const auto error = platform::not_connected_error();
        return std::unexpected(platform::TransportError{error.message, error});
    }
    timeout_ = timeout;
    return {};
}

void LoopbackTransport::close() {
    // A close of a transport that is already closed is not counted.
    if (open_) ++closes_;
    open_ = false;
    pending_.clear();
}

std::expected<std::size_t, platform::IoError> LoopbackTransport::read(std::span<std::uint8_t> buffer) {
    if (!open_) return std::unexpected(platform::not_connected_error());
    // An empty buffer returns at once, even when nothing is queued.
    if (buffer.empty()) return 0;
    if (pending_.empty()) {
        // Sleeping the whole time-out on the clock lets the session's time advance as it would on
        // a silent line.
        clock_.sleep_for(timeout_);
        return std::unexpected(platform::timed_out_error());
    }
    // A small buffer takes a prefix; the rest stays queued in order for the next read.
    const auto n = std::min(buffer.size(), pending_.size());
    std::copy_n(pending_.begin(), n, buffer.begin());
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

std::expected<std::size_t, platform::IoError> LoopbackTransport::write(std::span<const std::uint8_t> bytes) {
    if (!open_) return std::unexpected(platform::not_connected_error());
    // Every output of the emulator is queued in order, and the whole write always counts as sent.
    for (const auto& output : emulator_.receive(bytes)) pending_.insert(pending_.end(), output.bytes.begin(), output.bytes.end());
    return bytes.size();
}

std::expected<void, platform::IoError> LoopbackTransport::flush() {
    if (!open_) return std::unexpected(platform::not_connected_error());
    return {};
}

// Drops answers not yet read.
std::expected<void, platform::IoError> LoopbackTransport::discard_input() {
    if (!open_) return std::unexpected(platform::not_connected_error());
    pending_.clear();
    return {};
}

}  // namespace kkt_emulator
