#pragma once
// The register's wired serial port over termios.
//
// The line is raw 8N1 without flow control at `baud_rate` (19200 unless told otherwise), opened
// exclusively (TIOCEXCL) so no other program can share it while the service holds it. Reads and
// writes are single system calls bounded by poll(): a read returns as soon as one byte is there,
// so an answer can be decoded while it arrives.

#include <cstdint>
#include <string>

#include "platform/transport.hpp"

namespace platform {

class SerialTransport final : public Transport {
public:
    // Nothing is opened here; `port_name` is checked by open() (see serial_port_name.hpp).
    explicit SerialTransport(std::string port_name, std::uint32_t baud_rate = 19200);
    ~SerialTransport() override;
    SerialTransport(const SerialTransport&) = delete;
    SerialTransport& operator=(const SerialTransport&) = delete;

    const std::string& port_name() const { return port_name_; }
    std::uint32_t baud_rate() const { return baud_rate_; }

    // Refuses names that are no serial device (invalid_input) and missing or busy ports
    // (not_found) with the system's text. Until the first set_timeout a read waits at most
    // 100 ms and a write has no time-out.
    std::expected<void, TransportError> open(std::chrono::nanoseconds timeout) override;
    // Whole milliseconds of `timeout`, the fraction dropped.
    std::expected<void, TransportError> set_timeout(std::chrono::nanoseconds timeout) override;
    void close() override;
    bool is_open() const override { return fd_ >= 0; }

    std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buffer) override;
    std::expected<std::size_t, IoError> write(std::span<const std::uint8_t> bytes) override;
    std::expected<void, IoError> flush() override;
    std::expected<void, IoError> discard_input() override;

    // The time-out in effect, in milliseconds; -1 means none (writes right after open).
    int read_timeout_ms() const { return read_timeout_ms_; }
    int write_timeout_ms() const { return write_timeout_ms_; }

private:
    std::string port_name_;
    std::uint32_t baud_rate_;
    int fd_ = -1;
    int read_timeout_ms_ = 100;
    int write_timeout_ms_ = -1;
};

}  // namespace platform
