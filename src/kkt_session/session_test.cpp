// The link session's own parts; its exchange rules are tested against the register emulator.

#include "kkt_session/session.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/serial_transport.hpp"
#include "util/log_capture.hpp"

namespace kkt_session {
namespace {

TEST(SessionNewSerial, A19200BaudSerialPortThatStaysClosedUntilOpened) {
    auto session = Session::new_serial("COM3");
    const auto* serial = dynamic_cast<const platform::SerialTransport*>(&session.transport());
    ASSERT_NE(serial, nullptr);
    EXPECT_EQ(serial->port_name(), "COM3");
    EXPECT_EQ(serial->baud_rate(), 19200u);
    EXPECT_FALSE(session.transport().is_open());
    EXPECT_EQ(session.frame_id(), 0);
}

TEST(SessionNewSerial, ANameThatIsNoSerialPortFailsToOpen) {
    auto session = Session::new_serial("/etc/passwd");
    auto open = session.open(std::chrono::seconds(5));
    ASSERT_FALSE(open);
    EXPECT_EQ(open.error().kind(), SessionError::Kind::ConnectionError);
    EXPECT_EQ(open.error().transport_error()->source.kind, IoErrorKind::invalid_input);
    EXPECT_FALSE(session.transport().is_open());
}

// Every register operation opens the port: a wrong or vanished port is logged with its name when
// it starts failing, and once more when it opens again, never once per operation.
TEST(SessionNewSerial, AFailingOpenIsLoggedWithThePortOncePerChange) {
    const auto folder = std::filesystem::temp_directory_path() / ("session_test." + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto link = folder / "kkt.tty";
    const int pty = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(pty, 0);
    ASSERT_EQ(::grantpt(pty), 0);
    ASSERT_EQ(::unlockpt(pty), 0);
    const std::string device = ::ptsname(pty);

    util::log::LogCapture log(util::log::Level::info);
    auto session = Session::new_serial(link.string());
    const auto open_times = [&](int n) {
        for (int i = 0; i < n; ++i) (void)session.open(std::chrono::seconds(1));
    };
    open_times(3);  // no such port yet
    std::filesystem::create_symlink(device, link);
    open_times(2);
    std::filesystem::remove(link);
    open_times(2);

    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with("error [kkt_session] cannot open the register's port " + link.string() + ": "))
        << lines[0];
    EXPECT_EQ(lines[1], "info [kkt_session] the register's port " + link.string() + " opens again");
    EXPECT_TRUE(lines[2].starts_with("error [kkt_session] cannot open the register's port " + link.string() + ": "))
        << lines[2];
    ::close(pty);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kkt_session
