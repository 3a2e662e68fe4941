/*
 * Gives a serial tty to the transport layer. open resolves and checks the configured name, opens
 * it non-blocking, and checks the opened descriptor again. It then takes exclusive use with
 * TIOCEXCL and configures raw 8N1 at the chosen rate. Only after all of that does it replace any
 * earlier descriptor. read and write wait with poll, using timeouts that set_timeout changes, and
 * close drops exclusive use before closing.
 */
#include "platform/serial_transport.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <optional>
#include <utility>

#include "platform/serial_port_name.hpp"

namespace platform {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

std::optional<speed_t> speed_of(std::uint32_t baud) {
    // Only these rates are accepted; any other baud gives nullopt, which configure reports as
    // invalid_input.
    static constexpr std::array<std::pair<std::uint32_t, speed_t>, 15> kSpeeds{{
        {50, B50},       {110, B110},     {300, B300},     {600, B600},       {1200, B1200},
        {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200},   {38400, B38400},
        {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
    }};
    for (auto [rate, speed] : kSpeeds) {
        if (rate == baud) return speed;
    }
    return std::nullopt;
}

TransportError transport_error(IoError io) {
    // The message is copied out before io is moved into the result.
    auto msg = io.message;
    return TransportError{std::move(msg), std::move(io)};
}

TransportError transport_error_from_errno(int err) { return transport_error(io_error_from_errno(err)); }

void close_fd(int fd) {
    ::ioctl(fd, TIOCNXCL);  // the pty of a test peer outlives us; leave it open to the next user
    ::close(fd);
}

// Raw 8N1, no flow control of any kind, reads that wait for one byte.
std::expected<void, TransportError> configure(int fd, std::uint32_t baud) {
    const auto speed = speed_of(baud);
    if (!speed) {
        return std::unexpected(transport_error(
            IoError{IoErrorKind::invalid_input, "unsupported baud rate " + std::to_string(baud), 0}));
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return std::unexpected(transport_error_from_errno(errno));
    ::cfmakeraw(&tio);
    // Clears the size, parity, two-stop-bit and hardware flow control bits. CS8 then sets 8 data
    // bits, CLOCAL ignores the modem lines, and CREAD enables the receiver.
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // A read waits for at least one byte with no byte timer; timeouts come from poll instead.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, *speed) != 0 || ::cfsetospeed(&tio, *speed) != 0 ||
        ::tcsetattr(fd, TCSANOW, &tio) != 0) {
        return std::unexpected(transport_error_from_errno(errno));
    }
    ::tcflush(fd, TCIOFLUSH);  // nothing from before our time is an answer of ours
    return {};
}

// Waits for `events` on fd for up to timeout_ms (-1: no limit), restarting after signals with
// the time that is left. False when the time ran out.
std::expected<bool, IoError> wait_for(int fd, short events, int timeout_ms) {
    const auto deadline = steady_clock::now() + milliseconds(timeout_ms);
    for (;;) {
        int wait_ms = timeout_ms;
        if (timeout_ms >= 0) {
            // Rounded up, so 0.4 ms left waits 1 ms instead of 0. If a signal arrives 30 ms into a
            // 100 ms wait, the next wait is 70 ms.
            const auto left = std::chrono::ceil<milliseconds>(deadline - steady_clock::now()).count();
            // Time already past gives 0, and poll then only checks once without waiting.
            wait_ms = static_cast<int>(std::max<long long>(0, left));
        }
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, wait_ms);
        // A positive count also covers error or hang-up events, which the following read or write
        // then reports.
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return std::unexpected(io_error_from_errno(errno));
    }
}

}  // namespace

SerialTransport::SerialTransport(std::string port_name, std::uint32_t baud_rate)
    : port_name_(std::move(port_name)), baud_rate_(baud_rate) {}

SerialTransport::~SerialTransport() { close(); }

