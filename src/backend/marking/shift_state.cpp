/*
 * Both coroutines take the session's current fiscal drive first and then run the storage query for
 * that drive only. Either failure is passed on as the unexpected value, and without a connection
 * the database is never reached.
 */
#include "backend/marking/shift_state.hpp"

#include <utility>

namespace backend::marking {

boost::asio::awaitable<Result<std::optional<MarkingShiftState>>> load_shift_state(Backend backend) {
  auto current = backend.session->current();
  if (!current) co_return std::unexpected(current.error());
  auto flags = co_await storage::marking_shift_state::get(backend.storage, current->fiscal_drive_id);
  if (!flags) co_return std::unexpected(std::move(flags.error()));
  // A drive with no row comes back as an empty optional inside a successful result, not as an
  // error.
  co_return std::move(*flags);
}

boost::asio::awaitable<Result<void>> reset_shift_state(Backend backend) {
  auto current = backend.session->current();
  if (!current) co_return std::unexpected(current.error());
  auto reset = co_await storage::marking_shift_state::reset(backend.storage, current->fiscal_drive_id);
  if (!reset) co_return std::unexpected(std::move(reset.error()));
  co_return Result<void>{};
}

}  // namespace backend::marking
