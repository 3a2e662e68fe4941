#pragma once
// Who may sign in at the connected cash box without an access code.

#include <boost/asio/awaitable.hpp>

#include "backend/backend.hpp"
#include "backend/error.hpp"

namespace backend::coworker {

// True exactly when the connected cash box has one active coworker and that coworker holds the
// owner role: nobody else could be meant, so the sign-in needs no code. NotConnected before a
// connect; a database failure is StorageError.
boost::asio::awaitable<Result<bool>> is_owner_only_coworker(Backend backend);

}  // namespace backend::coworker
