#pragma once
// Splitting an address of the form tcp://host:port.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace misc_util {

struct TcpAddress {
  std::string host;
  std::uint32_t port = 0;
  bool operator==(const TcpAddress&) const = default;
};

enum class TcpAddressError {
  NotFound,     // the text holds no "tcp://", host, ":" and digits
  InvalidPort,  // the digits are not an unsigned 32-bit decimal number (too large, or digits
                // of another script, which the Unicode digit class accepts)
};

std::string_view describe(TcpAddressError error);

// Finds the first "tcp://" followed by a host and ":" and digits anywhere in `text` (text before
// and after is ignored). The host runs up to the last ":" on the same line that is followed by
// a digit, so it may hold colons itself; the port is every digit after that colon. Thread-safe.
std::expected<TcpAddress, TcpAddressError> parse_tcp_address(std::string_view text);

}  // namespace misc_util
