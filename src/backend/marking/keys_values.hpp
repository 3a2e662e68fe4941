#pragma once
// The pure parts of the update of the drive's code-verification keys: the stamp the register keeps
// of the last update, the key server's address and the update status computed from the stamp.
// They read only the bytes and values they are given, so the fuzz targets run them alone.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace backend::marking::keys {

inline constexpr std::uint16_t kStampParam = 0xE500;
inline constexpr std::uint16_t kStampFsNumberTag = 0xE501;
inline constexpr std::uint16_t kStampUpdatedAtTag = 0xE502;
// Stamps younger than this need no update; older than the second threshold, status 2.
inline constexpr std::uint32_t kStampFreshSeconds = 1'296'000;  // 15 days
inline constexpr std::uint32_t kStampStaleSeconds = 5'184'000;  // 60 days
// The longest address the drive can hold.
inline constexpr std::size_t kLongestDriveAddress = 128;

// Which drive had its keys updated last, and when (seconds since 1970, the register's clock read
// as UTC). Either may be missing from what the register holds.
struct KeysUpdateStamp {
  std::optional<std::string> fs_number;
  std::optional<std::uint32_t> updated_at;

  friend bool operator==(const KeysUpdateStamp&, const KeysUpdateStamp&) = default;
};

// The stamp in the bytes of parameter 0xE500 (header included). Never fails: bytes that hold no
// stamp give nothing; a record running past the end keeps what was read before it.
std::optional<KeysUpdateStamp> parse_keys_update_stamp(std::span<const std::uint8_t> bytes);

// The update status from the stamp: 1 when it is missing or names another drive or no time;
// otherwise 0, 1 or 2 by the stamp's age against `now`.
std::uint8_t compute_keys_status(const std::optional<KeysUpdateStamp>& stamp, std::string_view fs_number,
                                 std::uint32_t now);

// The register's clock text ("%Y-%m-%dT%H:%M:%S") as seconds, read as UTC; 0 when it does not
// parse or lies outside the unsigned 32-bit range.
std::uint32_t clock_seconds(std::string_view date_time);

// A key server to connect to.
struct KeysServer {
  std::string host;
  std::uint16_t port = 0;

  friend bool operator==(const KeysServer&, const KeysServer&) = default;
};

// The address text of the first source that gives one: the drive's own answer (1 to 128 bytes,
// read as UTF-8 with each invalid sequence replaced), the register's address record when it has
// both a host and a port, else "tcp://" + `default_host` + ":" + `default_port`.
std::string keys_server_address(const std::optional<std::span<const std::uint8_t>>& drive_answer,
                                const std::optional<std::string>& record_host,
                                const std::optional<std::uint32_t>& record_port, std::string_view default_host,
                                std::uint16_t default_port);

// The host and port of an address text; nothing when it holds no "tcp://host:digits" or its
// port does not fit 16 bits (a port is never cut to its low bits).
std::optional<KeysServer> parse_keys_server(std::string_view address);

// Both steps: the server the sources name, or nothing when their address can't be used.
std::optional<KeysServer> resolve_keys_server_uri(const std::optional<std::span<const std::uint8_t>>& drive_answer,
                                                  const std::optional<std::string>& record_host,
                                                  const std::optional<std::uint32_t>& record_port,
                                                  std::string_view default_host, std::uint16_t default_port);

}  // namespace backend::marking::keys
