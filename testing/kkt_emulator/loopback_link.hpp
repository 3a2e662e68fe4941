#pragma once
// For tests that link kkt_session: an emulator reached through the in-process transport and an
// open link session, with a skipping clock, so a test asks it commands and reads the answers.

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

#include "kkt_emulator/emulator.hpp"
#include "kkt_emulator/loopback_transport.hpp"
#include "kkt_session/session.hpp"
#include "platform/clock.hpp"

namespace kkt_emulator::testing {

class LoopbackLink {
public:
    explicit LoopbackLink(State state = {})
        : emulator(std::move(state)),
          session(std::make_unique<LoopbackTransport>(emulator, clock), clock),
          open(session.open(std::chrono::seconds(5)).value()) {}

    // The register's answer to `command`; a link failure throws.
    kkt_session::Response ask(std::uint16_t command, Bytes payload = {}) {
        return open.execute(kkt_session::Request{command, std::move(payload)}).value();
    }

    Emulator emulator;
    platform::SkippingClock clock;
    kkt_session::Session session;
    kkt_session::OpenSession open;
};

}  // namespace kkt_emulator::testing
