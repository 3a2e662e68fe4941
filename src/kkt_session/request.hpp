#pragma once
// What the command layer hands to the link session and what it gets back.

#include <chrono>
#include <cstdint>
#include <vector>

namespace kkt_session {

struct Request {
    // Low byte the class (0x01 register, 0x02 fiscal drive, 0x03 printer), high byte the code.
    std::uint16_t command = 0;
    std::vector<std::uint8_t> payload;
    std::chrono::nanoseconds write_timeout = std::chrono::seconds(5);
    std::chrono::nanoseconds read_timeout = std::chrono::seconds(5);

    std::uint8_t klass() const { return static_cast<std::uint8_t>(command & 0xFF); }
    std::uint8_t code() const { return static_cast<std::uint8_t>(command >> 8); }
};

// The accepted answer. `klass` is the reply class: 0 a normal answer, 4 a failed exchange of the
// register with its fiscal drive, others as the command defines them.
struct Response {
    std::uint8_t klass = 0;
    std::uint8_t code = 0;
    std::vector<std::uint8_t> payload;

    friend bool operator==(const Response&, const Response&) = default;
};

}  // namespace kkt_session
