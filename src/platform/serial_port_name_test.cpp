/*
 * Tests serial port name checking in three layers. The first is the pure mapping device_path_for,
 * the second the name-only test is_serial_device_path, and the third resolve_serial_port against a
 * real pseudo-terminal, links to it and elsewhere, a regular file and missing paths. It also
 * checks the texts and codes of refusals.
 */
#include "platform/serial_port_name.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/test_pty.hpp"

namespace platform {
namespace {

TEST(DevicePathFor, MapsComNamesBareNamesAndKeepsAbsolutePaths) {
    // COM257 is above 256, and COM0 and COM01 have unusable digits, so all three become plain
    // names. The last case keeps its embedded NUL through the explicit length of 12.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM10", "/dev/ttyS9"},
        {"com3", "/dev/ttyS2"},
        {"COM256", "/dev/ttyS255"},
        {"COM257", "/dev/COM257"},  // no such COM port: just a name under /dev
        {"COM0", "/dev/COM0"},
        {"COM01", "/dev/COM01"},
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/ttyACM1", "/dev/ttyACM1"},
        {"/etc/passwd", "/etc/passwd"},
        {"", ""},
        {"dev/ttyS0", ""},
        {"../etc/passwd", ""},
        {"..", ""},
        {std::string_view("/dev/ttyS0\0x", 12), ""},
    };
    for (auto [name, path] : cases) EXPECT_EQ(device_path_for(name), path) << name;
}

TEST(IsSerialDevicePath, OnlyTheSerialKinds) {
    // "/dev/tty" and "/dev/tty0" match no prefix, and "/dev/pts/ptmx" has no digits after its
    // prefix.
    const std::pair<std::string_view, bool> cases[] = {
        {"/dev/ttyS0", true},      {"/dev/ttyS31", true},   {"/dev/ttyUSB0", true},
        {"/dev/ttyACM12", true},   {"/dev/pts/3", true},    {"/dev/ttyS", false},
        {"/dev/ttyS0x", false},    {"/dev/tty", false},     {"/dev/tty0", false},
        {"/dev/null", false},      {"/dev/pts/ptmx", false}, {"/dev/pts/", false},
        {"/etc/passwd", false},    {"/tmp/ttyS0", false},   {"/dev/ttyUSB0/../sda", false},
    };
    for (auto [path, serial] : cases) EXPECT_EQ(is_serial_device_path(path), serial) << path;
}

TEST(ResolveSerialPort, AcceptsSerialDevicesThroughLinksAndRefusesEverythingElse) {
    // A real pseudo-terminal, whose slave path is accepted as a serial device.
    testing::Pty pty;
    testing::TempDir dir;
    const auto to_pty = dir.path / "kkt";
    const auto to_passwd = dir.path / "ttyS7";  // a serial-looking name that leads elsewhere
    const auto chain = dir.path / "chain";
    const auto regular = dir.path / "ttyUSB0";
    // One link to the pty, one to a file that is no device, and a two-step chain that ends at the
    // pty.
    std::filesystem::create_symlink(pty.slave_path, to_pty);
    std::filesystem::create_symlink("/etc/passwd", to_passwd);
    std::filesystem::create_symlink(to_pty, chain);
    // A regular file with a serial-like name outside /dev.
    std::ofstream(regular) << "not a device";

    struct Case {
        std::string name;
        std::optional<IoErrorKind> refused;  // nullopt: accepted as the pty
    };
    // "null" maps to /dev/null, a character device with no serial name. "/dev/ttyUSB977" is
    // not_found because realpath fails before the name is checked.
    const Case cases[] = {
        {pty.slave_path, std::nullopt},
        {to_pty.string(), std::nullopt},
        {chain.string(), std::nullopt},
        {"/etc/passwd", IoErrorKind::invalid_input},
        {to_passwd.string(), IoErrorKind::invalid_input},
        {regular.string(), IoErrorKind::invalid_input},
        {"/dev/null", IoErrorKind::invalid_input},
        {"/dev/tty", IoErrorKind::invalid_input},
        {"/dev/pts", IoErrorKind::invalid_input},
        {"/dev/pts/../../etc/passwd", IoErrorKind::invalid_input},
        {"null", IoErrorKind::invalid_input},
        {"", IoErrorKind::invalid_input},
        {"../etc/passwd", IoErrorKind::invalid_input},
        {"/dev/ttyUSB977", IoErrorKind::not_found},
        {(dir.path / "missing").string(), IoErrorKind::not_found},
    };
    for (const auto& c : cases) {
        auto resolved = resolve_serial_port(c.name);
        if (!c.refused) {
            ASSERT_TRUE(resolved) << c.name << ": " << resolved.error().message;
            EXPECT_EQ(*resolved, pty.slave_path) << c.name;
        } else {
            // The message, with its dereference, is built only when the assertion fails, that is,
            // when a value is present.
            ASSERT_FALSE(resolved) << c.name << " -> " << *resolved;
            EXPECT_EQ(resolved.error().kind, *c.refused) << c.name;
        }
    }
}

TEST(ResolveSerialPort, TextsOfRefusals) {
    EXPECT_EQ(resolve_serial_port("/etc/passwd").error().message,
              "Порт \"/etc/passwd\" не является последовательным портом");
    const auto missing = resolve_serial_port("/dev/ttyUSB977").error();
    // A missing device carries the system's error text and its errno.
    EXPECT_EQ(missing.message, "No such file or directory");
    EXPECT_EQ(missing.os_code, ENOENT);
}

}  // namespace
}  // namespace platform
