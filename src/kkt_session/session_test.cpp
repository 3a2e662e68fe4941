// The link session's own parts; its exchange rules are tested against the register emulator.

#include "kkt_session/session.hpp"

#include <gtest/gtest.h>

#include "platform/serial_transport.hpp"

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

}  // namespace
}  // namespace kkt_session
