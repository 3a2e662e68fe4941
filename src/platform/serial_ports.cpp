/*
 * Lists serial ports from the kernel's sysfs tty folder. hardware_ttys keeps entries that have a
 * device link and are not empty UART slots. SystemPortList::list turns each entry into a /dev
 * path, keeps those that resolve_serial_port accepts, and sorts them. The free list() does the
 * same with the default folder.
 */
#include "platform/serial_ports.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "platform/serial_port_name.hpp"

namespace platform::serial_ports {

namespace {

// An 8250-style driver lists every port slot it has, with type 0 for a slot without a UART.
bool is_empty_uart_slot(const std::filesystem::path& tty) {
    std::ifstream type_file(tty / "type");
    int type = -1;
    // A missing type file or unreadable contents give false, so USB and ACM ttys, which have no
    // type file, are kept.
    return type_file && (type_file >> type) && type == 0;
}

}  // namespace

std::vector<std::string> hardware_ttys(const std::filesystem::path& sysfs_tty) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overloads end the loop quietly: a missing folder gives an empty list instead
    // of an exception.
    for (std::filesystem::directory_iterator it(sysfs_tty, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& tty = it->path();
        std::error_code link_ec;
        // An error while checking counts as no link, so the entry is skipped.
        if (!std::filesystem::exists(tty / "device", link_ec)) continue;  // virtual consoles, ptmx
        if (is_empty_uart_slot(tty)) continue;
        names.push_back(tty.filename().string());
    }
    return names;
}

SystemPortList::SystemPortList(std::filesystem::path sysfs_tty) : sysfs_tty_(std::move(sysfs_tty)) {}

std::vector<std::string> SystemPortList::list() const {
    std::vector<std::string> ports;
    for (const auto& name : hardware_ttys(sysfs_tty_)) {
        auto path = "/dev/" + name;
        // Drops names outside the serial kinds and those whose /dev node is missing or no
        // character device.
        if (resolve_serial_port(path)) ports.push_back(std::move(path));
    }
    // Sorted because the directory order is unspecified and PortList promises ascending order.
    std::ranges::sort(ports);
    return ports;
}

std::vector<std::string> list() { return SystemPortList().list(); }

}  // namespace platform::serial_ports
