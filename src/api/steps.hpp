#pragma once
// The steps the device-bound 1C operations share, in the order they run them:
//   1. connect_backend: the system connect (api/system.hpp), its failure as InitError;
//   2. check_device_id (open_devices.hpp) with the request's device id;
//   3. where the operation needs it, the register lock (backend::Backend::lock_kkt), taken once
//      and held to the end of its register work;
// then the operation's own steps. fiscal_drive_ffd chooses the document format of the 3.4
// operations from the fiscal drive's format version.

#include <boost/asio/awaitable.hpp>

#include <cstdint>

#include "api/error.hpp"
#include "api/service_context.hpp"
#include "kkt_device/device.hpp"

namespace tessel_service::api {

// The result of the system connect: success, or InitError.
boost::asio::awaitable<ApiResult<void>> connect_backend(const ServiceContext& context);

enum class FiscalDriveFfd : std::uint8_t { ffd105, ffd12 };

// The format the operations build their documents in, by the version the drive works in (the
// first code of the drive's answer; the highest supported version plays no part):
//   no version reported (the drive does not know the request, or the register answered in its
//   place), 1 or 2: FFD 1.05; 4: FFD 1.2; 0: FiscalStorageIsNotRegistered; 3 and above 4:
//   BackendError(WrongFiscalStorageFfd); a failed register operation: KktError.
boost::asio::awaitable<ApiResult<FiscalDriveFfd>> fiscal_drive_ffd(const kkt_device::Device& device);

}  // namespace tessel_service::api
