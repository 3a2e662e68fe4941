/*
 * Reads the operator's and the marking system's address records from the register and turns each
 * into an Address or into none. Both functions share one check, which differs only in the peer
 * name written to the warning. A failed register read is wrapped into Error and returned instead
 * of an address.
 */
#include "backend/ofd/address.hpp"

#include <limits>
#include <string_view>
#include <utility>

#include "backend/ofd/options.hpp"
#include "kkt_device/parameters.hpp"
#include "util/log.hpp"

namespace backend::ofd {

namespace detail_address {

// The usable part of an address record; `what` names the peer in the warning.
std::optional<Address> usable(const std::optional<kkt_device::OfdAddress>& record, std::string_view what) {
  if (!record || !record->address || !record->port) return std::nullopt;
  // Checked before the cast below, because the cast keeps only the low 16 bits: a stored 65536
  // would become port 0, and 70000 would become 4464.
  if (*record->port > std::numeric_limits<std::uint16_t>::max()) {
    util::log::get(kLogTarget)
        .warn("{} address port {} is above 65535; the address is taken as having no port", what, *record->port);
    return std::nullopt;
  }
  return Address{*record->address, static_cast<std::uint16_t>(*record->port)};
}

}  // namespace detail_address

boost::asio::awaitable<Result<std::optional<Address>>> ofd_address(const kkt_device::Device& device) {
  auto record = co_await kkt_device::read_ofd_address(device);
  if (!record) co_return std::unexpected(Error(std::move(record.error())));
  co_return detail_address::usable(*record, "ofd");
}

boost::asio::awaitable<Result<std::optional<Address>>> ism_address(const kkt_device::Device& device) {
  auto record = co_await kkt_device::read_ism_address(device);
  if (!record) co_return std::unexpected(Error(std::move(record.error())));
  co_return detail_address::usable(*record, "ofd marking");
}

}  // namespace backend::ofd
