#pragma once
// Where a pass of the exchange tasks connects: the operator's address (register parameter 0xE100)
// and the marking system's (0xE110), each a host record 0xE101 and a port record 0xE102.
//
// An address lacking its host or its port is no address: the pass then ends without connecting.
// So is one whose port record holds a value above 65535 (the register keeps up to four bytes):
// cutting it to 16 bits would send the drive's documents to some other port. That case is logged
// at warn level with the port, once per pass.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "backend/error.hpp"
#include "kkt_device/device.hpp"

namespace backend::ofd {

struct Address {
  std::string host;  // as the register keeps it (an empty host is passed on)
  std::uint16_t port = 0;

  friend bool operator==(const Address&, const Address&) = default;
};

// The operator's address, or none. A failed read is KktError.
boost::asio::awaitable<Result<std::optional<Address>>> ofd_address(const kkt_device::Device& device);
// The marking system's address, or none. A failed read is KktError.
boost::asio::awaitable<Result<std::optional<Address>>> ism_address(const kkt_device::Device& device);

}  // namespace backend::ofd
