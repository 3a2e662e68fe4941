/*
 * Two steps shared by the 1C operations: connect_backend turns any system connect failure into
 * InitError, and fiscal_drive_ffd maps the drive's current format code to the document format.
 */
#include "api/steps.hpp"

#include "api/system.hpp"
#include "kkt_device/fs_state.hpp"

namespace tessel_service::api {

boost::asio::awaitable<ApiResult<void>> connect_backend(const ServiceContext& context) {
  // The connect failure's cause is dropped here; it is only in the system debug log.
  if (auto connected = co_await system::connect(context); !connected) co_return std::unexpected(ApiError::InitError{});
  co_return ApiResult<void>{};
}

boost::asio::awaitable<ApiResult<FiscalDriveFfd>> fiscal_drive_ffd(const kkt_device::Device& device) {
  auto versions = co_await kkt_device::fs_get_ffd_version(device);
  // A failed register request is passed on wrapped in ApiError.
  if (!versions) co_return std::unexpected(ApiError(std::move(versions.error())));
  if (!*versions) co_return FiscalDriveFfd::ffd105;
  switch ((*versions)->current) {
    case 0: co_return std::unexpected(ApiError::FiscalStorageIsNotRegistered{});
    case 1:
    case 2: co_return FiscalDriveFfd::ffd105;
    case 4: co_return FiscalDriveFfd::ffd12;
    default: co_return std::unexpected(ApiError(backend::Error::wrong_ffd()));
  }
}

}  // namespace tessel_service::api