std::expected<void, TransportError> SerialTransport::open(std::chrono::nanoseconds /*timeout*/) {
    auto path = resolve_serial_port(port_name_);
    if (!path) return std::unexpected(transport_error(std::move(path.error())));

    // O_NONBLOCK lets reads and writes be timed by poll. O_NOCTTY keeps the port from becoming
    // this process's controlling terminal.
    const int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(transport_error_from_errno(errno));

    // The path was checked before opening; check what was opened, in case it changed meanwhile.
    struct stat st {};
    // isatty also rules out character devices that are no terminals.
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !::isatty(fd)) {
        ::close(fd);
        return std::unexpected(transport_error(not_a_serial_port(port_name_)));
    }
    // Exclusive mode refuses further opens of this tty while the descriptor is held.
    if (::ioctl(fd, TIOCEXCL) != 0) {
        const int err = errno;
        ::close(fd);
        return std::unexpected(transport_error_from_errno(err));
    }
    if (auto configured = configure(fd, baud_rate_); !configured) {
        // close_fd also undoes the exclusive mode set above; the earlier failures used plain close
        // because it was not yet set.
        close_fd(fd);
        return configured;
    }

    // The old descriptor is closed only now, so a failed open leaves the previous connection
    // untouched.
    close();
    fd_ = fd;
    // Until set_timeout: reads wait 100 ms, writes without limit.
    read_timeout_ms_ = 100;
    write_timeout_ms_ = -1;
    return {};
}

std::expected<void, TransportError> SerialTransport::set_timeout(std::chrono::nanoseconds timeout) {
    if (fd_ < 0) return std::unexpected(transport_error(not_connected_error()));
    const auto ms = std::chrono::duration_cast<milliseconds>(timeout).count();
    // duration_cast truncates, so 1.5 ms becomes 1. Negative values become 0 (no wait) and huge
    // ones INT_MAX, so after this call writes are never unlimited.
    const int clamped = static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
    read_timeout_ms_ = clamped;
    write_timeout_ms_ = clamped;
    return {};
}

void SerialTransport::close() {
    if (fd_ < 0) return;
    close_fd(fd_);
    fd_ = -1;
}

std::expected<std::size_t, IoError> SerialTransport::read(std::span<std::uint8_t> buffer) {
    if (fd_ < 0) return std::unexpected(not_connected_error());
    // An empty buffer returns 0 at once, without waiting for data.
    if (buffer.empty()) return 0;
    for (;;) {
        auto ready = wait_for(fd_, POLLIN, read_timeout_ms_);
        if (!ready) return std::unexpected(std::move(ready.error()));
        if (!*ready) return std::unexpected(timed_out_error());
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        // Each new round waits the full read timeout again, so the total wait can exceed it.
        if (errno == EAGAIN || errno == EINTR) continue;  // woken without data: wait again
        return std::unexpected(io_error_from_errno(errno));
    }
}

std::expected<std::size_t, IoError> SerialTransport::write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) return std::unexpected(not_connected_error());
    if (bytes.empty()) return 0;
    // One deadline for the whole call, however many waits it takes.
    const auto deadline = steady_clock::now() + milliseconds(write_timeout_ms_);
    for (;;) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        // A partial count is returned as it is; the caller writes the rest.
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return std::unexpected(io_error_from_errno(errno));
        int wait_ms = -1;
        if (write_timeout_ms_ >= 0) {
            const auto left = std::chrono::ceil<milliseconds>(deadline - steady_clock::now()).count();
            // When time runs out, 0 bytes written is returned, not an error.
            if (left <= 0) return 0;
            wait_ms = static_cast<int>(left);
        }
        auto ready = wait_for(fd_, POLLOUT, wait_ms);
        if (!ready) return std::unexpected(std::move(ready.error()));
        if (!*ready) return 0;
    }
}

std::expected<void, IoError> SerialTransport::flush() {
    if (fd_ < 0) return std::unexpected(not_connected_error());
    // tcdrain waits until the queued output has been sent, and it is restarted after signals.
    while (::tcdrain(fd_) != 0) {
        if (errno != EINTR) return std::unexpected(io_error_from_errno(errno));
    }
    return {};
}

std::expected<void, IoError> SerialTransport::discard_input() {
    if (fd_ < 0) return std::unexpected(not_connected_error());
    // TCIFLUSH drops only bytes received and not yet read; pending output stays.
    if (::tcflush(fd_, TCIFLUSH) != 0) return std::unexpected(io_error_from_errno(errno));
    return {};
}

}  // namespace platform
