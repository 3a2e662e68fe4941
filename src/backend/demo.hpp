#pragma once
// The demo-mode commands of the REST API. The service offers no demo mode: signing in, signing up
// and signing out always refuse. Whether the cash box is tied to the back office is answered from
// its row.

#include <boost/asio/awaitable.hpp>

#include <string_view>

#include "backend/backend.hpp"
#include "backend/error.hpp"

namespace backend::demo {

inline constexpr std::string_view kNoDemoMode = "Демо-режим не предусмотрен.";

// BusinessError kNoDemoMode, always.
boost::asio::awaitable<Result<void>> sign_in(Backend backend);
boost::asio::awaitable<Result<void>> sign_up(Backend backend);
boost::asio::awaitable<Result<void>> sign_out(Backend backend);

// Whether the connected cash box's row holds a back-office token (an empty one counts):
// NotConnected, or StorageError when the row cannot be read.
boost::asio::awaitable<Result<bool>> is_connected(Backend backend);

}  // namespace backend::demo
