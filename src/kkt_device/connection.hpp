#pragma once
// How the device finds its register: the "kkt" section of the configuration names the media and,
// per media, the port or address. Only a wired serial port ever gives a session; the other media
// are stored and reported, and leave the device without one.
//
//   init_connection       the configured wired port, if the section gives one (never fails)
//   init_session          installs a serial session for that port, or empties the cell
//   get_connection_info   the section as a report, with whether the register answers a probe
//   set_connection_info   checks and stores new settings, rebuilds the session, reports

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

#include "docs_parser/json_read.hpp"
#include "docs_parser/json_write.hpp"
#include "kkt_commands/kkt/register.hpp"
#include "kkt_config/config_store.hpp"
#include "kkt_config/connection_media.hpp"
#include "kkt_device/device.hpp"

namespace kkt_device {

// The command set keeps its own copy of the media enumeration (its byte values); these map the
// two one to one.
kkt_commands::kkt::ConnectionMedia to_command_media(kkt_config::ConnectionMedia media);
kkt_config::ConnectionMedia to_config_media(kkt_commands::kkt::ConnectionMedia media);

// The connection report, and the request body of a settings change. Every field is optional;
// JSON keys in this order, an absent field left out.
struct KktConnectionInfo {
  std::optional<std::string> wiredSerialConnectionName;
  std::optional<std::string> bluetoothSerialConnectionName;
  std::optional<std::string> wifiTcpConnectionAddress;
  std::optional<kkt_config::ConnectionMedia> currentMedia;
  std::optional<bool> connectionStatus;  // whether the register answered the clock probe
  std::optional<std::vector<kkt_config::ConnectionMedia>> radioDevices;  // never filled by the device

  void serialize(std::string& out) const;
  static docs_parser::Result<KktConnectionInfo> deserialize(const docs_parser::JsonValue& value);

  friend bool operator==(const KktConnectionInfo&, const KktConnectionInfo&) = default;
};

// The wired port named by the "kkt" section when its media is WIRE (an empty name passes
// unchanged); nothing otherwise, with the reason logged at info level under "kkt_device".
std::optional<std::string> init_connection(const kkt_config::ConfigStore& config);

// Puts a session for the port of init_connection (serial, 19200 baud, not opened) into the
// device, or empties the cell when there is none. Waits for a running operation to finish;
// sends nothing.
boost::asio::awaitable<void> init_session(const Device& device);

// The "kkt" section as a report (every field absent when there is none) with connectionStatus:
// false without a session, else whether the register answered the clock read (0x10) in one
// operation frame. Fails with NoKktConnection when the section cannot be read, and with
// SessionError when the session cannot be opened.
boost::asio::awaitable<Result<KktConnectionInfo>> get_connection_info(const Device& device);

// Checks `info` (currentMedia and wiredSerialConnectionName required; the Bluetooth name with
// BLUETOOTH, the Wi-Fi address with WIFI; an empty text passes), stores its four settings as the
// whole "kkt" section, rebuilds the session from it (init_session) and returns
// get_connection_info. A missing field is a ValidationError and nothing changes; a failed store
// is NoKktConnection and the session stays as it was.
boost::asio::awaitable<Result<KktConnectionInfo>> set_connection_info(const Device& device, KktConnectionInfo info);

}  // namespace kkt_device

// The media as a JSON value: its name ("WIRE"); reading also takes the one-key object form.
template <>
struct docs_parser::json_read::ValueReader<kkt_config::ConnectionMedia> {
  static docs_parser::Status read(const docs_parser::JsonValue& value, kkt_config::ConnectionMedia& out);
};
template <>
struct docs_parser::json_write::ValueWriter<kkt_config::ConnectionMedia> {
  static void write(std::string& out, kkt_config::ConnectionMedia media);
};
