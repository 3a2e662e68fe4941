#pragma once
// For tests: an emulated register wired to a link session in the same process, with a clock whose
// waits cost nothing, and helpers to script its answers and see what it received.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kkt_commands/error.hpp"
#include "kkt_emulator/emulator.hpp"
#include "kkt_emulator/loopback_transport.hpp"
#include "kkt_session/session.hpp"
#include "platform/clock.hpp"
#include "util/log_capture.hpp"

namespace kkt_commands {

// Failed expectations show errors by their debug form.
inline void PrintTo(const KktCommandError& error, std::ostream* out) { *out << error.debug_string(); }

}  // namespace kkt_commands

namespace kkt_commands::testing {

using Bytes = std::vector<std::uint8_t>;

class TestRegister {
public:
    explicit TestRegister(kkt_emulator::State state = {},
                          kkt_emulator::CommandTable commands = kkt_emulator::CommandTable::standard())
        : emulator(std::move(state), std::move(commands)),
          transport_(new kkt_emulator::LoopbackTransport(emulator, clock)),
          session_(std::unique_ptr<platform::Transport>(transport_), clock),
          open_(session_.open(std::chrono::seconds(5)).value()) {}

    kkt_emulator::Emulator emulator;
    platform::SkippingClock clock;

    kkt_session::OpenSession& link() { return open_; }
    kkt_emulator::LoopbackTransport& transport() { return *transport_; }

    // The next request gets this answer instead of the register's own.
    void reply(std::uint8_t klass, std::uint8_t code, Bytes payload = {}) {
        emulator.inject({kkt_emulator::FaultKind::reply, 0, {}, false, {0, klass, code, std::move(payload)}});
    }
    // The next `count` requests are answered as usual (to reach a later request with a fault).
    void pass(int count) {
        for (int i = 0; i < count; ++i) emulator.inject({kkt_emulator::FaultKind::none});
    }
    // The next request gets no answer: the exchange times out.
    void silence() { emulator.inject({kkt_emulator::FaultKind::silence}); }

    std::vector<kkt_emulator::RequestFrame> requests() const { return emulator.received(); }
    std::vector<std::uint16_t> commands() const {
        std::vector<std::uint16_t> out;
        for (const auto& r : emulator.received()) out.push_back(r.command);
        return out;
    }
    // The payloads of the requests with `command`, in order.
    std::vector<Bytes> payloads_of(std::uint16_t command) const {
        std::vector<Bytes> out;
        for (const auto& r : emulator.received()) {
            if (r.command == command) out.push_back(r.payload);
        }
        return out;
    }
    kkt_emulator::State state() const { return emulator.state(); }

private:
    kkt_emulator::LoopbackTransport* transport_;  // owned by the session
    kkt_session::Session session_;
    kkt_session::OpenSession open_;
};

using util::log::LogCapture;

// Bytes from hex digit pairs, blanks allowed.
inline Bytes hex(std::string_view text) {
    Bytes out;
    int nibble = -1;
    for (const char c : text) {
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        if (v < 0) continue;
        if (nibble < 0) {
            nibble = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(nibble << 4 | v));
            nibble = -1;
        }
    }
    return out;
}

}  // namespace kkt_commands::testing
