#pragma once
// The register itself rather than its fiscal drive: identity, clock, firmware version, the
// capability that follows from it, and the secondary firmware.
//
// The register clock is a count of seconds whose UTC calendar fields are the register's wall
// clock: set and read without any time zone, so a clock that was set reads back unchanged. Its
// text is "%Y-%m-%dT%H:%M:%S".

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "docs_parser/json_read.hpp"
#include "docs_parser/json_write.hpp"
#include "kkt_device/device.hpp"

namespace kkt_device {

// The register's identity. get_kkt_info fills every field; JSON keys in this order, an absent
// field left out.
struct KktInfo {
  std::optional<std::string> model;
  std::optional<std::string> version;
  std::optional<std::string> number;  // the register's serial number
  std::optional<bool> hasFiscalStorage;
  std::optional<bool> hasPrinter;

  void serialize(std::string& out) const;
  static docs_parser::Result<KktInfo> deserialize(const docs_parser::JsonValue& value);

  friend bool operator==(const KktInfo&, const KktInfo&) = default;
};

struct KktCapabilities {
  bool ffd12 = false;  // the firmware supports FFD 1.2

  void serialize(std::string& out) const;
  static docs_parser::Result<KktCapabilities> deserialize(const docs_parser::JsonValue& value);

  friend bool operator==(const KktCapabilities&, const KktCapabilities&) = default;
};

// What the first character of a firmware version text tells: FFD 1.2 for 7 and 8; a secondary
// firmware is handled for 1, 3 and 7. An empty text tells neither.
bool firmware_supports_ffd12(std::string_view version);
bool firmware_has_secondary(std::string_view version);

// 0x01. An answer of other than 83 or 88 bytes is WrongResponseLength.
boost::asio::awaitable<Result<KktInfo>> get_kkt_info(const Device& device);

// 0x40: the version text (possibly empty); a reply class other than 0 is KktError.
boost::asio::awaitable<Result<std::string>> get_firmware_version(const Device& device);

// get_firmware_version in its own frame, then whether the version supports FFD 1.2.
boost::asio::awaitable<Result<KktCapabilities>> get_capabilities(const Device& device);

// In one frame: the version (its failure fails the call); for a firmware with a secondary one,
// 0x41: true when it answers a non-empty text. Any failure of 0x41 is false, not an error.
boost::asio::awaitable<Result<bool>> has_inactive_secondary_firmware(const Device& device);

// In one frame: the version (its failure fails the call); for a firmware with a secondary one,
// 0x45 (its failure fails the call) and then the restart 0x7F, whose outcome is dropped. Nothing
// waits for the register to come back.
boost::asio::awaitable<Result<void>> activate_secondary_firmware(const Device& device);

// 0x11 with the six UTC calendar fields of `unix_time` (year - 2000 in its low eight bits). The
// answer is not looked at.
boost::asio::awaitable<Result<void>> set_date_time(const Device& device, std::uint32_t unix_time);

// 0x10 as the clock text. An answer of other than 6 bytes is WrongResponseLength; six zero bytes
// give "1970-01-01T00:00:00"; fields that are no date and time are an error.
boost::asio::awaitable<Result<std::string>> get_date_time(const Device& device);

}  // namespace kkt_device
