#pragma once
// The non-fiscal steps around a shift, reached through the service's step rows (an empty row
// skips its step): the opening cash fixation after a shift opening, and the documents of the
// shift's end (encashment, Z report) before a shift closing. Both versions' shift operations use
// them.

#include <boost/asio/awaitable.hpp>

#include "backend/backend.hpp"
#include "backend/error.hpp"

namespace backend::fiscal {

// Stores the opening cash fixation; a failure is logged as a warning under "backend::fiscal"
// (its display text) and goes no further: the shift is open.
boost::asio::awaitable<void> store_opening_cash(Backend backend);

// Stores (and with `print` prints) the documents of the shift's end; a failure is the caller's
// reason not to close the shift.
boost::asio::awaitable<Result<void>> store_closing_documents(Backend backend, bool print);

}  // namespace backend::fiscal
