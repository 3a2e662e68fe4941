#pragma once
// The marking flags of the connected cash box's current fiscal drive for the running shift: the
// FFD 1.2 shift closing reads them into its tags 2112 and 2113, and they are cleared once a shift
// closing or a registration report is registered.

#include <boost/asio/awaitable.hpp>

#include <optional>

#include "backend/backend.hpp"
#include "backend/error.hpp"
#include "storage/queries/marking_shift_state.hpp"

namespace backend::marking {

using storage::marking_shift_state::MarkingShiftState;

// The flags of the current drive; absent when it has no row. NotConnected without a connected
// cash box, StorageError when the database fails.
boost::asio::awaitable<Result<std::optional<MarkingShiftState>>> load_shift_state(Backend backend);

// Sets the four flags of the current drive to 0 (a drive without a row keeps none). NotConnected
// without a connected cash box, StorageError when the database fails.
boost::asio::awaitable<Result<void>> reset_shift_state(Backend backend);

// Another name of reset_shift_state().
inline boost::asio::awaitable<Result<void>> save_shift_state(Backend backend) {
  return reset_shift_state(std::move(backend));
}

}  // namespace backend::marking
