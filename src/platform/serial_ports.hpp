#pragma once
// The machine's serial ports, for choosing the register's port and for finding it again after a
// firmware update (when the register may come back under another name).

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform::serial_ports {

// A source of port names; the firmware update takes one so tests can change the list under it.
class PortList {
public:
    virtual ~PortList() = default;
    // Port names usable as the register's port name, sorted ascending by their bytes.
    virtual std::vector<std::string> list() const = 0;
};

// The ports the kernel knows: the tty devices of `sysfs_tty` backed by real hardware (a device
// link, and for 8250-style ports a UART type other than 0), as /dev paths that pass
// resolve_serial_port. Read afresh on every call; a missing folder gives an empty list.
class SystemPortList final : public PortList {
public:
    explicit SystemPortList(std::filesystem::path sysfs_tty = "/sys/class/tty");
    std::vector<std::string> list() const override;

private:
    std::filesystem::path sysfs_tty_;
};

// SystemPortList().list().
std::vector<std::string> list();

// The tty names of `sysfs_tty` that stand for real hardware (see SystemPortList), unsorted.
std::vector<std::string> hardware_ttys(const std::filesystem::path& sysfs_tty);

}  // namespace platform::serial_ports
