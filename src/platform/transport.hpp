#pragma once
// The byte stream to the register and its errors.
//
// A Transport is opened, given a time-out, read and written, and closed again; the link session
// owns one and is its only caller. Reads and writes report IoError values; open and set_timeout
// report TransportError values that carry the IoError beneath them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace platform {

enum class IoErrorKind {
    not_connected,  // the transport is closed
    timed_out,      // nothing arrived (or could be sent) within the time-out
    not_found,      // the port does not exist or cannot be used (missing, busy, access denied)
    invalid_input,  // a port name that names no serial device
    write_zero,     // a write sent nothing before its time-out
    interrupted,    // a system call was interrupted; write_all repeats it
    other,
};

struct IoError {
    IoErrorKind kind = IoErrorKind::other;
    std::string message;
    int os_code = 0;  // errno when the error came from the system, else 0

    friend bool operator==(const IoError&, const IoError&) = default;
};

// The I/O error of a failed system call: errno's kind and its strerror text.
IoError io_error_from_errno(int os_code);
IoError not_connected_error();
IoError timed_out_error();

// Failure of open or set_timeout. Its text is `msg` alone.
struct TransportError {
    std::string msg;
    IoError source;

    friend bool operator==(const TransportError&, const TransportError&) = default;
};

class Transport {
public:
    virtual ~Transport() = default;

    // Opens the device. `timeout` bounds the opening where the device can use it (a serial
    // port opens at once and ignores it). A failed open leaves an earlier open device in place.
    virtual std::expected<void, TransportError> open(std::chrono::nanoseconds timeout) = 0;
    // The time-out of every later read and write; fails with not connected when closed.
    virtual std::expected<void, TransportError> set_timeout(std::chrono::nanoseconds timeout) = 0;
    // Closing a closed transport does nothing.
    virtual void close() = 0;
    virtual bool is_open() const = 0;

    // One read: waits up to the time-out for the first byte and returns what is there (at least
    // one byte). A time-out is the error timed_out, never 0; 0 means the other end is gone.
    // An empty buffer gives 0 at once.
    virtual std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buffer) = 0;
    // One write of as much of `bytes` as the device takes; 0 when the time-out passed first.
    virtual std::expected<std::size_t, IoError> write(std::span<const std::uint8_t> bytes) = 0;
    // Waits until everything written has left.
    virtual std::expected<void, IoError> flush() = 0;
    // Drops whatever was received and not read yet.
    virtual std::expected<void, IoError> discard_input() = 0;

    // write() until every byte is sent; a write of 0 bytes fails with write_zero.
    std::expected<void, IoError> write_all(std::span<const std::uint8_t> bytes);
};

}  // namespace platform
