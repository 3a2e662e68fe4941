/*
 * Tests SerialTransport against a pseudo-terminal. The fixture links a temporary name to the pty's
 * slave side, and the transport opens that link. Each test checks what open() applied by reading
 * the slave's termios and its exclusive flag through the fixture's own slave descriptor. It then
 * exchanges bytes from the master side with read_master and write_master. The tests cover the line
 * settings, refused names, a failed second open, operations on a closed transport, millisecond
 * time-outs, early-returning reads, flushing, and the dropping of stale input by discard_input()
 * and by open().
 */
#include "platform/serial_transport.hpp"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/test_pty.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Collects at least `want` bytes from the master side, or whatever arrived when two seconds have
// passed. A short result makes the caller's equality check fail instead of looping forever. The
// deadline is checked only between reads.
Bytes read_master(int fd, std::size_t want) {
    Bytes out;
    std::array<std::uint8_t, 256> buf{};
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (out.size() < want && std::chrono::steady_clock::now() < deadline) {
        const auto n = ::read(fd, buf.data(), buf.size());
        // A read that returns 0 or an error adds nothing, and the loop tries again until the count
        // or the deadline is reached.
        if (n > 0) out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    return out;
}

void write_master(int fd, const Bytes& bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

class SerialTransportTest : public ::testing::Test {
protected:
    testing::Pty pty;
    testing::TempDir dir;
    std::filesystem::path link = dir.path / "kkt";

    // Every test opens the port through this link rather than the pty path itself, so open() must
    // accept a symbolic link that resolves to a terminal.
    void SetUp() override { std::filesystem::create_symlink(pty.slave_path, link); }
};

TEST_F(SerialTransportTest, OpensTheLinkedPortRaw8N1WithoutFlowControlExclusively) {
    SerialTransport transport(link.string());
    EXPECT_EQ(transport.baud_rate(), 19200u);
    EXPECT_FALSE(transport.is_open());
    ASSERT_TRUE(transport.open(5s));
    EXPECT_TRUE(transport.is_open());

    termios tio{};
    // The slave descriptor and the transport's descriptor refer to the same terminal, so these
    // attributes are the ones open() set.
    ASSERT_EQ(::tcgetattr(pty.slave, &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), B19200);
    EXPECT_EQ(::cfgetispeed(&tio), B19200);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // No parity, one stop bit and no RTS/CTS flow control.
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // No XON/XOFF flow control and no carriage-return or newline translation on input.
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);

    int exclusive = 0;
    ASSERT_EQ(::ioctl(pty.slave, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    transport.close();
    // Queried again through the fixture's slave descriptor, which stays open after the transport's
    // own descriptor is closed.
    ASSERT_EQ(::ioctl(pty.slave, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "the port must be left open to its next user";
}

TEST_F(SerialTransportTest, RefusesNamesThatAreNoSerialPortAndMissingPorts) {
    // The file exists but is not a terminal, so it is refused as invalid_input with the
    // transport's own text. The missing path below is refused as not_found with the system's text
    // for that errno.
    SerialTransport passwd("/etc/passwd");
    auto refused = passwd.open(5s);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().source.kind, IoErrorKind::invalid_input);
    EXPECT_EQ(refused.error().msg, "Порт \"/etc/passwd\" не является последовательным портом");
    EXPECT_FALSE(passwd.is_open());

    SerialTransport missing((dir.path / "nothing").string());
    auto absent = missing.open(5s);
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().source.kind, IoErrorKind::not_found);
    EXPECT_EQ(absent.error().msg, "No such file or directory");
    EXPECT_FALSE(missing.is_open());
}

TEST_F(SerialTransportTest, AFailedSecondOpenKeepsTheFirstPortUsable) {
    SerialTransport transport(link.string());
    ASSERT_TRUE(transport.open(5s));
    // Removing the link makes the second open fail at name lookup. The checks after it show the
    // first descriptor is still open and still carries writes to the master.
    std::filesystem::remove(link);
    ASSERT_FALSE(transport.open(5s));
    ASSERT_TRUE(transport.is_open());
    const Bytes frame{0x02, 0x01, 0x03};
    ASSERT_TRUE(transport.write_all(frame));
    EXPECT_EQ(read_master(pty.master, 3), frame);
}

TEST_F(SerialTransportTest, ClosedTransportRefusesEveryOperation) {
    SerialTransport transport(link.string());
    std::array<std::uint8_t, 4> buf{};
    // None of these calls was preceded by open(). set_timeout reports a TransportError whose
    // `source` carries the IoError kind, whereas the I/O calls return the IoError directly.
    EXPECT_EQ(transport.read(buf).error().kind, IoErrorKind::not_connected);
    EXPECT_EQ(transport.write(buf).error().kind, IoErrorKind::not_connected);
    EXPECT_EQ(transport.flush().error().kind, IoErrorKind::not_connected);
    auto timeout = transport.set_timeout(5s);
    ASSERT_FALSE(timeout);
    EXPECT_EQ(timeout.error().msg, "not connected");
    EXPECT_EQ(timeout.error().source.kind, IoErrorKind::not_connected);

    ASSERT_TRUE(transport.open(5s));
    transport.close();
    transport.close();  // twice: nothing happens
    EXPECT_FALSE(transport.is_open());
    EXPECT_EQ(transport.set_timeout(5s).error().msg, "not connected");
}

TEST_F(SerialTransportTest, TimeOutsInWholeMilliseconds) {
    SerialTransport transport(link.string());
    ASSERT_TRUE(transport.open(5s));
    EXPECT_EQ(transport.read_timeout_ms(), 100);
    EXPECT_EQ(transport.write_timeout_ms(), -1);
    // 2000900 µs is 2000.9 ms and truncates to 2000. 999999 ns is just under one millisecond and
    // becomes 0. Both the read and the write time-out take the same value.
    const std::pair<std::chrono::nanoseconds, int> cases[] = {
        {5s, 5000}, {2000900us, 2000}, {1500ms, 1500}, {999999ns, 0}};
    for (auto [timeout, ms] : cases) {
        ASSERT_TRUE(transport.set_timeout(timeout));
        EXPECT_EQ(transport.read_timeout_ms(), ms);
        EXPECT_EQ(transport.write_timeout_ms(), ms);
    }
}

TEST_F(SerialTransportTest, ReadReturnsOnTheFirstByteAndTimesOutWithAnErrorNeverZero) {
    SerialTransport transport(link.string());
    ASSERT_TRUE(transport.open(5s));
    std::array<std::uint8_t, 1545> buf{};
    // An empty buffer returns 0 at once and never reaches the time-out path.
    EXPECT_EQ(transport.read(std::span<std::uint8_t>()).value(), 0u);

    ASSERT_TRUE(transport.set_timeout(80ms));
    const auto start = std::chrono::steady_clock::now();
    auto nothing = transport.read(buf);
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().kind, IoErrorKind::timed_out);
    EXPECT_EQ(nothing.error().message, "Operation timed out");
    // The lower bound shows the read waited the full 80 ms before reporting timed_out. The upper
    // bound leaves room for scheduling delay.
    EXPECT_GE(waited, 80ms);
    EXPECT_LT(waited, 1s);

    ASSERT_TRUE(transport.set_timeout(5s));
    // The byte is written 30 ms later, while the read is already waiting. Even with a 1545-byte
    // buffer and a 5 s time-out, the read must come back with that single byte.
    std::thread far_end([&] {
        std::this_thread::sleep_for(30ms);
        write_master(pty.master, {0x55});
    });
    const auto before = std::chrono::steady_clock::now();
    auto one = transport.read(buf);
    far_end.join();
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, 1u) << "a read must not wait for the buffer to fill";
    EXPECT_EQ(buf[0], 0x55);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
}

TEST_F(SerialTransportTest, WritesFlushesAndDiscardsInput) {
    SerialTransport transport(link.string());
    ASSERT_TRUE(transport.open(5s));
    ASSERT_TRUE(transport.set_timeout(200ms));
    const Bytes frame{0x02, 0x01, 0x00, 0x30, 0x1B, 0x02, 0x00, 0x00, 0x39, 0x09, 0x03};
    ASSERT_TRUE(transport.write_all(frame));
    ASSERT_TRUE(transport.flush());
    EXPECT_EQ(read_master(pty.master, frame.size()), frame);

    write_master(pty.master, {1, 2, 3});
    // Gives the three bytes time to cross the pty into the slave's input queue, so discard_input()
    // has something to drop.
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(transport.discard_input());
    std::array<std::uint8_t, 16> buf{};
    // The 200 ms time-out runs out because the discarded bytes are gone.
    EXPECT_EQ(transport.read(buf).error().kind, IoErrorKind::timed_out);

    // A byte sent after the discard is delivered normally.
    write_master(pty.master, {4});
    auto got = transport.read(buf);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 1u);
    EXPECT_EQ(buf[0], 4);
}

TEST_F(SerialTransportTest, OpeningDropsBytesThatArrivedBefore) {
    // These bytes are queued on the slave side before the transport exists. The read below times
    // out, which shows open() dropped them.
    write_master(pty.master, {9, 9, 9});
    std::this_thread::sleep_for(20ms);
    SerialTransport transport(link.string());
    ASSERT_TRUE(transport.open(5s));
    ASSERT_TRUE(transport.set_timeout(100ms));
    std::array<std::uint8_t, 16> buf{};
    EXPECT_EQ(transport.read(buf).error().kind, IoErrorKind::timed_out);
}

}  // namespace
}  // namespace platform
