// Whether the fiscal drive works in the format a request needs.
//
// The drive's version code is that of requisite 1209: 1 FFD 1.0, 2 FFD 1.05, 3 FFD 1.1, 4 FFD 1.2.
// A drive that gives no code, or 1, takes only FFD 1.05 documents; 0 (no version set yet) takes
// either; any other code must be the requested one, so 3 or a code above 4 refuses both.

#include <optional>

#include "backend/backend.hpp"

namespace backend {

bool ffd_fits(const std::optional<kkt_device::FfdVersions>& versions, RequestedFfd requested) {
  const unsigned wanted = static_cast<unsigned>(requested);
  if (!versions) return requested == RequestedFfd::Ffd105;
  switch (versions->current) {
    case 0:
      return true;
    case 1:
      return requested == RequestedFfd::Ffd105;
    default:
      return versions->current == 2 * wanted + 2;
  }
}

boost::asio::awaitable<Result<std::optional<kkt_device::FfdVersions>>> Backend::check_fiscal_storage_ffd(
    RequestedFfd requested) const {
  auto versions = co_await kkt.fs_get_ffd_version();
  if (!versions) co_return versions;
  if (!ffd_fits(*versions, requested)) co_return std::unexpected(Error::wrong_ffd());
  co_return versions;
}

}  // namespace backend
