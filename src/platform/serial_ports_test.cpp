/*
 * Tests hardware_ttys on a fake sysfs folder and checks that a missing folder gives no ports. It
 * also checks that the machine's real port list is sorted and that each entry passes
 * resolve_serial_port. Finally it shows that PortList can be replaced by a double whose answer
 * changes between calls.
 */
#include "platform/serial_ports.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/serial_port_name.hpp"
#include "platform/test_pty.hpp"

namespace platform::serial_ports {
namespace {

TEST(HardwareTtys, KeepsDevicesWithHardwareAndSkipsEmptyUartSlotsAndVirtualTtys) {
    testing::TempDir sys;
    // Builds one fake tty entry: its folder, an optional device subfolder, and an optional type
    // file.
    auto tty = [&](const char* name, bool device, const char* type) {
        std::filesystem::create_directory(sys.path / name);
        if (device) std::filesystem::create_directory(sys.path / name / "device");
        if (type) std::ofstream(sys.path / name / "type") << type << "\n";
    };
    tty("ttyS0", true, "4");
    tty("ttyS1", true, "0");  // a slot the 8250 driver lists without a UART behind it
    // No type file at all, as for USB and ACM ports, keeps the entry.
    tty("ttyUSB0", true, nullptr);
    tty("ttyACM3", true, nullptr);
    // No device subfolder, as for virtual consoles, drops the entry.
    tty("tty0", false, nullptr);
    tty("console", false, nullptr);

    auto names = hardware_ttys(sys.path);
    // hardware_ttys returns directory order, so the result is sorted before comparison.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"ttyACM3", "ttyS0", "ttyUSB0"}));
}

TEST(SystemPortList, MissingFolderGivesNoPorts) {
    EXPECT_TRUE(SystemPortList("/nonexistent/sys/class/tty").list().empty());
}

TEST(SystemPortList, ListsOnlyNamesThatPassThePortCheckInByteOrder) {
    // Reads the real /sys/class/tty. On a machine without ports the list is empty and both checks
    // hold trivially.
    const auto ports = list();
    EXPECT_TRUE(std::ranges::is_sorted(ports));
    for (const auto& port : ports) {
        auto resolved = resolve_serial_port(port);
        EXPECT_TRUE(resolved) << port;
    }
}

// The firmware update searches a list that changes while it waits; it takes the list as this
// interface.
TEST(PortList, IsInjectable) {
    struct Changing final : PortList {
        // mutable lets the const list() count its calls.
        mutable int calls = 0;
        std::vector<std::string> list() const override {
            return ++calls == 1 ? std::vector<std::string>{"COM1"} : std::vector<std::string>{"COM1", "COM4"};
        }
    } ports;
    const PortList& source = ports;
    EXPECT_EQ(source.list().size(), 1u);
    EXPECT_EQ(source.list().size(), 2u);
}

}  // namespace
}  // namespace platform::serial_ports
