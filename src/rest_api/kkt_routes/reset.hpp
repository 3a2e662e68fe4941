#pragma once
// The reset of the fiscal drive ("fsReset" and "resetFiscalStorage" of POST /Kkt).

#include <boost/asio/awaitable.hpp>

#include <string>

#include "backend/backend.hpp"

namespace rest_api::kkt_routes {

// Takes the register lock (waiting as long as another holder keeps it), sends the fiscal drive
// its reset command and gives the reply body: {"status":"ok","response":null}, or the error form
// of the failure. The lock is released once the body is written, on failure as on success.
// There is no confirmation, no check of the drive's state and no second command.
boost::asio::awaitable<std::string> reset_fiscal_storage(backend::Backend backend);

}  // namespace rest_api::kkt_routes
