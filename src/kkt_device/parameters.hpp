#pragma once
// Settings the register keeps itself, as configuration parameters: the addresses of the fiscal
// data operator (0xE100), the marking system (0xE110) and the marking-key server (0xE120), the
// Bluetooth PIN (0x4100), the Wi-Fi access point (0x5100) and the connection media (read from
// 0x1300; written with command 0x80).
//
// Every operation runs in its own device frame (lock, open, commands, close). A read of a
// parameter the register does not hold, or whose record is damaged, succeeds with nothing (shown
// as null), never with an error. Writes are not read back and nothing is cached.
//
// The Bluetooth PIN and the Wi-Fi password never reach a log in clear: nothing here logs them, and
// the link shows the frames of these parameters with their headers only.

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "docs_parser/json_read.hpp"
#include "docs_parser/json_write.hpp"
#include "kkt_commands/kkt/configs.hpp"
#include "kkt_config/connection_media.hpp"
#include "kkt_device/device.hpp"
#include "kkt_device/device_error.hpp"

namespace kkt_device {

// A host and a port ("address", "port"; each null when absent).
using OfdAddress = kkt_commands::kkt::configs::OfdAddress;
// The access point the register joins ("ssid", "password"; each null when absent).
using WiFiAccessPointParameters = kkt_commands::kkt::configs::WiFiAccessPointParameters;

// The three address parameters. A write sends the present fields as they are: no field is checked.
boost::asio::awaitable<Result<std::optional<OfdAddress>>> read_ofd_address(const Device& device);
boost::asio::awaitable<Result<void>> write_ofd_address(const Device& device, OfdAddress address);
boost::asio::awaitable<Result<std::optional<OfdAddress>>> read_ism_address(const Device& device);
boost::asio::awaitable<Result<void>> write_ism_address(const Device& device, OfdAddress address);
boost::asio::awaitable<Result<std::optional<OfdAddress>>> read_marking_keys_address(const Device& device);
boost::asio::awaitable<Result<void>> write_marking_keys_address(const Device& device, OfdAddress address);

// The Bluetooth PIN as the register holds it (trimmed; not checked).
boost::asio::awaitable<Result<std::optional<std::string>>> read_bluetooth_password(const Device& device);
// Checks `pin` (check_bluetooth_pin) before the lock is taken; a PIN that fails is a
// ValidationError and the register is not contacted.
boost::asio::awaitable<Result<void>> write_bluetooth_password(const Device& device, std::string pin);
// 4 to 16 ASCII digits, not trimmed: the first failing check of empty, shorter than 4 bytes,
// longer than 16 bytes, a non-digit, as a ValidationError with count 1.
Result<void> check_bluetooth_pin(std::string_view pin);

boost::asio::awaitable<Result<std::optional<WiFiAccessPointParameters>>> read_wifi_access_point_parameters(
    const Device& device);
// No field is checked; an all-absent record is written as an empty value.
boost::asio::awaitable<Result<void>> write_wifi_access_point_parameters(const Device& device,
                                                                        WiFiAccessPointParameters parameters);

// The media the register itself is set to use. Changes neither the service's own configuration
// nor the session it reaches the register through.
boost::asio::awaitable<Result<std::optional<kkt_config::ConnectionMedia>>> read_kkt_media(const Device& device);
boost::asio::awaitable<Result<void>> write_kkt_media(const Device& device, kkt_config::ConnectionMedia media);

}  // namespace kkt_device

// JSON forms: keys in the order above, an absent field written as null. Reading takes null or a
// missing key as absent.
namespace docs_parser::json_write {

template <>
struct ValueWriter<kkt_device::OfdAddress> {
  static void write(std::string& out, const kkt_device::OfdAddress& value);
};
template <>
struct ValueWriter<kkt_device::WiFiAccessPointParameters> {
  static void write(std::string& out, const kkt_device::WiFiAccessPointParameters& value);
};

}  // namespace docs_parser::json_write

namespace docs_parser::json_read {

template <>
struct ValueReader<kkt_device::OfdAddress> {
  static Status read(const JsonValue& value, kkt_device::OfdAddress& out);
};
template <>
struct ValueReader<kkt_device::WiFiAccessPointParameters> {
  static Status read(const JsonValue& value, kkt_device::WiFiAccessPointParameters& out);
};

}  // namespace docs_parser::json_read
