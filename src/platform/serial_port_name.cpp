/*
 * Decides whether a configured port name may be opened as a serial port. device_path_for maps the
 * name to a path without touching the file system. resolve_serial_port then follows every link
 * with realpath, checks the canonical path's shape with is_serial_device_path, and finally uses
 * stat to require a character device. Names that fail these checks are refused with
 * not_a_serial_port's invalid_input, and system call failures become errno-based errors.
 */
#include "platform/serial_port_name.hpp"

#include <sys/stat.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace platform {

namespace {

// The trailing slash of "/dev/pts/" means the number must follow it directly.
constexpr std::array<std::string_view, 4> kSerialPrefixes = {
    "/dev/ttyS", "/dev/ttyUSB", "/dev/ttyACM", "/dev/pts/"};

bool all_digits(std::string_view s) {
    // An empty string is no number, so a bare prefix such as "/dev/ttyS" is refused.
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// "COMn" (any letter case, n from 1 to 256) as its /dev/ttyS path; empty for any other name.
std::string com_port_path(std::string_view name) {
    // Four to six characters allow "COM" followed by one to three digits, so stoi below cannot
    // overflow.
    if (name.size() < 4 || name.size() > 6) return {};
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return {};
    }
    const auto digits = name.substr(3);
    // A leading zero is refused, so "COM0" and "COM01" are not COM ports and become plain names
    // under /dev.
    if (!all_digits(digits) || digits.front() == '0') return {};
    const int n = std::stoi(std::string(digits));
    if (n > 256) return {};
    // For example, COM1 gives /dev/ttyS0 and COM256 gives /dev/ttyS255.
    return "/dev/ttyS" + std::to_string(n - 1);
}

}  // namespace

IoError not_a_serial_port(std::string_view name) {
    return IoError{IoErrorKind::invalid_input,
                   "Порт \"" + std::string(name) + "\" не является последовательным портом", 0};
}

bool is_serial_device_path(std::string_view path) {
    for (auto prefix : kSerialPrefixes) {
        // Everything after the prefix must be digits, so "/dev/ttyUSB0/../sda" fails on its '/'.
        if (path.starts_with(prefix) && all_digits(path.substr(prefix.size()))) return true;
    }
    return false;
}

std::string device_path_for(std::string_view name) {
    // An embedded NUL would cut the path short once it is handed to the system as a C string.
    if (name.empty() || name.find('\0') != std::string_view::npos) return {};
    // COM names are tried before the bare-name rule, which would otherwise turn them into
    // /dev/COMn.
    if (auto com = com_port_path(name); !com.empty()) return com;
    if (name.front() == '/') return std::string(name);
    // "." and ".." would give /dev itself or its parent, so they are refused.
    if (name.find('/') == std::string_view::npos && name != "." && name != "..") {
        return "/dev/" + std::string(name);
    }
    return {};
}

std::expected<std::string, IoError> resolve_serial_port(std::string_view name) {
    const std::string path = device_path_for(name);
    if (path.empty()) return std::unexpected(not_a_serial_port(name));

    // With a null buffer, realpath allocates the result, and free releases it.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    // A missing path fails here with ENOENT, before any name check.
    if (!real) return std::unexpected(io_error_from_errno(errno));
    std::string canonical(real.get());
    // The name is checked only after links are followed, so a link named ttyS7 that leads to
    // /etc/passwd is refused.
    if (!is_serial_device_path(canonical)) return std::unexpected(not_a_serial_port(name));

    struct stat st {};
    if (::stat(canonical.c_str(), &st) != 0) return std::unexpected(io_error_from_errno(errno));
    // The right name alone is not enough: a regular file at such a path is refused.
    if (!S_ISCHR(st.st_mode)) return std::unexpected(not_a_serial_port(name));
    return canonical;
}

}  // namespace platform
