#pragma once
// Which configured port names may be opened as the register's serial port.
//
// A name is accepted only when it stands for a serial device: "COMn" (n from 1) means
// /dev/ttyS(n-1); a bare name without '/' means that name under /dev; any other name must be an
// absolute path. After symbolic links are followed the path must be a character device named
// /dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM* or /dev/pts/* (a pseudo-terminal, as test peers use).
// Everything else is refused before anything is opened, so a configuration can never make the
// service open, read or write an arbitrary file.

#include <expected>
#include <string>
#include <string_view>

#include "platform/transport.hpp"

namespace platform {

// The device path a name stands for before any link is followed ("COM3" -> "/dev/ttyS2",
// "ttyUSB0" -> "/dev/ttyUSB0", an absolute path unchanged); empty for a name that can be no
// device path at all (empty, or relative with a '/').
std::string device_path_for(std::string_view name);

// The canonical device path of `name`, or why it is refused: not_found with the system's text
// when the path does not exist, invalid_input when it is no serial device.
std::expected<std::string, IoError> resolve_serial_port(std::string_view name);

// The refusal of `name`: invalid_input, "Порт "<name>" не является последовательным портом".
IoError not_a_serial_port(std::string_view name);

// True for a canonical path of one of the serial device kinds above (the name alone; the
// device itself is not looked at).
bool is_serial_device_path(std::string_view canonical_path);

}  // namespace platform
